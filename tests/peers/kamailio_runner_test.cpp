/*
 * Runs a real Kamailio through KamailioRunner and checks it as a SIP registrar, proxy and presence
 * server, over UDP and TCP and with and without qop in the challenge. RawAgent builds SIP requests
 * as plain text, sends them over its one socket and reads the answers; its CSeq counter and
 * Call-ID base serve all its requests. A registration takes two steps, as the 401 to the first
 * REGISTER supplies the values for the digest in the second. The lifetime tests look at the
 * process instead: quick start, stop with all workers, death of the test process and reported
 * configuration errors. Where Kamailio is not installed, the tests are skipped.
 */
#include "tests/support/DigestMath.h"
#include "tests/support/FreePort.h"
#include "tests/support/KamailioRunner.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using tovrin::test::KamailioConfig;
using tovrin::test::KamailioRunner;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::challengeParam;
using tovrin::test::md5Hex;
using tovrin::test::sipHeader;

namespace
{

std::string statusLine(const std::string& message)
{
   // Text without a line break comes back whole, since find then returns npos. An empty message,
   // as after a timeout, gives an empty line that matches no expected status.
   return message.substr(0, message.find("\r\n"));
}

struct Account
{
   std::string user;
   std::string password;
};

// A raw user agent talking to Kamailio over one socket.
class RawAgent
{
public:
   // A failed connection does not throw but is kept for connected(), which tests check before
   // sending. The Call-ID is built from the member mUser, because the parameter has been moved
   // from by then.
   RawAgent(PeerTransport transport, std::uint16_t kamailioPort, std::string user)
      : mTransport(transport), mPort(kamailioPort), mUser(std::move(user)), mSocket(transport),
        mCallId(mUser + "-" + std::to_string(::getpid()) + "@127.0.0.1")
   {
      mConnected = mSocket.connectTo(kamailioPort);
   }

   bool connected() const { return mConnected; }
   const char* viaName() const { return mTransport == PeerTransport::Udp ? "UDP" : "TCP"; }
   std::string contact() const
   {
      // Names the local port of the agent's own socket, so relayed requests and notifications come
      // back to where the agent is listening.
      return "<sip:" + mUser + "@127.0.0.1:" + std::to_string(mSocket.localPort()) +
             (mTransport == PeerTransport::Tcp ? ";transport=tcp>" : ">");
   }

   // An empty authorization leaves the header out, which is how the first REGISTER provokes a
   // challenge. Repeated calls keep the Call-ID and raise the CSeq, as SIP asks of a client
   // refreshing its registration.
   std::string registerRequest(unsigned expires, const std::string& authorization)
   {
      std::string r = requestHead("REGISTER", registrarUri(), userTo(mUser), "tag", "") +
                      "Contact: " + contact() + "\r\n"
                      "Expires: " + std::to_string(expires) + "\r\n";
      if (!authorization.empty()) r += "Authorization: " + authorization + "\r\n";
      return r + "Content-Length: 0\r\n\r\n";
   }

   std::string messageTo(const std::string& target, const std::string& body)
   {
      // The "msg-" prefix gives messages a Call-ID of their own, apart from the agent's
      // registrations. The length counts the bytes of the body: "hello bob" gives 9.
      return requestHead("MESSAGE", userUri(target), userTo(target), "msg", "msg-") +
             "Content-Type: text/plain\r\n"
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
   }

   std::string optionsToServer()
   {
      // Addressed to the server itself, with no user part, so Kamailio has to answer instead of
      // relaying.
      return requestHead("OPTIONS", registrarUri(), "<" + registrarUri() + ">", "opt", "opt-") +
             "Content-Length: 0\r\n\r\n";
   }

   // The notifications go to the Contact given here, so they arrive on the same socket as the
   // answer to the subscription.
   std::string subscribeTo(const std::string& target, const std::string& event, unsigned expires)
   {
      return requestHead("SUBSCRIBE", userUri(target), userTo(target), "sub", "sub-") +
             "Contact: " + contact() + "\r\n"
             "Event: " + event + "\r\n"
             "Accept: application/pidf+xml\r\n"
             "Expires: " + std::to_string(expires) + "\r\n"
             "Content-Length: 0\r\n\r\n";
   }

   std::string publishPidf(const std::string& note)
   {
      // Built before the headers because its size goes into Content-Length. The note is inserted
      // as it is, so a caller must not pass characters that need escaping in XML.
      const std::string body =
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
         "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:" + mUser + "@127.0.0.1\">\r\n"
         "<tuple id=\"t1\"><status><basic>open</basic></status><note>" + note + "</note></tuple>\r\n"
         "</presence>\r\n";
      return requestHead("PUBLISH", userUri(mUser), userTo(mUser), "pub", "pub-") +
             "Event: presence\r\n"
             "Expires: 60\r\n"
             "Content-Type: application/pidf+xml\r\n"
             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
   }

   std::string inviteTo(const std::string& target)
   {
      // A minimal audio offer. The port is just a number in the text; this agent opens no media
      // socket for it.
      const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                              "m=audio 40000 RTP/AVP 0\r\n";
      return requestHead("INVITE", userUri(target), userTo(target), "inv", "inv-") +
             "Contact: " + contact() + "\r\n"
             "Content-Type: application/sdp\r\n"
             "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
   }

   // Sends and waits for the final answer (provisional answers skipped).
   std::string exchange(const std::string& request)
   {
      // A failed send gives the same empty result as a timeout, so callers need just one check.
      if (!mSocket.send(request)) return {};
      return finalAnswer();
   }

   // The next final answer on the socket (provisional answers skipped); empty
   // when none comes in time.
   std::string finalAnswer()
   {
      for (;;)
      {
         // Each provisional answer starts a new wait of three seconds. "SIP/2.0 180 Ringing" is
         // skipped, "SIP/2.0 200 OK" is returned, and so is a request that happens to arrive,
         // since it does not start with the prefix either.
         std::string answer = mSocket.receive(3000ms);
         if (answer.empty() || answer.rfind("SIP/2.0 1", 0) != 0) return answer;
      }
   }

   // REGISTERs without credentials, then answers the challenge with
   // `password`; the answer to that second REGISTER. A first answer that is
   // no challenge comes back marked, so it never passes for a 200.
   std::string registerWith(const std::string& password)
   {
      const std::string challenge = exchange(registerRequest(60, ""));
      if (statusLine(challenge) != "SIP/2.0 401 Unauthorized") return "no challenge: " + challenge;
      // The second request is built anew and so carries a higher CSeq than the challenged one.
      return exchange(registerRequest(60, answerChallenge(challenge, password)));
   }

   // The Authorization value answering a 401 for this agent's next REGISTER.
   std::string answerChallenge(const std::string& challengeResponse, const std::string& password)
   {
      const std::string challenge = sipHeader(challengeResponse, "WWW-Authenticate");
      const std::string realm = challengeParam(challenge, "realm");
      const std::string nonce = challengeParam(challenge, "nonce");
      const std::string qop = challengeParam(challenge, "qop");
      // The same function supplies the request URI of the REGISTER. The two must agree, because
      // the URI goes into the hash that the server works out again.
      const std::string uri = registrarUri();
      const std::string ha1 = md5Hex(mUser + ":" + realm + ":" + password);
      // The method is part of the hash, so the value fits a REGISTER and no other request.
      const std::string ha2 = md5Hex("REGISTER:" + uri);
      std::string value = "Digest username=\"" + mUser + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
                          "\", uri=\"" + uri + "\", algorithm=MD5";
      // A challenge that offers qop "auth" takes the longer digest form, with the nonce count and
      // client nonce in the hash and in the header. Without qop the hash covers ha1, nonce and ha2
      // alone.
      if (qop.find("auth") != std::string::npos)
      {
         const std::string cnonce = "0a4f113b", nc = "00000001";
         value += ", qop=auth, cnonce=\"" + cnonce + "\", nc=" + nc + ", response=\"" +
                  md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2) + "\"";
      }
      else
      {
         value += ", response=\"" + md5Hex(ha1 + ":" + nonce + ":" + ha2) + "\"";
      }
      return value;
   }

   // Gives tests direct access for what the agent's own methods do not cover: receiving requests,
   // answering them, and sending without waiting.
   RawSipPeer& socket() { return mSocket; }

private:
   // The lines every request of this agent starts with; counts the CSeq up
   // first, as the Via branch is made from it.
   std::string requestHead(const std::string& method, const std::string& requestUri, const std::string& to,
                           const std::string& tagSuffix, const std::string& callIdPrefix)
   {
      ++mCseq;
      // The user name and the suffix form the From tag, so alice's messages carry "alicemsg".
      // Prefix and Call-ID base join in the same way, to "msg-alice-" and the process id.
      return method + " " + requestUri + " SIP/2.0\r\n" + via() +
             "Max-Forwards: 70\r\n"
             "From: <sip:" + mUser + "@127.0.0.1>;tag=" + mUser + tagSuffix + "\r\n"
             "To: " + to + "\r\n"
             "Call-ID: " + callIdPrefix + mCallId + "\r\n"
             "CSeq: " + std::to_string(mCseq) + " " + method + "\r\n";
   }
   std::string userUri(const std::string& user) const
   {
      return "sip:" + user + "@127.0.0.1:" + std::to_string(mPort);
   }
   // Unlike userUri, this carries no port: it names the user within the domain, while the request
   // URI names the server to reach.
   static std::string userTo(const std::string& user) { return "<sip:" + user + "@127.0.0.1>"; }
   std::string registrarUri() const
   {
      return "sip:127.0.0.1:" + std::to_string(mPort) + (mTransport == PeerTransport::Tcp ? ";transport=tcp" : "");
   }
   std::string via()
   {
      // A SIP branch has to start with z9hG4bK and differ per request; alice's second one ends in
      // "-alice-2". With a repeated branch the server would take the request for a retransmission.
      // The rport parameter asks for the answer at the port the request came from.
      return std::string("Via: SIP/2.0/") + viaName() + " 127.0.0.1:" + std::to_string(mSocket.localPort()) +
             ";rport;branch=z9hG4bK-" + mUser + "-" + std::to_string(mCseq) + "\r\n";
   }

   PeerTransport mTransport;
   std::uint16_t mPort;
   // Has to stay declared before mCallId, since members are initialised in declaration order and
   // the Call-ID is made from this one.
   std::string mUser;
   RawSipPeer mSocket;
   std::string mCallId;
   // One counter for all methods. The first request carries 1.
   unsigned mCseq = 0;
   bool mConnected = false;
};

struct RegistrarCase
{
   const char* name;
   PeerTransport transport;
   bool qop;
};

// GoogleTest finds this function by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const RegistrarCase& c, std::ostream* os)
{
   *os << c.name;
}

// Both transports with and without qop. The names become part of the test names, so they are
// limited to letters, digits and underscores.
const RegistrarCase kRegistrarCases[] = {
   {"udp", PeerTransport::Udp, false},
   {"tcp", PeerTransport::Tcp, false},
   {"udp_qop", PeerTransport::Udp, true},
   {"tcp_qop", PeerTransport::Tcp, true},
};

class KamailioRegistrarTest : public ::testing::TestWithParam<RegistrarCase>
{
protected:
   void SetUp() override
   {
      if (!KamailioRunner::available())
      {
         // Skipping in SetUp also keeps the test body from running, so the bodies can rely on an
         // installed Kamailio.
         GTEST_SKIP() << "kamailio is not installed (" << KamailioRunner::kProgram << ")";
      }
   }

   // A registrar; with `proxy` it relays to registered users, with
   // `presence` it also serves presence and dialog events.
   KamailioConfig config(bool proxy = false, bool presence = false) const
   {
      KamailioConfig c;
      c.proxy = proxy;
      c.presence = presence;
      // Carol is left out on purpose: one test needs a target nobody is registered for, and
      // another a watcher without an account.
      c.users = {{"alice", "alice-secret"}, {"bob", "bob-secret"}};
      // The limits enclose the 60 seconds used by the tests, while the 5 seconds of the registrar
      // test fall below them and must be refused.
      c.minExpires = 20;
      c.maxExpires = 300;
      c.challengeWithQop = GetParam().qop;
      return c;
   }
};

TEST_P(KamailioRegistrarTest, ChallengesThenAcceptsRightCredentialsOnly)
{
   // Each test starts its own server, so bindings and logged requests from another test cannot
   // show up here.
   KamailioRunner kamailio(config());
   ASSERT_TRUE(kamailio.start()) << kamailio.error();
   RawAgent alice(GetParam().transport, kamailio.port(), "alice");
   ASSERT_TRUE(alice.connected());

   // No credentials: 401 with a Digest challenge whose realm is the domain.
   const std::string challenge = alice.exchange(alice.registerRequest(60, ""));
   ASSERT_EQ(statusLine(challenge), "SIP/2.0 401 Unauthorized") << challenge << kamailio.logText();
   const std::string wwwAuth = sipHeader(challenge, "WWW-Authenticate");
   EXPECT_EQ(wwwAuth.rfind("Digest ", 0), 0u) << wwwAuth;
   EXPECT_EQ(challengeParam(wwwAuth, "realm"), "127.0.0.1");
   EXPECT_FALSE(challengeParam(wwwAuth, "nonce").empty());
   // Both sides are booleans: the parameter must be missing exactly when the case did not ask for
   // qop.
   EXPECT_EQ(challengeParam(wwwAuth, "qop").empty(), !GetParam().qop) << wwwAuth;

   // A wrong password is challenged again, never accepted.
   const std::string refused = alice.exchange(alice.registerRequest(60, alice.answerChallenge(challenge, "wrong")));
   EXPECT_EQ(statusLine(refused), "SIP/2.0 401 Unauthorized") << refused;

   // The right one is accepted and the binding comes back with its expiry.
   const std::string ok = alice.exchange(alice.registerRequest(60, alice.answerChallenge(refused, "alice-secret")));
   ASSERT_EQ(statusLine(ok), "SIP/2.0 200 OK") << ok << kamailio.logText();
   const std::string contact = sipHeader(ok, "Contact");
   EXPECT_NE(contact.find("alice@127.0.0.1"), std::string::npos) << contact;
   EXPECT_NE(contact.find("expires=60"), std::string::npos) << contact;

   // Below the minimum: 423 with Min-Expires.
   const std::string tooBrief = alice.exchange(alice.registerRequest(5, alice.answerChallenge(refused, "alice-secret")));
   EXPECT_EQ(statusLine(tooBrief).substr(0, 11), "SIP/2.0 423") << tooBrief;
   EXPECT_EQ(sipHeader(tooBrief, "Min-Expires"), "20") << tooBrief;

   // Every REGISTER is in the log, in order, with its transport.
   const auto registers = kamailio.receivedRequests("REGISTER");
   // Four REGISTERs were sent: without credentials, with the wrong password, with the right one,
   // and with too short an expiry.
   ASSERT_EQ(registers.size(), 4u) << kamailio.logText();
   const std::string transportName = GetParam().transport == PeerTransport::Udp ? "udp" : "tcp";
   for (std::size_t i = 0; i < registers.size(); ++i)
   {
      // Holds because this agent sends nothing but REGISTERs; another method in between would use
      // up a number and leave a gap.
      EXPECT_EQ(registers[i].cseq, std::to_string(i + 1));
      EXPECT_EQ(registers[i].transport, transportName);
   }
   // Entry 0 had no Authorization header, which the log shows as "<null>". Entry 2 is the accepted
   // request.
   EXPECT_EQ(registers[0].authUser, "<null>");
   EXPECT_EQ(registers[2].authUser, "alice");
   EXPECT_EQ(registers[2].expires, "60");
}

TEST_P(KamailioRegistrarTest, AnswersOptionsItself)
{
   KamailioRunner kamailio(config());
   ASSERT_TRUE(kamailio.start()) << kamailio.error();
   RawAgent alice(GetParam().transport, kamailio.port(), "alice");
   ASSERT_TRUE(alice.connected());
   const std::string answer = alice.exchange(alice.optionsToServer());
   EXPECT_EQ(statusLine(answer), "SIP/2.0 200 OK") << answer << kamailio.logText();
}

TEST_P(KamailioRegistrarTest, ProxiesMessageToRegisteredUser)
{
   KamailioRunner kamailio(config(true));
   ASSERT_TRUE(kamailio.start()) << kamailio.error();

   RawAgent bob(GetParam().transport, kamailio.port(), "bob");
   ASSERT_TRUE(bob.connected());
   // The proxy relays to registered contacts, so bob has to be registered before alice writes to
   // him.
   const std::string registered = bob.registerWith("bob-secret");
   ASSERT_EQ(statusLine(registered), "SIP/2.0 200 OK") << registered << kamailio.logText();

   RawAgent alice(GetParam().transport, kamailio.port(), "alice");
   ASSERT_TRUE(alice.connected());
   const std::string nobody = alice.exchange(alice.messageTo("carol", "hi"));
   EXPECT_EQ(statusLine(nobody), "SIP/2.0 404 Not Found") << nobody;

   // Sent without waiting, because the final answer depends on bob, who replies further down in
   // this same thread. exchange() would wait for it in vain.
   ASSERT_TRUE(alice.socket().send(alice.messageTo("bob", "hello bob")));
   // Bob's registered flow carries the relayed request (on TCP the very
   // connection he registered over).
   const std::string relayed = bob.socket().receive(3000ms);
   // The port after the host shows that the request URI now names a contact of bob.
   ASSERT_EQ(relayed.rfind("MESSAGE sip:bob@127.0.0.1:", 0), 0u) << relayed << kamailio.logText();
   EXPECT_NE(relayed.find("hello bob"), std::string::npos);
   const std::string answer = tovrin::test::sipResponseTo(relayed, 200, "OK", "bobmsg");
   ASSERT_TRUE(bob.socket().send(answer));
   // Bob's 200, sent back through the proxy; a provisional answer from the proxy itself would be
   // skipped.
   const std::string delivered = alice.finalAnswer();
   EXPECT_EQ(statusLine(delivered), "SIP/2.0 200 OK") << delivered << kamailio.logText();
}

// Receives requests until one of `method` comes, answering the others 200.
std::string awaitRequest(RawSipPeer& socket, const std::string& method)
{
   // Reads at most ten messages, so other traffic cannot hold a test forever. Silence for three
   // seconds ends the wait early with an empty result.
   for (int i = 0; i < 10; ++i)
   {
      const std::string message = socket.receive(3000ms);
      if (message.empty()) return {};
      // The space after the method keeps a longer word from matching, and an answer cannot match
      // because it starts with "SIP/2.0".
      if (message.rfind(method + " ", 0) == 0) return message;
   }
   return {};
}

TEST_P(KamailioRegistrarTest, PresenceServerNotifiesWatcherOfPublishedState)
{
   KamailioRunner kamailio(config(true, true));
   ASSERT_TRUE(kamailio.start()) << kamailio.error();

   RawAgent alice(GetParam().transport, kamailio.port(), "alice");
   ASSERT_TRUE(alice.connected());
   ASSERT_TRUE(alice.socket().send(alice.subscribeTo("bob", "presence", 60)));
   const std::string accepted = alice.socket().receive(3000ms);
   // Kamailio accepts with 200, not 202.
   EXPECT_EQ(statusLine(accepted), "SIP/2.0 200 OK") << accepted << kamailio.logText();
   const std::string first = awaitRequest(alice.socket(), "NOTIFY");
   ASSERT_FALSE(first.empty()) << kamailio.logText();
   EXPECT_EQ(sipHeader(first, "Event"), "presence");
   // Compared as a prefix, since parameters such as the remaining time may follow the state.
   EXPECT_EQ(sipHeader(first, "Subscription-State").rfind("active", 0), 0u) << first;
   // An unanswered NOTIFY would be repeated over UDP, and the next awaitRequest could take the
   // repeat for the update.
   ASSERT_TRUE(alice.socket().send(tovrin::test::sipResponseTo(first, 200, "OK")));

   RawAgent bob(GetParam().transport, kamailio.port(), "bob");
   ASSERT_TRUE(bob.connected());
   const std::string published = bob.exchange(bob.publishPidf("at lunch"));
   ASSERT_EQ(statusLine(published), "SIP/2.0 200 OK") << published << kamailio.logText();
   // The entity tag is what a publisher quotes to refresh or remove its published state later, so
   // a successful PUBLISH has to return one.
   EXPECT_FALSE(sipHeader(published, "SIP-ETag").empty()) << published;

   const std::string update = awaitRequest(alice.socket(), "NOTIFY");
   ASSERT_FALSE(update.empty()) << kamailio.logText();
   EXPECT_NE(update.find("<note>at lunch</note>"), std::string::npos) << update;
   ASSERT_TRUE(alice.socket().send(tovrin::test::sipResponseTo(update, 200, "OK")));
}

TEST_P(KamailioRegistrarTest, PresenceServerPublishesDialogStateOfRelayedCalls)
{
   KamailioRunner kamailio(config(true, true));
   ASSERT_TRUE(kamailio.start()) << kamailio.error();

   RawAgent bob(GetParam().transport, kamailio.port(), "bob");
   ASSERT_TRUE(bob.connected());
   // Without a registration the INVITE would find no contact to go to.
   const std::string registered = bob.registerWith("bob-secret");
   ASSERT_EQ(statusLine(registered), "SIP/2.0 200 OK") << registered << kamailio.logText();

   RawAgent carol(GetParam().transport, kamailio.port(), "carol");
   ASSERT_TRUE(carol.connected());
   ASSERT_TRUE(carol.socket().send(carol.subscribeTo("bob", "dialog", 60)));
   EXPECT_EQ(statusLine(carol.socket().receive(3000ms)), "SIP/2.0 200 OK");
   const std::string initial = awaitRequest(carol.socket(), "NOTIFY");
   ASSERT_FALSE(initial.empty()) << kamailio.logText();
   EXPECT_EQ(sipHeader(initial, "Event"), "dialog");
   ASSERT_TRUE(carol.socket().send(tovrin::test::sipResponseTo(initial, 200, "OK")));

   RawAgent alice(GetParam().transport, kamailio.port(), "alice");
   ASSERT_TRUE(alice.connected());
   ASSERT_TRUE(alice.socket().send(alice.inviteTo("bob")));
   const std::string invite = awaitRequest(bob.socket(), "INVITE");
   ASSERT_FALSE(invite.empty()) << kamailio.logText();
   // Shows that the proxy keeps itself in the path of the call, so later requests of the dialog
   // pass through it too.
   EXPECT_FALSE(sipHeader(invite, "Record-Route").empty()) << invite;
   std::string ok = tovrin::test::sipResponseTo(invite, 200, "OK", "bobinv");
   // An answer that accepts a call needs a Contact. It goes in before Content-Length to stay among
   // the headers; if that header were missing, insert would throw.
   ok.insert(ok.find("Content-Length"), "Contact: " + bob.contact() + "\r\n");
   ASSERT_TRUE(bob.socket().send(ok));

   // The call shows up as a confirmed dialog of bob.
   bool confirmed = false;
   // Earlier states of the call may be notified first, so up to six notifications are read and
   // answered until one reports the confirmed state.
   for (int i = 0; i < 6 && !confirmed; ++i)
   {
      const std::string notify = awaitRequest(carol.socket(), "NOTIFY");
      if (notify.empty()) break;
      ASSERT_TRUE(carol.socket().send(tovrin::test::sipResponseTo(notify, 200, "OK")));
      confirmed = notify.find("<state>confirmed</state>") != std::string::npos;
   }
   EXPECT_TRUE(confirmed) << kamailio.logText();
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioRegistrarTest, ::testing::ValuesIn(kRegistrarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without parameters, since these tests concern the process and not the transport.
class KamailioLifetimeTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      if (!KamailioRunner::available())
      {
         GTEST_SKIP() << "kamailio is not installed (" << KamailioRunner::kProgram << ")";
      }
   }
};

TEST_F(KamailioLifetimeTest, StartsQuicklyAndStopsByPidWithAllWorkers)
{
   KamailioConfig c;
   c.users = {{"alice", "pw"}};
   KamailioRunner kamailio(c);
   const auto before = std::chrono::steady_clock::now();
   ASSERT_TRUE(kamailio.start()) << kamailio.error();
   const auto took = std::chrono::steady_clock::now() - before;
   EXPECT_LT(took, 3s);
   // This process also leads the group, so its negative value addresses Kamailio together with its
   // workers. Signal 0 sends nothing and just tests whether a target exists.
   const pid_t pid = kamailio.pid();
   ASSERT_GT(pid, 0);
   // Its own process group holds the workers; none may outlive the stop.
   EXPECT_EQ(::kill(-pid, 0), 0);
   EXPECT_TRUE(kamailio.stop()) << "kamailio did not end on SIGTERM:\n" << kamailio.logText();
   // An ended child that nobody has waited for would still be found, so stop() must also have
   // collected it.
   EXPECT_NE(::kill(pid, 0), 0);
   bool groupGone = false;
   // Workers may end a little later than the main process, so the group gets about two seconds.
   for (int i = 0; i < 100 && !groupGone; ++i)
   {
      groupGone = ::kill(-pid, 0) != 0;
      if (!groupGone) std::this_thread::sleep_for(20ms);
   }
   EXPECT_TRUE(groupGone) << "a worker of kamailio is still running";
   // The port is free again.
   RawSipPeer probe(PeerTransport::Udp);
   EXPECT_TRUE(probe.listenOn(kamailio.port()));
}

// No live (non-zombie) process is left in the process group.
bool groupGone(pid_t group)
{
   DIR* d = ::opendir("/proc");
   // Without a process list nothing can be proved, so the answer is that the group is not gone.
   if (d == nullptr) return false;
   bool gone = true;
   while (dirent* e = ::readdir(d))
   {
      const std::string stat = tovrin::test::readTextFile("/proc/" + std::string(e->d_name) + "/stat");
      // The command name stands in parentheses and may hold spaces or parentheses itself, so
      // parsing starts after the last one. From "1234 (kamailio) S 1 1234" this leaves state S,
      // parent 1 and group 1234. Entries that are no process yield no such text and are skipped.
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      std::string state;
      long ppid = 0, pgrp = 0;
      rest >> state >> ppid >> pgrp;
      // Zombies are left out because they have ended and merely wait to be collected. A test with
      // kill on the group would still count them.
      if (rest && pgrp == group && state != "Z")
      {
         gone = false;
         break;
      }
   }
   ::closedir(d);
   return gone;
}

[[noreturn]] void startKamailioAndVanish(const std::string& pidFile)
{
   KamailioConfig c;
   c.users = {{"alice", "pw"}};
   KamailioRunner kamailio(c);
   if (!kamailio.start() ||
       !tovrin::test::writeTextFile(pidFile, std::to_string(kamailio.pid()) + " " + kamailio.folder()))
   {
      // A code of its own for a failed start or write, so the parent's check for code 1 fails
      // instead of passing without a running server.
      std::_Exit(2);
   }
   // Ends the process without running the runner's destructor, so nothing here stops Kamailio in
   // an orderly way.
   std::_Exit(1);
}

TEST_F(KamailioLifetimeTest, PeerDoesNotOutliveATestProcessThatDies)
{
   // Forked without re-running the program, so the child writes where we read.
   GTEST_FLAG_SET(death_test_style, "fast");
   tovrin::test::TempDir dir;
   const std::string pidFile = dir.file("pid");
   // The child test process starts Kamailio and ends without running any
   // destructor, as a crash would.
   EXPECT_EXIT(startKamailioAndVanish(pidFile), ::testing::ExitedWithCode(1), "");
   // The child's variables are not visible to this process, so the pid and the folder come through
   // the file.
   std::istringstream written(tovrin::test::readTextFile(pidFile));
   long pid = 0;
   std::string folder;
   written >> pid >> folder;
   ASSERT_GT(pid, 0);
   // Also guards the removal below: an empty or relative path must not reach remove_all.
   ASSERT_EQ(folder.rfind("/", 0), 0u);
   bool gone = false;
   // Allows about six seconds for the server and its workers to notice that their starter is gone.
   for (int i = 0; i < 300 && !gone; ++i)
   {
      gone = groupGone(static_cast<pid_t>(pid));
      if (!gone) std::this_thread::sleep_for(20ms);
   }
   EXPECT_TRUE(gone) << "kamailio " << pid << " or a worker outlived its test process";
   // The vanished process could not remove its folder.
   std::error_code ignored;
   // The overload with an error code does not throw, so a failed clean-up leaves the test's result
   // alone.
   std::filesystem::remove_all(folder, ignored);
}

TEST_F(KamailioLifetimeTest, ConfigurationErrorsAreReportedNotHung)
{
   struct Case
   {
      const char* name;
      KamailioConfig config;
      const char* expected; // in the error text
   };
   KamailioConfig badUser;
   // The quote and, in the next entry, the line break are characters that the runner must refuse
   // with an error calling the value unusable.
   badUser.users = {{"al\"ice", "pw"}};
   KamailioConfig badPassword;
   badPassword.users = {{"alice", "p\nw"}};
   KamailioConfig badModule;
   // This setting is passed on, so the error text has to carry the name of the module that could
   // not be loaded.
   badModule.extraGlobal = "loadmodule \"no_such_module.so\"\n";
   // A port the test asked for but someone else holds is not exchanged.
   RawSipPeer holder(PeerTransport::Udp);
   const std::uint16_t taken = tovrin::test::freeLoopbackPort();
   // The socket stays open to the end of the test, so the port is still taken when the last case
   // starts.
   ASSERT_TRUE(holder.listenOn(taken));
   KamailioConfig busyPort;
   busyPort.port = taken;
   const Case cases[] = {
      {"user name with a quote", badUser, "unusable"},
      {"password with a line break", badPassword, "unusable"},
      {"module that does not exist", badModule, "no_such_module"},
      {"port held by another socket", busyPort, "Address already in use"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.name);
      KamailioRunner kamailio(c.config);
      const auto before = std::chrono::steady_clock::now();
      // The runner has to return false with a reason and within five seconds, instead of waiting
      // for a server that will not come up.
      EXPECT_FALSE(kamailio.start());
      EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
      EXPECT_NE(kamailio.error().find(c.expected), std::string::npos) << kamailio.error();
   }
}

} // namespace
