/*
 * Plays a SIP endpoint by building requests as text and picking replies apart with string
 * searches. Requests go out through sendRequest(), which adds a fresh Via and the body length.
 * Incoming traffic shares one socket, so awaitResponse() parks requests in mRequests and
 * awaitRequest() empties that queue before it reads the socket. A call runs invite(),
 * awaitResponse("INVITE"), then ackCall() and byeCall() with the 200 that came back.
 */
#include "raw_presence_agent.h"

#include "tests/support/DigestMath.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace std::chrono_literals;
using tovrin::test::challengeParam;
using tovrin::test::md5Hex;
using tovrin::test::sipHeader;

namespace presence_test
{
namespace
{

// Every value of header `name`, in order.
std::vector<std::string> allHeaders(const std::string& message, const std::string& name)
{
   std::vector<std::string> values;
   // Keeps the CRLF of the last header and cuts off the body, so body text cannot match. Without a
   // blank line, npos + 2 wraps to 1 and the result is an empty list.
   const std::string head = message.substr(0, message.find("\r\n\r\n") + 2);
   std::size_t at = 0;
   while ((at = head.find("\r\n" + name + ":", at)) != std::string::npos)
   {
      // The 3 covers the leading CRLF and the colon: for "Record-Route" the search for the value
      // starts 12 + 3 = 15 characters on.
      auto start = head.find_first_not_of(' ', at + name.size() + 3);
      const auto end = head.find("\r\n", at + 2);
      values.push_back(head.substr(start, end - start));
      // Resumes on the CRLF that ends this value, since the same CRLF begins the match for a
      // header right below.
      at = end;
   }
   return values;
}

std::string cseqMethod(const std::string& message)
{
   const std::string cseq = sipHeader(message, "CSeq");
   const auto space = cseq.find(' ');
   return space == std::string::npos ? std::string() : cseq.substr(space + 1);
}

// Drops a display name and parameters after the bracket, such as ";tag=x", but keeps URI
// parameters inside it. Text without brackets comes back unchanged.
std::string uriInside(const std::string& nameAddr)
{
   const auto open = nameAddr.find('<');
   const auto close = nameAddr.find('>');
   if (open == std::string::npos || close == std::string::npos) return nameAddr;
   return nameAddr.substr(open + 1, close - open - 1);
}

} // namespace

// In "SIP/2.0 200 OK" the number starts at offset 8 and atoi() stops at the space, giving 200.
int statusCode(const std::string& message)
{
   return message.rfind("SIP/2.0 ", 0) == 0 ? std::atoi(message.c_str() + 8) : 0;
}

std::string bodyOf(const std::string& message)
{
   const auto at = message.find("\r\n\r\n");
   return at == std::string::npos ? std::string() : message.substr(at + 4);
}

// mTag goes into branches, tags and Call-IDs, for example "alice-raw-4711" for process 4711. It
// sets apart users and test processes, but two agents for one user in the same process share it.
// It is built from mUser, which is declared earlier and so already set, as the parameter has been
// moved from.
RawPresenceAgent::RawPresenceAgent(PeerTransport transport, std::uint16_t kamailioPort, std::string user)
   : mTransport(transport), mPort(kamailioPort), mUser(std::move(user)), mSocket(transport),
     mTag(mUser + "-raw-" + std::to_string(::getpid()))
{
   mConnected = mSocket.connectTo(kamailioPort);
}

// Names the socket's own local port, so that requests Kamailio sends to this contact arrive where
// nextMessage() reads.
std::string RawPresenceAgent::contact() const
{
   return "<sip:" + mUser + "@127.0.0.1:" + std::to_string(mSocket.localPort()) +
          (mTransport == PeerTransport::Tcp ? ";transport=tcp>" : ">");
}

std::string RawPresenceAgent::registrarUri() const
{
   return "sip:127.0.0.1:" + std::to_string(mPort) + (mTransport == PeerTransport::Tcp ? ";transport=tcp" : "");
}

// Counts mBranch up on each call, because the branch identifies the transaction: a repeated one
// would look like a retransmission. "z9hG4bK" is the prefix RFC 3261 requires.
std::string RawPresenceAgent::via()
{
   return std::string("Via: SIP/2.0/") + (mTransport == PeerTransport::Udp ? "UDP" : "TCP") + " 127.0.0.1:" +
          std::to_string(mSocket.localPort()) + ";rport;branch=z9hG4bK-" + mTag + "-" + std::to_string(++mBranch) +
          "\r\n";
}

// `headers` is pasted in as it is, so each line in it must end in CRLF. Content-Length is written
// even for an empty body, since over TCP it is what marks the end of a message. The result is that
// of the send and says nothing about an answer.
bool RawPresenceAgent::sendRequest(const std::string& method, const std::string& requestUri,
                                   const std::string& from, const std::string& to, const std::string& callId,
                                   unsigned cseq, const std::string& headers, const std::string& contentType,
                                   const std::string& body)
{
   std::string r = method + " " + requestUri + " SIP/2.0\r\n" + via() +
                   "Max-Forwards: 70\r\n"
                   "From: " + from + "\r\n"
                   "To: " + to + "\r\n"
                   "Call-ID: " + callId + "\r\n"
                   "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" + headers;
   if (!contentType.empty()) r += "Content-Type: " + contentType + "\r\n";
   r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
   return mSocket.send(r);
}

// Sends once without credentials, then once more with the digest answer. Both share Call-ID and
// From tag, and the CSeq rises from one to the next. A second 401 returns false instead of
// looping.
bool RawPresenceAgent::registerWith(const std::string& password, unsigned expires)
{
   const std::string from = "<" + aor() + ">;tag=" + mTag + "reg";
   const std::string callId = "reg-" + mTag + "@127.0.0.1";
   const std::string headers = "Contact: " + contact() + "\r\nExpires: " + std::to_string(expires) + "\r\n";
   if (!sendRequest("REGISTER", registrarUri(), from, "<" + aor() + ">", callId, ++mRegisterCseq, headers))
   {
      return false;
   }
   const std::string challenge = awaitResponse("REGISTER");
   if (statusCode(challenge) == 200) return true;
   if (statusCode(challenge) != 401) return false;
   const std::string www = sipHeader(challenge, "WWW-Authenticate");
   const std::string realm = challengeParam(www, "realm");
   const std::string nonce = challengeParam(www, "nonce");
   const std::string ha1 = md5Hex(mUser + ":" + realm + ":" + password);
   // The digest covers method and URI, so this URI must equal the one in the request line and in
   // the Authorization header.
   const std::string ha2 = md5Hex("REGISTER:" + registrarUri());
   std::string authorization = "Authorization: Digest username=\"" + mUser + "\", realm=\"" + realm +
                               "\", nonce=\"" + nonce + "\", uri=\"" + registrarUri() + "\", algorithm=MD5";
   // With qop offered, the hash also takes in nc and cnonce; without it, the older form of HA1,
   // nonce and HA2 applies. One request is sent per challenge, so nc stays at 1.
   if (challengeParam(www, "qop").find("auth") != std::string::npos)
   {
      const std::string cnonce = "5c1e7d2a", nc = "00000001";
      authorization += ", qop=auth, cnonce=\"" + cnonce + "\", nc=" + nc + ", response=\"" +
                       md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2) + "\"";
   }
   else
   {
      authorization += ", response=\"" + md5Hex(ha1 + ":" + nonce + ":" + ha2) + "\"";
   }
   if (!sendRequest("REGISTER", registrarUri(), from, "<" + aor() + ">", callId, ++mRegisterCseq,
                    headers + authorization + "\r\n"))
   {
      return false;
   }
   return statusCode(awaitResponse("REGISTER")) == 200;
}

// The Call-ID contains the event, so "presence" and "dialog" subscriptions stay apart. Repeating
// an event reuses its Call-ID and From tag with a higher CSeq.
bool RawPresenceAgent::subscribe(const std::string& target, const std::string& event, const std::string& accept,
                                 unsigned expires)
{
   const std::string uri = "sip:" + target + "@127.0.0.1:" + std::to_string(mPort);
   return sendRequest("SUBSCRIBE", uri, "<" + aor() + ">;tag=" + mTag + "sub", "<sip:" + target + "@127.0.0.1>",
                      "sub-" + mTag + "-" + event + "@127.0.0.1", ++mSubscribeCseq,
                      "Contact: " + contact() + "\r\nEvent: " + event + "\r\nAccept: " + accept +
                         "\r\nExpires: " + std::to_string(expires) + "\r\n");
}

// The note is inserted unescaped, so it must already be valid XML text.
std::string RawPresenceAgent::pidfWithNote(const std::string& note) const
{
   return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
          "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"" + aor() + "\">\r\n"
          "<tuple id=\"raw1\"><status><basic>open</basic></status><note>" + note + "</note></tuple>\r\n"
          "</presence>\r\n";
}

// Each PUBLISH gets its own Call-ID and From tag through the counter; what ties it to an earlier
// one is the entity tag in ifMatch. A body without ifMatch creates a publication, an empty body
// with ifMatch refreshes it, and expires 0 with ifMatch removes it.
bool RawPresenceAgent::publishPidf(const std::string& body, unsigned expires, const std::string& ifMatch)
{
   std::string headers = "Event: presence\r\nExpires: " + std::to_string(expires) + "\r\n";
   if (!ifMatch.empty()) headers += "SIP-If-Match: " + ifMatch + "\r\n";
   ++mPublishCseq;
   return sendRequest("PUBLISH", "sip:" + mUser + "@127.0.0.1:" + std::to_string(mPort),
                      "<" + aor() + ">;tag=" + mTag + "pub" + std::to_string(mPublishCseq), "<" + aor() + ">",
                      "pub-" + mTag + "-" + std::to_string(mPublishCseq) + "@127.0.0.1", mPublishCseq, headers,
                      body.empty() ? std::string() : "application/pidf+xml", body);
}

// Call-ID, From tag and CSeq 1 are the same on each call, so one agent is good for one call. The
// SDP just describes a stream; no media is sent.
bool RawPresenceAgent::invite(const std::string& target)
{
   const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                           "m=audio 40000 RTP/AVP 0\r\n";
   mInviteCseq = 1;
   return sendRequest("INVITE", "sip:" + target + "@127.0.0.1:" + std::to_string(mPort),
                      "<" + aor() + ">;tag=" + mTag + "inv", "<sip:" + target + "@127.0.0.1>",
                      "inv-" + mTag + "@127.0.0.1", mInviteCseq, "Contact: " + contact() + "\r\n",
                      "application/sdp", sdp);
}

// Expects the 200 to the INVITE, whose From and To are copied so that the callee's tag is carried
// along. The ACK must repeat the INVITE's CSeq number, here 1.
bool RawPresenceAgent::ackCall(const std::string& ok)
{
   std::string routes;
   const auto recordRoutes = allHeaders(ok, "Record-Route");
   // The caller's route set is the Record-Route list reversed: A, B in the response becomes Route
   // B, A.
   for (auto it = recordRoutes.rbegin(); it != recordRoutes.rend(); ++it)
   {
      routes += "Route: " + *it + "\r\n";
   }
   return sendRequest("ACK", uriInside(sipHeader(ok, "Contact")), sipHeader(ok, "From"), sipHeader(ok, "To"),
                      sipHeader(ok, "Call-ID"), mInviteCseq, routes);
}

bool RawPresenceAgent::byeCall(const std::string& ok)
{
   std::string routes;
   const auto recordRoutes = allHeaders(ok, "Record-Route");
   for (auto it = recordRoutes.rbegin(); it != recordRoutes.rend(); ++it)
   {
      routes += "Route: " + *it + "\r\n";
   }
   // A new request in the dialog needs the next CSeq, so 2 after the INVITE's 1.
   return sendRequest("BYE", uriInside(sipHeader(ok, "Contact")), sipHeader(ok, "From"), sipHeader(ok, "To"),
                      sipHeader(ok, "Call-ID"), mInviteCseq + 1, routes);
}

// Takes a point in time rather than a duration, so a loop that skips messages does not extend its
// deadline. Less than a millisecond left rounds down to 0 and counts as expired.
std::string RawPresenceAgent::nextMessage(std::chrono::steady_clock::time_point until)
{
   const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
   if (left.count() <= 0) return {};
   return mSocket.receive(left);
}

std::string RawPresenceAgent::awaitResponse(const std::string& method, std::chrono::milliseconds deadline)
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   for (;;)
   {
      const std::string message = nextMessage(until);
      if (message.empty()) return {};
      if (statusCode(message) == 0)
      {
         // Parked without an answer, so the sender may retransmit until awaitRequest() takes it
         // and an answer goes out.
         mRequests.push_back(message);
         continue;
      }
      // Matches by CSeq method alone, so with two requests of one method open, the first final
      // answer to arrive is returned. Final answers to other methods are dropped here.
      if (statusCode(message) >= 200 && cseqMethod(message) == method) return message;
   }
}

// The request returned has not been answered; that is left to the caller through answer(). Parked
// requests come first, oldest first, and are looked at even once the deadline has passed.
std::string RawPresenceAgent::awaitRequest(const std::string& method, std::chrono::milliseconds deadline)
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   for (;;)
   {
      std::string message;
      if (!mRequests.empty())
      {
         message = mRequests.front();
         mRequests.pop_front();
      }
      else
      {
         message = nextMessage(until);
         if (message.empty()) return {};
      }
      // A response dropped here is gone for a later awaitResponse(), so fetch an expected one
      // first.
      if (statusCode(message) != 0) continue;
      if (message.rfind(method + " ", 0) == 0) return message;
      // The 200 stops the sender from retransmitting. An ACK is skipped because SIP has no
      // response to it.
      if (message.rfind("ACK ", 0) != 0) answer(message, 200, "OK");
   }
}

// extraHeaders must consist of whole lines ending in CRLF. The tag offered is the same for all
// answers of this agent, which keeps it steady within a dialog.
bool RawPresenceAgent::answer(const std::string& request, int code, const std::string& reason,
                              const std::string& extraHeaders)
{
   std::string response = tovrin::test::sipResponseTo(request, code, reason, mTag + "ans");
   std::string headers = extraHeaders;
   if (request.rfind("INVITE ", 0) == 0)
   {
      // The caller's ACK and BYE follow the route the proxy recorded.
      for (const auto& rr : allHeaders(request, "Record-Route"))
      {
         headers += "Record-Route: " + rr + "\r\n";
      }
      headers += "Contact: " + contact() + "\r\n";
   }
   if (!headers.empty())
   {
      // Inserting ahead of Content-Length keeps the lines inside the header section. The response
      // must contain that header, as insert() throws on npos.
      response.insert(response.find("Content-Length:"), headers);
   }
   return mSocket.send(response);
}

} // namespace presence_test
