// Our CANCEL and the callee's 2xx cross on the wire: the 2xx still gets its
// ACK, and the call it made is taken down with a BYE. A raw socket plays
// the callee so the race is not left to chance.

#include <gtest/gtest.h>

#include <string>

#include "call_app.h"
#include "dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "tests/support/FreePort.h"
#include "raw_wait.h"
#include "tests/support/RawSipPeer.h"

using namespace resip;
using invite_test::CallApp;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;

namespace
{

using invite_test::waitForRequest;

TEST(CancelRace, TwoHundredAfterOurCancelIsAckedThenEndedWithBye)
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
   ASSERT_TRUE(peer.send(sipResponseTo(invite, 180, "Ringing", "racer")));
   ASSERT_TRUE(app.events.waitForSize(2)); // newSession, provisional:180
   caller.run([&] { app.current->end(); });
   const std::string cancel = waitForRequest(peer, "CANCEL");
   ASSERT_FALSE(cancel.empty());
   // The 200 for the INVITE went out before the CANCEL arrived.
   ASSERT_TRUE(peer.send(invite_test::answerWithContact(invite, 200, "OK", "racer", port)));
   ASSERT_TRUE(peer.send(sipResponseTo(cancel, 481, "Call/Transaction Does Not Exist", "racer")));

   const std::string ack = waitForRequest(peer, "ACK");
   ASSERT_FALSE(ack.empty()) << "the 2xx was not ACKed";
   EXPECT_NE(sipHeader(ack, "To").find("racer"), std::string::npos);
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty()) << "the call the 2xx made was left up";
   EXPECT_NE(sipHeader(bye, "To").find("racer"), std::string::npos);
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "racer")));

   ASSERT_TRUE(app.events.waitForSize(3));
   EXPECT_EQ(app.events.items(),
             (std::vector<std::string>{"newSession", "provisional:180", "terminated:LocalBye"}));
   ASSERT_EQ(invite_test::settledDialogSetCount(caller), 0u);
   EXPECT_TRUE(invite_test::noneValid(caller, app.sessions));
}

} // namespace
