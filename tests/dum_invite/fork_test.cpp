// Our INVITE forked: two early dialogs (180s with two To tags), then a 2xx
// from one. The early fork that never answered is dropped at once
// (onForkDestroyed); a late 2xx from it is ACKed and ended with a BYE.

#include <gtest/gtest.h>

#include <string>

#include "call_app.h"
#include "dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "raw_wait.h"
#include "tests/support/FreePort.h"
#include "tests/support/RawSipPeer.h"

using namespace resip;
using invite_test::answerWithContact;
using invite_test::CallApp;
using invite_test::waitForRequest;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;

namespace
{

TEST(Forks, EarlyForkDroppedAfterTheOtherAnswersAndItsLate2xxIsTakenDown)
{
   CallApp app("caller"); // outlives the node, whose thread calls it
   dum_test::DumNode caller;
   caller.dum->setInviteSessionHandler(&app);
   caller.profile->setDefaultFrom(caller.aor("alice"));
   caller.start();

   RawSipPeer peer(PeerTransport::Udp);
   const std::uint16_t port = tovrin::test::freeLoopbackPort();
   ASSERT_TRUE(peer.listenOn(port));
   caller.run([&] {
      const SdpContents offer = invite_test::sdpNamed("caller-offer");
      NameAddr target(Data("<sip:bob@127.0.0.1:") + Data(int(port)) + ">");
      caller.dum->send(caller.dum->makeInviteSession(target, SharedPtr<UserProfile>(), &offer));
   });
   const std::string invite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(invite.empty());
   ASSERT_TRUE(peer.send(answerWithContact(invite, 180, "Ringing", "forkA", port)));
   ASSERT_TRUE(peer.send(answerWithContact(invite, 180, "Ringing", "forkB", port)));
   ASSERT_TRUE(app.events.waitForSize(4));
   ASSERT_TRUE(peer.send(answerWithContact(invite, 200, "OK", "forkA", port)));
   const std::string ackA = waitForRequest(peer, "ACK");
   ASSERT_FALSE(ackA.empty());
   EXPECT_NE(sipHeader(ackA, "To").find("forkA"), std::string::npos);
   ASSERT_TRUE(app.events.waitForSize(6));

   // The other fork answers late.
   ASSERT_TRUE(peer.send(answerWithContact(invite, 200, "OK", "forkB", port)));
   const std::string ackB = waitForRequest(peer, "ACK");
   ASSERT_FALSE(ackB.empty());
   EXPECT_NE(sipHeader(ackB, "To").find("forkB"), std::string::npos);
   const std::string byeB = waitForRequest(peer, "BYE");
   ASSERT_FALSE(byeB.empty());
   EXPECT_NE(sipHeader(byeB, "To").find("forkB"), std::string::npos);
   ASSERT_TRUE(peer.send(sipResponseTo(byeB, 200, "OK", "forkB")));

   // The call on fork A is still up; the caller ends it.
   caller.run([&] {
      ASSERT_TRUE(app.sessions.front().isValid());
      EXPECT_TRUE(app.sessions.front()->isConnected());
      app.sessions.front()->end();
   });
   const std::string byeA = waitForRequest(peer, "BYE");
   ASSERT_FALSE(byeA.empty());
   EXPECT_NE(sipHeader(byeA, "To").find("forkA"), std::string::npos);
   ASSERT_TRUE(peer.send(sipResponseTo(byeA, 200, "OK", "forkA")));

   ASSERT_EQ(invite_test::settledDialogSetCount(caller), 0u);
   EXPECT_TRUE(invite_test::noneValid(caller, app.sessions));
   // The late fork B shows as a session of its own that connects and ends.
   EXPECT_EQ(app.events.items(),
             (std::vector<std::string>{"newSession", "provisional:180", "newSession",
                                       "provisional:180", "connected", "forkDestroyed",
                                       "newSession", "connected", "terminated:LocalBye",
                                       "terminated:LocalBye"}));
}

} // namespace
