#pragma once
// SIP text as a raw test peer reads and writes it: the parts of a message
// the tests look at, the requests a raw caller sends, and bodies spliced
// into answers made by sipResponseTo. Plain text on purpose, so nothing of
// our stack stands between the peer and the wire.
//
// Threads: pure functions, callable from any thread.

#include <cstdlib>
#include <string>

#include "tests/support/RawSipPeer.h"

namespace tovrin::test
{

inline std::string firstLine(const std::string& msg) { return msg.substr(0, msg.find("\r\n")); }

inline bool isResponse(const std::string& msg) { return msg.rfind("SIP/2.0 ", 0) == 0; }

// The status code of a response, 0 for a request or nothing.
inline int codeOf(const std::string& msg) { return isResponse(msg) ? std::atoi(msg.c_str() + 8) : 0; }

// The sequence number of the CSeq, 0 when there is none.
inline int cseqOf(const std::string& msg) { return std::atoi(sipHeader(msg, "CSeq").c_str()); }

// The tag of the To header, empty when it has none.
inline std::string toTagOf(const std::string& msg)
{
   const std::string to = sipHeader(msg, "To");
   const auto at = to.find("tag=");
   return at == std::string::npos ? std::string() : to.substr(at + 4, to.find(';', at + 4) - at - 4);
}

// A minimal SDP whose session name tells the tests whose it is.
inline std::string rawSdp(const std::string& name, int version = 1, int audioPort = 5000)
{
   const std::string v = std::to_string(version);
   return "v=0\r\no=- " + v + " " + v + " IN IP4 127.0.0.1\r\ns=" + name +
          "\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + std::to_string(audioPort) +
          " RTP/AVP 0\r\n";
}

// msg (no body yet) with extra header lines and, when sdp is not empty,
// that SDP as its body.
inline std::string withHeadersAndBody(const std::string& msg, const std::string& headers,
                                      const std::string& sdp)
{
   const std::string cl = "Content-Length: 0\r\n";
   std::string out = msg;
   out.replace(out.find(cl), cl.size(),
               headers + (sdp.empty() ? std::string() : "Content-Type: application/sdp\r\n") +
                  "Content-Length: " + std::to_string(sdp.size()) + "\r\n");
   return out + sdp;
}

// msg (no body yet) with extra header lines and an SDP named name (none
// for nullptr).
inline std::string withHeadersAndSdp(const std::string& msg, const std::string& headers,
                                     const char* name)
{
   return withHeadersAndBody(msg, headers, name != nullptr ? rawSdp(name) : std::string());
}

inline std::string contactLine(const std::string& user, int port)
{
   return "Contact: <sip:" + user + "@127.0.0.1:" + std::to_string(port) + ">\r\n";
}

// An answer of the raw callee with a Contact (2xx to INVITE need one).
inline std::string answerWithContact(const std::string& request, int code, const char* reason,
                                     const std::string& tag, int port)
{
   return withHeadersAndBody(sipResponseTo(request, code, reason, tag), contactLine("bob", port), "");
}

// The call a raw caller (sip:raw@127.0.0.1:fromPort, tag "rawtag") makes to
// sip:bob@127.0.0.1:toPort.
struct RawCall
{
   int toPort;
   int fromPort;
   std::string callId;
};

// A request of the raw caller in call (toTag empty: outside a dialog); the
// CSeq method is the request's. headers are extra lines, each ending in
// CRLF; type is the Content-Type of body, none when empty.
inline std::string rawRequest(const RawCall& call, const std::string& method,
                              const std::string& branch, const std::string& toTag, int cseq,
                              const std::string& headers = "", const std::string& body = "",
                              const std::string& type = "")
{
   const std::string bobUri = "sip:bob@127.0.0.1:" + std::to_string(call.toPort);
   std::string to = "<" + bobUri + ">";
   if (!toTag.empty())
   {
      to += ";tag=" + toTag;
   }
   const std::string from = std::to_string(call.fromPort);
   std::string msg = method + " " + bobUri + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP 127.0.0.1:" + from +
                     ";branch=z9hG4bK" + branch + ";rport\r\n" + "Max-Forwards: 70\r\n" +
                     "From: <sip:raw@127.0.0.1:" + from + ">;tag=rawtag\r\n" + "To: " + to + "\r\n" +
                     "Call-ID: " + call.callId + "\r\n" + "CSeq: " + std::to_string(cseq) + " " +
                     method + "\r\n" + contactLine("raw", call.fromPort) + headers;
   if (!type.empty())
   {
      msg += "Content-Type: " + type + "\r\n";
   }
   return msg + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace tovrin::test
