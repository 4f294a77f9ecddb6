#pragma once
// A call between a raw caller (a bare socket, so nothing of our stack
// stands in for the peer) and a DUM, bob, whose test application is App
// (a TransferApp): bob's profile takes INFO, MESSAGE, REFER and NOTIFY,
// connect() sets the call up, request() writes the raw side's requests in
// it, and hangUp() ends it and checks bob is left with nothing.
//
// Threads: the test's thread; bob's DUM runs on its own thread and is
// touched only through bob.run().

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "transfer_app.h"
#include "tests/dum_invite/dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawInbox.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"
#include "sipstack/stack/Mime.h"
#include "sipstack/stack/SipFrag.h"

namespace transfer_test
{

template <class App>
class RawCallerFixture : public ::testing::Test
{
protected:
   explicit RawCallerFixture(std::string callIdOfTheCall) : app(makeApp()), callId(std::move(callIdOfTheCall)) {}

   void SetUp() override
   {
      using namespace resip;
      app.dum = bob.dum.get();
      bob.dum->setInviteSessionHandler(&app);
      bob.dum->addClientSubscriptionHandler("refer", &app);
      for (MethodTypes m : {INFO, MESSAGE, REFER, NOTIFY})
      {
         bob.profile->addSupportedMethod(m);
      }
      bob.profile->addSupportedMimeType(INFO, Mime("application", "dtmf-relay"));
      bob.profile->addSupportedMimeType(NOTIFY, SipFrag::getStaticType());
      bob.profile->addSupportedMimeType(NOTIFY, Mime("text", "plain"));
      bob.profile->setDefaultFrom(bob.aor("bob"));
   }

   // The raw side calls bob, bob answers, the raw side ACKs.
   void connect()
   {
      using tovrin::test::firstLine;
      using tovrin::test::sipHeader;
      bob.start();
      ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(bob.port)));
      rawPort = peer.localPort();
      ASSERT_TRUE(peer.send(request("INVITE", "inv", 1, false)));
      ASSERT_TRUE(app.events.waitForSize(2)); // newSession, offerRequired
      bob.run([&] { app.lastServer->accept(); });
      const std::string ok = next([](const std::string& m) {
         return firstLine(m) == "SIP/2.0 200 OK" && sipHeader(m, "CSeq") == "1 INVITE";
      });
      ASSERT_FALSE(ok.empty());
      bobTag = tovrin::test::toTagOf(ok);
      ASSERT_TRUE(peer.send(request("ACK", "ack", 1, true)));
      ASSERT_TRUE(dum_test::waitFor([&] { return has("confirmed"); }));
   }

   // A request of the raw side in (inDialog) or starting the call.
   std::string request(const std::string& method, const std::string& branch, int cseq,
                       bool inDialog, const std::string& extra = "",
                       const std::string& body = "", const std::string& type = "")
   {
      return tovrin::test::rawRequest({bob.port, rawPort, callId}, method, branch,
                                      inDialog ? bobTag : "", cseq, extra, body, type);
   }

   // What the raw side received, in the order the test asks for it.
   std::string next(const std::function<bool(const std::string&)>& pred, int ms = 3000)
   {
      return inbox.next(pred, ms);
   }
   std::string answerTo(int cseq, const std::string& method, int ms = 3000)
   {
      return inbox.answerTo(cseq, method, ms);
   }
   std::string requestOf(const std::string& method, int ms = 3000, int after = 0)
   {
      return inbox.requestOf(method, ms, after);
   }

   bool has(const std::string& event) const { return app.has(event); }
   int count(const std::string& prefix) const { return app.count(prefix); }

   // The raw side ends the call; bob's DUM must then be empty.
   void hangUp(int cseq)
   {
      ASSERT_TRUE(peer.send(request("BYE", "bye", cseq, true)));
      ASSERT_EQ(tovrin::test::codeOf(answerTo(cseq, "BYE")), 200);
      expectClean();
   }

   void expectClean()
   {
      EXPECT_EQ(invite_test::settledDialogSetCount(bob), 0u);
      EXPECT_TRUE(invite_test::noneValid(bob, app.sessions));
      EXPECT_TRUE(invite_test::noneValid(bob, app.serverSubs));
      EXPECT_TRUE(invite_test::noneValid(bob, app.clientSubs));
   }

   App app; // outlives the node, whose thread calls it
   dum_test::DumNode bob;
   tovrin::test::RawSipPeer peer{tovrin::test::PeerTransport::Udp};
   int rawPort = 0;
   std::string bobTag;
   tovrin::test::RawInbox inbox{peer};

private:
   static App makeApp()
   {
      if constexpr (std::is_constructible_v<App, const char*>)
      {
         return App("bob");
      }
      else
      {
         return App();
      }
   }

   std::string callId;
};

} // namespace transfer_test
