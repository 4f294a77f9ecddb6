// Invite sessions against a raw peer that misbehaves or races us: requests
// in places they should not come, silence at each step, answers crossing
// our BYE, and an application that ends or refuses inside its callbacks.
// Every request must get an answer (or be dropped with a log line), and no
// dialog set may stay behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "call_app.h"
#include "raw_wait.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawSipPeer.h"
#include "sipstack/dum/DialogSet.h"

using namespace resip;
using invite_test::CallApp;
using invite_test::quietFor;
using invite_test::waitForRequest;
using invite_test::withHeadersAndSdp;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;

namespace
{

std::string firstLine(const std::string& msg) { return msg.substr(0, msg.find("\r\n")); }

// CallApp that answers the peer's INFO and MESSAGE at once and lets a test
// take over onOffer.
class HostileApp : public CallApp
{
public:
   using CallApp::CallApp;
   std::function<void(InviteSessionHandle)> offerHook;
   // Ends the session inside onConnected / onProvisional.
   bool endWhenConnected = false;
   bool endWhenRinging = false;

   void onOffer(InviteSessionHandle h, const SipMessage& msg, const SdpContents& sdp) override
   {
      if (offerHook)
      {
         events.add("offer:" + invite_test::nameOf(sdp));
         auto hook = offerHook;
         offerHook = nullptr;
         hook(h);
         return;
      }
      CallApp::onOffer(h, msg, sdp);
   }
   void onConnected(ClientInviteSessionHandle h, const SipMessage& msg) override
   {
      CallApp::onConnected(h, msg);
      if (endWhenConnected)
      {
         h->end();
      }
   }
   void onConnected(InviteSessionHandle h, const SipMessage& msg) override
   {
      CallApp::onConnected(h, msg);
      if (endWhenConnected)
      {
         h->end();
      }
   }
   void onProvisional(ClientInviteSessionHandle h, const SipMessage& msg) override
   {
      CallApp::onProvisional(h, msg);
      if (endWhenRinging)
      {
         h->end();
      }
   }
   void onInfo(InviteSessionHandle h, const SipMessage&) override
   {
      events.add("info");
      h->acceptNIT(200);
   }
   void onMessage(InviteSessionHandle h, const SipMessage&) override
   {
      events.add("message");
      h->acceptNIT(200);
   }
};

// The next response whose CSeq is cseq (e.g. "3 INFO"), skipping others.
std::string responseFor(RawSipPeer& peer, const std::string& cseq, bool finalOnly = true)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
   while (std::chrono::steady_clock::now() < end)
   {
      const std::string msg = peer.receive(std::chrono::milliseconds(200));
      if (msg.rfind("SIP/2.0 ", 0) == 0 && sipHeader(msg, "CSeq") == cseq &&
          (!finalOnly || msg.rfind("SIP/2.0 1", 0) != 0))
      {
         return msg;
      }
   }
   return std::string();
}

// The next request of method within ms (longer than waitForRequest allows).
std::string requestWithin(RawSipPeer& peer, const std::string& method, int ms)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   while (std::chrono::steady_clock::now() < end)
   {
      const std::string msg = peer.receive(std::chrono::milliseconds(200));
      if (msg.rfind(method + " ", 0) == 0)
      {
         return msg;
      }
   }
   return std::string();
}

bool noDialogSetLeft(dum_test::DumNode& node, int ms = 8000)
{
   std::size_t sets = 1;
   return dum_test::waitFor(
      [&] {
         node.run([&] { sets = node.dum->dialogSetCount(); });
         return sets == 0;
      },
      ms);
}

// Our DUM calls a raw callee.
class CallerTest : public ::testing::Test
{
protected:
   HostileApp app{"caller"}; // outlives the node, whose thread calls it
   dum_test::DumNode node;
   RawSipPeer peer{PeerTransport::Udp};
   int peerPort = 0;
   std::string invite;
   std::string contact;

   void SetUp() override
   {
      node.dum->setInviteSessionHandler(&app);
      node.profile->setDefaultFrom(node.aor("alice"));
      node.profile->addSupportedMethod(UPDATE);
      node.profile->addSupportedMethod(INFO);
      node.profile->addSupportedMethod(MESSAGE);
      node.profile->addSupportedMethod(PRACK);
      node.start();
      ASSERT_TRUE(peer.listenOn(0));
      peerPort = peer.localPort();
      contact = "Contact: <sip:bob@127.0.0.1:" + std::to_string(peerPort) + ">\r\n";
   }

   void call(bool withOffer)
   {
      node.run([&] {
         const SdpContents offer = invite_test::sdpNamed("caller-offer");
         auto msg = node.dum->makeInviteSession(
            NameAddr(Data("<sip:bob@127.0.0.1:") + Data(peerPort) + ">"), SharedPtr<UserProfile>(),
            withOffer ? &offer : nullptr);
         node.dum->send(msg);
      });
      invite = waitForRequest(peer, "INVITE");
      ASSERT_FALSE(invite.empty());
   }

   // A request of the callee in the dialog with tag (no body).
   std::string fromCallee(const std::string& method, int cseq, const std::string& tag = "rawtag",
                          const std::string& cseqMethod = "")
   {
      const std::string target = sipHeader(invite, "Contact");
      return method + " " + target.substr(1, target.find('>') - 1) +
             " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peerPort) +
             ";branch=z9hG4bKcallee" + method + std::to_string(cseq) +
             ";rport\r\nMax-Forwards: 70\r\nFrom: " + sipHeader(invite, "To") + ";tag=" + tag +
             "\r\nTo: " + sipHeader(invite, "From") + "\r\nCall-ID: " + sipHeader(invite, "Call-ID") +
             "\r\nCSeq: " + std::to_string(cseq) + " " +
             (cseqMethod.empty() ? method : cseqMethod) + "\r\n" + contact +
             "Content-Length: 0\r\n\r\n";
   }

   void connect(const char* answer = "raw-answer")
   {
      ASSERT_TRUE(peer.send(
         withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "rawtag"), contact, answer)));
      ASSERT_FALSE(waitForRequest(peer, "ACK").empty());
      ASSERT_TRUE(dum_test::waitFor([&] {
         const auto items = app.events.items();
         return std::find(items.begin(), items.end(), "connected") != items.end();
      }));
   }

   void hangUp(const char* tag = "rawtag")
   {
      node.run([&] { app.current->end(); });
      const std::string bye = waitForRequest(peer, "BYE");
      ASSERT_FALSE(bye.empty());
      ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", tag)));
   }

   bool sawEvent(const std::string& e) const
   {
      const auto items = app.events.items();
      return std::find(items.begin(), items.end(), e) != items.end();
   }
};

// The callee's requests inside the early dialog: INFO and MESSAGE reach the
// application, the rest get the answer the RFCs give, none is left for the
// peer to retransmit.
TEST_F(CallerTest, EarlyDialogRequestsOfTheCalleeAreAnswered)
{
   call(true);
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 180, "Ringing", "rawtag"), contact,
                                           nullptr)));
   ASSERT_TRUE(app.events.waitForSize(2)); // newSession, provisional:180

   struct Row
   {
      const char* method;
      const char* status;
   };
   const Row rows[] = {
      {"INFO", "SIP/2.0 200"},
      {"MESSAGE", "SIP/2.0 200"},
      // Our INVITE is still in progress on this dialog (RFC 3261 14.2).
      {"INVITE", "SIP/2.0 491"},
      {"OPTIONS", "SIP/2.0 405"},
      // We sent no reliable provisional for it to acknowledge.
      {"PRACK", "SIP/2.0 481"},
   };
   int cseq = 1;
   for (const Row& row : rows)
   {
      ASSERT_TRUE(peer.send(fromCallee(row.method, cseq)));
      const std::string answer =
         responseFor(peer, std::to_string(cseq) + " " + row.method);
      EXPECT_EQ(firstLine(answer).substr(0, 11), row.status) << row.method << ": " << answer;
      ++cseq;
   }
   connect();
   hangUp();
   EXPECT_TRUE(noDialogSetLeft(node));
   EXPECT_TRUE(sawEvent("info"));
   EXPECT_TRUE(sawEvent("message"));
}

// The 2xx to our offerless INVITE carries the offer; the application ends
// the call or refuses the offer inside onOffer. The 2xx is ACKed first
// (RFC 3261 13.2.2.4), then the call ends with a BYE; nothing answers the
// 2xx as if it were a request.
TEST_F(CallerTest, EndOrRejectInsideTheOfferOfTheTwoHundred)
{
   const std::function<void(InviteSessionHandle)> actions[] = {
      [](InviteSessionHandle h) { h->end(); },
      [](InviteSessionHandle h) { h->reject(488); },
   };
   int round = 0;
   for (const auto& action : actions)
   {
      SCOPED_TRACE(round++);
      app.offerHook = action;
      call(false);
      ASSERT_TRUE(peer.send(
         withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "rawtag"), contact, "raw-offer")));
      std::string first;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (first.empty() && std::chrono::steady_clock::now() < end)
      {
         const std::string msg = peer.receive(std::chrono::milliseconds(200));
         if (msg.rfind("ACK ", 0) == 0 || msg.rfind("BYE ", 0) == 0 || msg.rfind("SIP/2.0", 0) == 0)
         {
            first = msg;
         }
      }
      ASSERT_EQ(first.substr(0, 4), "ACK ") << first;
      const std::string bye = waitForRequest(peer, "BYE");
      ASSERT_FALSE(bye.empty());
      ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
      EXPECT_TRUE(noDialogSetLeft(node));
   }
   const auto items = app.events.items();
   EXPECT_EQ(std::count(items.begin(), items.end(), "terminated:LocalBye"), 2);
}

// After our CANCEL another fork answers 2xx: that dialog is ACKed and taken
// down with a BYE in it, the application is not told it connected.
TEST_F(CallerTest, TwoHundredFromAnotherForkAfterCancel)
{
   call(true);
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 180, "Ringing", "forkA"), contact,
                                           nullptr)));
   ASSERT_TRUE(app.events.waitForSize(2));
   node.run([&] { app.current->end(); });
   const std::string cancel = waitForRequest(peer, "CANCEL");
   ASSERT_FALSE(cancel.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "forkA")));
   ASSERT_TRUE(peer.send(
      withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "forkB"), contact, "raw-answer")));
   const std::string ack = waitForRequest(peer, "ACK");
   ASSERT_FALSE(ack.empty());
   EXPECT_NE(sipHeader(ack, "To").find("tag=forkB"), std::string::npos);
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty());
   EXPECT_NE(sipHeader(bye, "To").find("tag=forkB"), std::string::npos);
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "forkB")));
   EXPECT_TRUE(noDialogSetLeft(node));
   EXPECT_FALSE(sawEvent("connected"));
}

// A reliable 180 brings the offer to our offerless INVITE and the
// application refuses it: its PRACK could only carry an answer, so the
// call is cancelled instead of leaving the 180 unacknowledged.
TEST_F(CallerTest, RejectOfTheOfferInAReliableProvisional)
{
   node.run([&] { node.profile->setUacReliableProvisionalMode(Profile::Supported); });
   // The hook is read on the DUM thread; set it there.
   node.run([&] { app.offerHook = [](InviteSessionHandle h) { h->reject(488); }; });
   call(false);
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 180, "Ringing", "rawtag"),
                                           contact + "Require: 100rel\r\nRSeq: 1\r\n", "raw-offer")));
   const std::string cancel = waitForRequest(peer, "CANCEL");
   ASSERT_FALSE(cancel.empty()) << "the refused offer left the call ringing";
   ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "rawtag")));
   ASSERT_TRUE(peer.send(sipResponseTo(invite, 487, "Request Terminated", "rawtag")));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalCancel"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// Once a reliable 183 answered our offer the callee offers in an UPDATE and
// the application hangs up inside onOffer: the UPDATE gets its final answer
// along with our CANCEL, not silence.
TEST_F(CallerTest, EndInsideTheOfferOfAnEarlyUpdate)
{
   node.run([&] { node.profile->setUacReliableProvisionalMode(Profile::Supported); });
   call(true);
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 183, "Session Progress", "rawtag"),
                                           contact + "Require: 100rel\r\nRSeq: 1\r\n", "raw-answer")));
   const std::string prack = waitForRequest(peer, "PRACK");
   ASSERT_FALSE(prack.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(prack, 200, "OK", "rawtag")));
   ASSERT_TRUE(app.events.waitForSize(3)); // newSession, provisional, earlyMedia
   // The hook is read on the DUM thread; set it there.
   node.run([&] { app.offerHook = [](InviteSessionHandle h) { h->end(); }; });
   ASSERT_TRUE(peer.send(withHeadersAndSdp(fromCallee("UPDATE", 1), "", "raw-update")));
   std::string answer;
   std::string cancel;
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
   while ((answer.empty() || cancel.empty()) && std::chrono::steady_clock::now() < end)
   {
      const std::string msg = peer.receive(std::chrono::milliseconds(100));
      if (msg.rfind("CANCEL ", 0) == 0)
      {
         cancel = msg;
      }
      else if (msg.rfind("SIP/2.0 ", 0) == 0 && sipHeader(msg, "CSeq") == "1 UPDATE")
      {
         answer = msg;
      }
   }
   EXPECT_GE(firstLine(answer).substr(0, 11), "SIP/2.0 400") << "the UPDATE got no answer";
   ASSERT_FALSE(cancel.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "rawtag")));
   ASSERT_TRUE(peer.send(sipResponseTo(invite, 487, "Request Terminated", "rawtag")));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalCancel"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// The callee sends BYE in the early dialog (RFC 3261 15 forbids it) and
// then either the INVITE's final answer or nothing: the BYE is answered,
// the application hears of one session ending once, and the dialog set
// goes in both cases.
TEST_F(CallerTest, ByeOfTheCalleeInTheEarlyDialog)
{
   for (const bool finalAnswer : {true, false})
   {
      SCOPED_TRACE(finalAnswer);
      const std::size_t before = app.events.size();
      call(true);
      ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 180, "Ringing", "rawtag"),
                                              contact, nullptr)));
      ASSERT_TRUE(app.events.waitForSize(before + 2));
      const int cseq = finalAnswer ? 1 : 2;
      ASSERT_TRUE(peer.send(fromCallee("BYE", cseq)));
      EXPECT_EQ(firstLine(responseFor(peer, std::to_string(cseq) + " BYE")).substr(0, 11),
                "SIP/2.0 200");
      if (finalAnswer)
      {
         const std::string cancel = requestWithin(peer, "CANCEL", 500);
         if (!cancel.empty())
         {
            ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "rawtag")));
         }
         ASSERT_TRUE(peer.send(sipResponseTo(invite, 487, "Request Terminated", "rawtag")));
      }
      EXPECT_TRUE(noDialogSetLeft(node));
      const auto items = app.events.items();
      const std::vector<std::string> tail(items.begin() + before, items.end());
      EXPECT_EQ(std::count(tail.begin(), tail.end(), "newSession"), 1)
         << ::testing::PrintToString(tail);
      EXPECT_EQ(std::count_if(tail.begin(), tail.end(),
                              [](const std::string& e) { return e.rfind("terminated:", 0) == 0; }),
                1)
         << ::testing::PrintToString(tail);
      EXPECT_EQ(std::count(tail.begin(), tail.end(), "terminated:RemoteBye"), 1);
   }
}

// Our CANCEL is answered but the INVITE never gets its final answer: the
// session still ends once the INVITE transaction gives up.
TEST_F(CallerTest, CancelAnsweredButTheInviteNever)
{
   call(true);
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 180, "Ringing", "rawtag"), contact,
                                           nullptr)));
   ASSERT_TRUE(app.events.waitForSize(2));
   node.run([&] { app.current->end(); });
   const std::string cancel = waitForRequest(peer, "CANCEL");
   ASSERT_FALSE(cancel.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "rawtag")));
   // The session the application knows is the one that ends, not a new
   // one made for the transaction's own 408.
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalCancel"); }, 10000))
      << ::testing::PrintToString(app.events.items());
   EXPECT_EQ(app.events.items(),
             (std::vector<std::string>{"newSession", "provisional:180", "terminated:LocalCancel"}));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// The application hangs up inside onProvisional of a 183 with early media:
// the CANCEL goes and the early media is not told.
TEST_F(CallerTest, EndInsideProvisional)
{
   app.endWhenRinging = true;
   call(true);
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 183, "Session Progress", "rawtag"),
                                           contact, "raw-early")));
   const std::string cancel = waitForRequest(peer, "CANCEL");
   ASSERT_FALSE(cancel.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "rawtag")));
   ASSERT_TRUE(peer.send(sipResponseTo(invite, 487, "Request Terminated", "rawtag")));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalCancel"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
   EXPECT_EQ(app.events.items(), (std::vector<std::string>{"newSession", "provisional:183",
                                                          "terminated:LocalCancel"}));
}

// The application hangs up inside onConnected: the BYE goes, and no
// callback that belongs to a live call (the answer of the 2xx) follows.
TEST_F(CallerTest, EndInsideConnected)
{
   app.endWhenConnected = true;
   call(true);
   ASSERT_TRUE(peer.send(
      withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "rawtag"), contact, "raw-answer")));
   ASSERT_FALSE(waitForRequest(peer, "ACK").empty());
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalBye"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
   EXPECT_EQ(app.events.items(),
             (std::vector<std::string>{"newSession", "connected", "terminated:LocalBye"}));
}

// A second fork answers 2xx after the call with the first one has ended
// and its dialog set is gone: that 2xx is still ACKed and its dialog ended
// with a BYE, so the fork does not ring on for the ACK it waits for.
TEST_F(CallerTest, TwoHundredOfAnotherForkAfterTheCallEnded)
{
   call(true);
   connect();
   hangUp();
   ASSERT_TRUE(noDialogSetLeft(node));
   ASSERT_TRUE(peer.send(
      withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "lateFork"), contact, "raw-late")));
   const std::string ack = waitForRequest(peer, "ACK");
   ASSERT_FALSE(ack.empty()) << "the late 2xx was not ACKed";
   EXPECT_NE(sipHeader(ack, "To").find("tag=lateFork"), std::string::npos);
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty());
   EXPECT_NE(sipHeader(bye, "To").find("tag=lateFork"), std::string::npos);
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "lateFork")));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// Our re-offer, by re-INVITE and by UPDATE, meets a 2xx without the answer
// RFC 3264 requires: the 2xx is ACKed as it must be, and the application
// is told the offer failed instead of waiting for an answer that never
// comes. The call itself stays up.
TEST_F(CallerTest, TwoHundredWithoutAnswerToOurReOffer)
{
   call(true);
   connect();
   node.run([&] { app.current->provideOffer(invite_test::sdpNamed("caller-reoffer")); });
   const std::string reinvite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(reinvite.empty());
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(reinvite, 200, "OK", "rawtag"), contact, nullptr)));
   ASSERT_FALSE(waitForRequest(peer, "ACK").empty());
   EXPECT_TRUE(dum_test::waitFor([&] { return sawEvent("offerRejected:200"); }))
      << ::testing::PrintToString(app.events.items());

   node.run([&] { app.current->updateOffer(invite_test::sdpNamed("caller-update")); });
   const std::string update = waitForRequest(peer, "UPDATE");
   ASSERT_FALSE(update.empty());
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(update, 200, "OK", "rawtag"), contact, nullptr)));
   EXPECT_TRUE(dum_test::waitFor([&] {
      const auto items = app.events.items();
      return std::count(items.begin(), items.end(), "offerRejected:200") == 2;
   })) << ::testing::PrintToString(app.events.items());
   node.run([&] {
      ASSERT_NE(app.current->getLocalSdp(), nullptr);
      EXPECT_EQ(invite_test::nameOf(*app.current->getLocalSdp()), "caller-offer");
   });
   hangUp();
   EXPECT_TRUE(noDialogSetLeft(node));
}

// A 2xx without Contact gives us no target for the ACK or BYE: the call
// is still ACKed, ends when the application hangs up, and leaves nothing.
TEST_F(CallerTest, TwoHundredWithoutContact)
{
   call(true);
   ASSERT_TRUE(peer.send(
      withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "rawtag"), "", "raw-answer")));
   ASSERT_FALSE(waitForRequest(peer, "ACK").empty());
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("connected"); }));
   node.run([&] { app.current->end(); });
   const std::string bye = waitForRequest(peer, "BYE");
   if (!bye.empty())
   {
      ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
   }
   EXPECT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalBye"); }, 8000))
      << ::testing::PrintToString(app.events.items());
   EXPECT_TRUE(noDialogSetLeft(node));
}

// A connected call meets an UPDATE whose SDP is garbage, a request with a
// CSeq below the last one, and an ACK that matches nothing: each gets its
// answer or is dropped, and the call goes on.
TEST_F(CallerTest, BadRequestsInTheConfirmedDialog)
{
   call(true);
   connect();
   const std::string garbage = "this is not a session description\r\n";
   for (const char* method : {"UPDATE", "INVITE"})
   {
      const int cseq = std::string(method) == "UPDATE" ? 10 : 11;
      std::string request = fromCallee(method, cseq);
      request.replace(request.find("Content-Length: 0\r\n"),
                      std::string("Content-Length: 0\r\n").size(),
                      "Content-Type: application/sdp\r\nContent-Length: " +
                         std::to_string(garbage.size()) + "\r\n");
      ASSERT_TRUE(peer.send(request + garbage));
      const std::string answer = responseFor(peer, std::to_string(cseq) + " " + method);
      EXPECT_EQ(firstLine(answer).substr(0, 11), "SIP/2.0 400") << method << ": " << answer;
   }

   ASSERT_TRUE(peer.send(fromCallee("INFO", 3)));
   EXPECT_EQ(firstLine(responseFor(peer, "3 INFO")).substr(0, 11), "SIP/2.0 500");
   ASSERT_TRUE(peer.send(fromCallee("ACK", 9)));
   EXPECT_TRUE(quietFor(peer, "BYE", 200));

   ASSERT_TRUE(peer.send(fromCallee("INFO", 12)));
   EXPECT_EQ(firstLine(responseFor(peer, "12 INFO")).substr(0, 11), "SIP/2.0 200");
   hangUp();
   EXPECT_TRUE(noDialogSetLeft(node));
}

// A peer silent after the call is up: our re-INVITE times out, the BYE that
// follows times out too, and the session and its dialog set still go.
TEST_F(CallerTest, SilentPeerAfterConnect)
{
   call(true);
   connect();
   node.run([&] { app.current->provideOffer(invite_test::sdpNamed("caller-reoffer")); });
   ASSERT_FALSE(waitForRequest(peer, "INVITE").empty());
   ASSERT_FALSE(requestWithin(peer, "BYE", 8000).empty()) << "no BYE after the re-INVITE timed out";
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalBye"); }, 8000));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// Our re-INVITE meets a provisional answer and then silence: no transaction
// timer runs any more, so after 64*T1 we cancel it; its 487 rejects the
// offer and the call stays up.
TEST_F(CallerTest, ProvisionalThenSilenceToOurReInvite)
{
   call(true);
   connect();
   node.run([&] { app.current->provideOffer(invite_test::sdpNamed("caller-reoffer")); });
   const std::string reinvite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(reinvite.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(reinvite, 180, "Ringing", "rawtag")));
   EXPECT_TRUE(requestWithin(peer, "CANCEL", 1500).empty()) << "cancelled too early";
   const std::string cancel = requestWithin(peer, "CANCEL", 8000);
   ASSERT_FALSE(cancel.empty()) << "the re-INVITE was never given up";
   EXPECT_EQ(sipHeader(cancel, "CSeq"), sipHeader(reinvite, "CSeq").substr(0, sipHeader(reinvite, "CSeq").find(' ')) + " CANCEL");
   ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "rawtag")));
   ASSERT_TRUE(peer.send(sipResponseTo(reinvite, 487, "Request Terminated", "rawtag")));
   EXPECT_TRUE(dum_test::waitFor([&] { return sawEvent("offerRejected:487"); }))
      << ::testing::PrintToString(app.events.items());
   node.run([&] { EXPECT_TRUE(app.current.isValid() && app.current->isConnected()); });
   hangUp();
   EXPECT_TRUE(noDialogSetLeft(node));
}

// Our re-INVITE is out when the peer's requests cross it: a re-INVITE with
// Session-Expires meets 491 (glare); a BYE ends the call, and the 2xx to our
// re-INVITE arriving after it needs no more than the ACK it gets, if any.
TEST_F(CallerTest, RequestsCrossingOurReInvite)
{
   node.profile->addSupportedOptionTag(Token("timer"));
   call(true);
   connect();
   node.run([&] { app.current->provideOffer(invite_test::sdpNamed("caller-reoffer")); });
   const std::string reinvite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(reinvite.empty());

   std::string theirs = fromCallee("INVITE", 20);
   theirs.replace(theirs.find("Content-Length: 0\r\n"), 0,
                  "Session-Expires: 1800\r\nSupported: timer\r\n");
   ASSERT_TRUE(peer.send(withHeadersAndSdp(theirs, "", "raw-reoffer")));
   EXPECT_EQ(firstLine(responseFor(peer, "20 INVITE")).substr(0, 11), "SIP/2.0 491");

   ASSERT_TRUE(peer.send(fromCallee("BYE", 21)));
   EXPECT_EQ(firstLine(responseFor(peer, "21 BYE")).substr(0, 11), "SIP/2.0 200");
   ASSERT_TRUE(peer.send(sipResponseTo(reinvite, 487, "Request Terminated", "rawtag")));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:RemoteBye"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// We hang up while our re-INVITE waits; its 2xx comes after our BYE (and
// again, retransmitted): each is ACKed, the BYE's answer ends the call.
TEST_F(CallerTest, TwoHundredToOurReInviteAfterOurBye)
{
   call(true);
   connect();
   node.run([&] { app.current->provideOffer(invite_test::sdpNamed("caller-reoffer")); });
   const std::string reinvite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(reinvite.empty());
   node.run([&] { app.current->end(); });
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty());
   const std::string ok =
      withHeadersAndSdp(sipResponseTo(reinvite, 200, "OK", "rawtag"), contact, "raw-reanswer");
   for (int i = 0; i < 2; ++i)
   {
      ASSERT_TRUE(peer.send(ok));
      const std::string ack = waitForRequest(peer, "ACK");
      ASSERT_FALSE(ack.empty()) << "2xx " << i << " not ACKed";
      EXPECT_EQ(sipHeader(ack, "CSeq"), sipHeader(reinvite, "CSeq").substr(0, sipHeader(reinvite, "CSeq").find(' ')) + " ACK");
   }
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalBye"); }));
   EXPECT_FALSE(sawEvent("answer:raw-reanswer"));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// A raw caller calls our DUM.
class CalleeTest : public ::testing::Test
{
protected:
   HostileApp app{"callee"};
   dum_test::DumNode node;
   RawSipPeer peer{PeerTransport::Udp};
   int peerPort = 0;

   void SetUp() override
   {
      node.dum->setInviteSessionHandler(&app);
      node.profile->addSupportedMethod(UPDATE);
      node.start();
      ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(node.port)));
      peerPort = peer.localPort();
   }

   std::string request(const std::string& method, const std::string& branch, const std::string& toTag,
                       int cseq)
   {
      std::string to = "<sip:bob@127.0.0.1:" + std::to_string(node.port) + ">";
      if (!toTag.empty())
      {
         to += ";tag=" + toTag;
      }
      return method + " sip:bob@127.0.0.1:" + std::to_string(node.port) + " SIP/2.0\r\n" +
             "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peerPort) + ";branch=z9hG4bK" + branch +
             ";rport\r\nMax-Forwards: 70\r\nFrom: <sip:raw@127.0.0.1:" + std::to_string(peerPort) +
             ">;tag=rawtag\r\nTo: " + to + "\r\nCall-ID: hostile-call\r\nCSeq: " +
             std::to_string(cseq) + " " + method + "\r\nContact: <sip:raw@127.0.0.1:" +
             std::to_string(peerPort) + ">\r\nContent-Length: 0\r\n\r\n";
   }

   bool sawEvent(const std::string& e) const
   {
      const auto items = app.events.items();
      return std::find(items.begin(), items.end(), e) != items.end();
   }

   static std::string toTagOf(const std::string& msg)
   {
      const std::string to = sipHeader(msg, "To");
      const auto at = to.find("tag=");
      return at == std::string::npos ? std::string()
                                     : to.substr(at + 4, to.find(';', at + 4) - at - 4);
   }
};

// INVITEs inside the early dialog we made with our 180, while the first
// INVITE waits for our answer: a higher CSeq gets 500 with Retry-After
// (RFC 3261 14.2), a lower one 500 too; neither is left unanswered.
TEST_F(CalleeTest, SecondInviteInTheEarlyDialog)
{
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "first", "", 5), "", "raw-offer")));
   ASSERT_TRUE(app.events.waitForSize(2)); // newSession, offer
   node.run([&] { app.lastServer->provisional(180); });
   const std::string ringing = responseFor(peer, "5 INVITE", false);
   ASSERT_EQ(firstLine(ringing), "SIP/2.0 180 Ringing");
   const std::string tag = toTagOf(ringing);

   struct Row
   {
      int cseq;
      bool retryAfter;
   };
   const Row rows[] = {{6, true}, {3, false}};
   for (const Row& row : rows)
   {
      SCOPED_TRACE(row.cseq);
      ASSERT_TRUE(peer.send(withHeadersAndSdp(
         request("INVITE", "again" + std::to_string(row.cseq), tag, row.cseq), "", "raw-offer2")));
      const std::string answer = responseFor(peer, std::to_string(row.cseq) + " INVITE");
      EXPECT_EQ(firstLine(answer).substr(0, 11), "SIP/2.0 500") << answer;
      if (row.retryAfter)
      {
         EXPECT_FALSE(sipHeader(answer, "Retry-After").empty()) << answer;
      }
      std::string ack = request("ACK", "again" + std::to_string(row.cseq), tag, row.cseq);
      ASSERT_TRUE(peer.send(ack));
   }
   node.run([&] { app.lastServer->end(); });
   const std::string refused = responseFor(peer, "5 INVITE");
   EXPECT_EQ(firstLine(refused).substr(0, 11), "SIP/2.0 480");
   ASSERT_TRUE(peer.send(request("ACK", "first", tag, 5)));
   EXPECT_TRUE(noDialogSetLeft(node));
   EXPECT_EQ(app.events.items().back(), "terminated:Rejected");
}

// An INVITE whose SDP does not parse is refused with 400 before the
// application hears of it.
TEST_F(CalleeTest, UnreadableSdpInTheInvite)
{
   const std::string garbage = "this is not a session description\r\n";
   std::string invite = request("INVITE", "garbage", "", 1);
   invite.replace(invite.find("Content-Length: 0\r\n"), std::string("Content-Length: 0\r\n").size(),
                  "Content-Type: application/sdp\r\nContent-Length: " +
                     std::to_string(garbage.size()) + "\r\n");
   ASSERT_TRUE(peer.send(invite + garbage));
   const std::string answer = responseFor(peer, "1 INVITE");
   EXPECT_EQ(firstLine(answer).substr(0, 11), "SIP/2.0 400") << answer;
   ASSERT_TRUE(peer.send(request("ACK", "garbage", toTagOf(answer), 1)));
   EXPECT_TRUE(noDialogSetLeft(node));
   EXPECT_TRUE(app.events.items().empty());
}

// The application hangs up inside onConnected of the ACK: the BYE goes and
// onConnectedConfirmed is not told for a call already ending.
TEST_F(CalleeTest, EndInsideConnected)
{
   app.endWhenConnected = true;
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "endconn", "", 1), "", "raw-offer")));
   ASSERT_TRUE(app.events.waitForSize(2));
   node.run([&] { app.lastServer->accept(); });
   const std::string ok = responseFor(peer, "1 INVITE");
   ASSERT_EQ(firstLine(ok), "SIP/2.0 200 OK");
   ASSERT_TRUE(peer.send(request("ACK", "endconnack", toTagOf(ok), 1)));
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", toTagOf(ok))));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:LocalBye"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
   EXPECT_FALSE(sawEvent("confirmed"));
}

// A second re-INVITE while the application still answers the first gets
// 500 with Retry-After (RFC 3261 14.2); the first is answered as usual.
TEST_F(CalleeTest, SecondReInviteWhileTheFirstWaits)
{
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "re1", "", 1), "", "raw-offer")));
   ASSERT_TRUE(app.events.waitForSize(2));
   node.run([&] { app.lastServer->accept(); });
   const std::string ok = responseFor(peer, "1 INVITE");
   ASSERT_EQ(firstLine(ok), "SIP/2.0 200 OK");
   const std::string tag = toTagOf(ok);
   ASSERT_TRUE(peer.send(request("ACK", "re1ack", tag, 1)));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("confirmed"); }));

   InviteSessionHandle held;
   // The hook is read on the DUM thread; set it there.
   node.run([&] { app.offerHook = [&](InviteSessionHandle h) { held = h; }; });
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "re2", tag, 2), "", "raw-reoffer")));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("offer:raw-reoffer"); }));
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "re3", tag, 3), "", "raw-reoffer2")));
   const std::string refused = responseFor(peer, "3 INVITE");
   EXPECT_EQ(firstLine(refused).substr(0, 11), "SIP/2.0 500") << refused;
   EXPECT_FALSE(sipHeader(refused, "Retry-After").empty()) << refused;
   node.run([&] { held->provideAnswer(invite_test::sdpNamed("callee-reanswer")); });
   const std::string reOk = responseFor(peer, "2 INVITE");
   EXPECT_EQ(firstLine(reOk), "SIP/2.0 200 OK");
   ASSERT_TRUE(peer.send(request("ACK", "re2ack", tag, 2)));
   ASSERT_TRUE(peer.send(request("BYE", "re4", tag, 4)));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:RemoteBye"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// The same INVITE arrives again on another branch (a proxy forking to two
// of our contacts): the copy gets 482 (RFC 3261 8.2.2.2) instead of
// silence, the first goes on as usual.
TEST_F(CalleeTest, MergedInviteIsRefused)
{
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "pathA", "", 1), "", "raw-offer")));
   ASSERT_TRUE(app.events.waitForSize(2));
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "pathB", "", 1), "", "raw-offer")));
   std::string merged;
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
   while (merged.empty() && std::chrono::steady_clock::now() < end)
   {
      const std::string msg = peer.receive(std::chrono::milliseconds(100));
      if (msg.rfind("SIP/2.0 ", 0) == 0 && msg.rfind("SIP/2.0 1", 0) != 0)
      {
         merged = msg;
      }
   }
   EXPECT_EQ(firstLine(merged).substr(0, 11), "SIP/2.0 482") << merged;
   EXPECT_NE(sipHeader(merged, "Via").find("pathB"), std::string::npos) << merged;
   ASSERT_TRUE(peer.send(request("ACK", "pathB", toTagOf(merged), 1)));
   node.run([&] { app.lastServer->accept(); });
   const std::string ok = responseFor(peer, "1 INVITE");
   ASSERT_EQ(firstLine(ok), "SIP/2.0 200 OK");
   EXPECT_NE(sipHeader(ok, "Via").find("pathA"), std::string::npos);
   const std::string tag = toTagOf(ok);
   ASSERT_TRUE(peer.send(request("ACK", "pathAack", tag, 1)));
   ASSERT_TRUE(peer.send(request("BYE", "pathAbye", tag, 2)));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:RemoteBye"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// An ACK whose CSeq is not our 2xx's confirms nothing: the 2xx goes on
// being retransmitted until the right ACK comes.
TEST_F(CalleeTest, AckWithWrongCSeqConfirmsNothing)
{
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "wrongack", "", 4), "", "raw-offer")));
   ASSERT_TRUE(app.events.waitForSize(2));
   node.run([&] { app.lastServer->accept(); });
   const std::string ok = responseFor(peer, "4 INVITE");
   ASSERT_EQ(firstLine(ok), "SIP/2.0 200 OK");
   const std::string tag = toTagOf(ok);
   ASSERT_TRUE(peer.send(request("ACK", "wrongack1", tag, 3)));
   ASSERT_TRUE(peer.send(request("ACK", "wrongack2", tag, 5)));
   EXPECT_EQ(firstLine(responseFor(peer, "4 INVITE")), "SIP/2.0 200 OK") << "2xx no longer retransmitted";
   EXPECT_FALSE(sawEvent("connected"));
   ASSERT_TRUE(peer.send(request("ACK", "wrongack3", tag, 4)));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("confirmed"); }));
   ASSERT_TRUE(peer.send(request("BYE", "wrongackbye", tag, 6)));
   ASSERT_TRUE(dum_test::waitFor([&] { return sawEvent("terminated:RemoteBye"); }));
   EXPECT_TRUE(noDialogSetLeft(node));
}

// The caller never ACKs our 2xx, then never answers the BYE that follows:
// the session still ends and takes its dialog set with it.
TEST_F(CalleeTest, NoAckThenNoAnswerToOurBye)
{
   ASSERT_TRUE(peer.send(withHeadersAndSdp(request("INVITE", "silent", "", 1), "", "raw-offer")));
   ASSERT_TRUE(app.events.waitForSize(2));
   node.run([&] { app.lastServer->accept(); });
   ASSERT_EQ(firstLine(responseFor(peer, "1 INVITE")), "SIP/2.0 200 OK");
   ASSERT_FALSE(requestWithin(peer, "BYE", 8000).empty()) << "no BYE after the ACK failed to come";
   ASSERT_TRUE(dum_test::waitFor(
      [&] {
         const auto items = app.events.items();
         return !items.empty() && items.back().rfind("terminated:", 0) == 0;
      },
      10000));
   EXPECT_TRUE(noDialogSetLeft(node));
}

} // namespace
