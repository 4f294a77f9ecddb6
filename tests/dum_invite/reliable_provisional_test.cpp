// Reliable provisional answers to our INVITE: a raw socket plays the
// callee and sends 180s with Require: 100rel and RSeq, so the PRACKs (and
// their absence) are seen on the wire as they are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_app.h"
#include "dialog_sets.h"
#include "raw_wait.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogSetId.h"

using namespace resip;
using invite_test::CallApp;
using invite_test::quietFor;
using invite_test::waitForRequest;
using invite_test::withHeadersAndSdp;
using tovrin::test::contactLine;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;

namespace
{

// One scripted 180 of the raw callee. The test sends a case's entries in order and settles each
// one, by its PRACK or by silence, before the next goes out. The field with a default stands last,
// so entries that need Require can leave it out.
struct Provisional
{
   // Kept as text and put on the wire unchanged, so a case can send values that are no usable
   // number, such as "soon" or 4294967296, one more than 32 bits hold.
   const char* rseq;   // the RSeq value; nullptr: no RSeq header
   const char* sdp;    // the SDP's name, or none
   // True needs a non-null rseq, because the expected RAck is built from it.
   bool prack;         // whether a PRACK must answer it
   const char* answer; // the SDP the PRACK carries, or none
   bool require = true; // whether it says Require: 100rel
};

struct Case
{
   const char* name;
   Profile::ReliableProvisionalMode mode;
   bool offerInInvite;
   std::vector<Provisional> provisionals;
   const char* okSdp; // SDP in the 200
   // The whole expected list in order. The termination has to be the last entry: the test waits
   // for all but one of them before it hangs up.
   std::vector<std::string> events;
};

// Lets GoogleTest print a failing case by its name. It has to stay in the namespace of Case to be
// found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// An SDP in a 180 is told as earlyMedia and the same SDP in the 200 adds no event; if only the 200
// has one, it is told as an answer after connected. In the gap case four 180s go out (5, 7, 6, 7)
// but only three are told, as the first 7 leaves neither a PRACK nor an event.
const Case kCases[] = {
   // The retransmitted 180 is neither acknowledged again nor told again;
   // the 200 repeats the answer, which is not told again either.
   {"AnswerInReliable180",
    Profile::Supported,
    true,
    {{"1", "raw-answer", true, nullptr}, {"1", "raw-answer", false, nullptr}},
    "raw-answer",
    {"newSession", "provisional:180", "earlyMedia:raw-answer", "connected", "terminated:LocalBye"}},
   {"OfferInReliable180AnswerInPrack",
    Profile::Supported,
    false,
    {{"7", "raw-offer", true, "caller-answer"}},
    nullptr,
    {"newSession", "provisional:180", "offer:raw-offer", "connected", "terminated:LocalBye"}},
   // RSeq 7 skips 6: dropped until 6 came (the peer sends 7 again after).
   {"GapInRSeqIsDropped",
    Profile::Supported,
    true,
    {{"5", nullptr, true, nullptr}, {"7", nullptr, false, nullptr}, {"6", nullptr, true, nullptr},
     {"7", "raw-answer", true, nullptr}},
    "raw-answer",
    {"newSession", "provisional:180", "provisional:180", "provisional:180",
     "earlyMedia:raw-answer", "connected", "terminated:LocalBye"}},
   // We never offered 100rel: the 180 is an ordinary one.
   {"ModeNeverSendsNoPrack",
    Profile::Never,
    true,
    {{"1", "raw-answer", false, nullptr}},
    "raw-answer",
    {"newSession", "provisional:180", "earlyMedia:raw-answer", "connected", "terminated:LocalBye"}},
   {"UnusableRSeqIsTakenAsUnreliable",
    Profile::Supported,
    true,
    {{"soon", nullptr, false, nullptr}, {nullptr, nullptr, false, nullptr},
     {"0", nullptr, false, nullptr}, {"4294967296", nullptr, false, nullptr}},
    "raw-answer",
    {"newSession", "provisional:180", "provisional:180", "provisional:180", "provisional:180",
     "connected", "answer:raw-answer", "terminated:LocalBye"}},
   // An RSeq without Require: 100rel asks for nothing.
   {"RSeqWithoutRequireIsUnreliable",
    Profile::Supported,
    true,
    {{"1", nullptr, false, nullptr, false}, {"2", nullptr, false, nullptr, false}},
    "raw-answer",
    {"newSession", "provisional:180", "provisional:180", "connected", "answer:raw-answer",
     "terminated:LocalBye"}},
};

class ReliableProvisionalTest : public ::testing::TestWithParam<Case>
{
};

// Plays one case through: INVITE, the scripted 180s, the 200 with its ACK, then our BYE. Each wait
// skips messages of other kinds, so a retransmitted INVITE does not disturb the script.
TEST_P(ReliableProvisionalTest, AcknowledgesEachNewOneOnce)
{
   const Case& c = GetParam();
   CallApp app("caller"); // outlives the node, whose thread calls it
   dum_test::DumNode caller;
   caller.dum->setInviteSessionHandler(&app);
   caller.profile->setDefaultFrom(caller.aor("alice"));
   // Done in every case, Never included, so that the mode alone decides whether the INVITE offers
   // 100rel.
   caller.profile->addSupportedMethod(PRACK);
   caller.profile->setUacReliableProvisionalMode(c.mode);
   caller.start();

   RawSipPeer peer(PeerTransport::Udp);
   // Port 0 lets the system choose. The peer must listen before the INVITE is made, since the
   // target address contains its port.
   ASSERT_TRUE(peer.listenOn(0));
   const int peerPort = peer.localPort();
   AppDialogSetHandle set;
   caller.run([&] {
      const SdpContents offer = invite_test::sdpNamed("caller-offer");
      // A null offer sends the INVITE without SDP, which leaves the offer to the callee's reliable
      // 180.
      auto invite = caller.dum->makeInviteSession(
         NameAddr(Data("<sip:bob@127.0.0.1:") + Data(peerPort) + ">"), SharedPtr<UserProfile>(),
         c.offerInInvite ? &offer : nullptr);
      // Taken before the send, while the set is sure to be there; the end of the test checks that
      // this handle has gone invalid with it.
      set = caller.dum->findDialogSet(DialogSetId(*invite))->getAppDialogSet()->getHandle();
      caller.dum->send(invite);
   });
   const std::string invite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(invite.empty());
   EXPECT_EQ(sipHeader(invite, "Supported").find("100rel") != std::string::npos,
             c.mode != Profile::Never)
      << sipHeader(invite, "Supported");
   // RAck repeats this value after the RSeq: with RSeq 5 and a CSeq of "1 INVITE" the PRACK must
   // say "5 1 INVITE".
   const std::string cseq = sipHeader(invite, "CSeq");
   // Requests inside the dialog go to the Contact of the callee, so PRACK, ACK and BYE reach this
   // socket only if the answers carry it.
   const std::string contact = contactLine("bob", peerPort);

   for (const Provisional& p : c.provisionals)
   {
      std::string headers = contact + (p.require ? "Require: 100rel\r\n" : "");
      if (p.rseq != nullptr)
      {
         headers += std::string("RSeq: ") + p.rseq + "\r\n";
      }
      // The same To tag in each answer keeps them all in one early dialog; a new tag would look
      // like another fork.
      ASSERT_TRUE(peer.send(
         withHeadersAndSdp(sipResponseTo(invite, 180, "Ringing", "rawtag"), headers, p.sdp)));
      if (!p.prack)
      {
         // A passing check takes the full 300 ms. The message tests rseq because streaming a null
         // char pointer is undefined.
         EXPECT_TRUE(quietFor(peer, "PRACK", 300)) << "PRACK for RSeq " << (p.rseq ? p.rseq : "none");
         continue;
      }
      const std::string prack = waitForRequest(peer, "PRACK");
      ASSERT_FALSE(prack.empty()) << "no PRACK for RSeq " << p.rseq;
      EXPECT_EQ(sipHeader(prack, "RAck"), std::string(p.rseq) + " " + cseq);
      EXPECT_NE(sipHeader(prack, "To").find("tag=rawtag"), std::string::npos);
      if (p.answer != nullptr)
      {
         EXPECT_NE(prack.find(std::string("s=") + p.answer), std::string::npos) << prack;
      }
      else
      {
         // Without an offer in the 180 there is nothing to answer, so the PRACK must have no body.
         EXPECT_EQ(sipHeader(prack, "Content-Length"), "0");
      }
      // Over UDP an unanswered PRACK is retransmitted, and the next round could take the repeat
      // for the PRACK it waits for.
      ASSERT_TRUE(peer.send(sipResponseTo(prack, 200, "OK", "rawtag")));
   }

   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "rawtag"), contact, c.okSdp)));
   const std::string ack = waitForRequest(peer, "ACK");
   ASSERT_FALSE(ack.empty());
   // The answer went in the PRACK; the ACK carries none.
   EXPECT_EQ(sipHeader(ack, "Content-Length"), "0");
   // Everything but the termination must be in before we hang up. With five expected events this
   // waits for four, the last of them connected.
   ASSERT_TRUE(app.events.waitForSize(c.events.size() - 1));
   caller.run([&] { app.current->end(); });
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
   ASSERT_TRUE(app.events.waitForSize(c.events.size()));

   // The dialog set may outlive the last event for a moment, so the handles are checked only once
   // the count has dropped to zero.
   ASSERT_EQ(invite_test::settledDialogSetCount(caller), 0u);
   EXPECT_TRUE(invite_test::noneValid(caller, app.sessions));
   caller.run([&] { EXPECT_FALSE(set.isValid()); });
   // Compared whole and after the teardown, so a surplus or late event fails the case too.
   EXPECT_EQ(app.events.items(), c.events);
}

// The case name becomes the end of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Prack, ReliableProvisionalTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A request of the raw callee inside the early dialog of invite.
std::string fromCallee(const std::string& invite, const std::string& method, int cseq, int peerPort)
{
   return method + " " + sipHeader(invite, "Contact").substr(1, sipHeader(invite, "Contact").find('>') - 1) +
          " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peerPort) + ";branch=z9hG4bKup" +
          std::to_string(cseq) + ";rport\r\nMax-Forwards: 70\r\nFrom: " + sipHeader(invite, "To") +
          ";tag=rawtag\r\nTo: " + sipHeader(invite, "From") + "\r\nCall-ID: " +
          sipHeader(invite, "Call-ID") + "\r\nCSeq: " + std::to_string(cseq) + " " + method +
          "\r\nContact: <sip:bob@127.0.0.1:" + std::to_string(peerPort) + ">\r\nContent-Length: 0\r\n\r\n";
}

// Once a reliable 183 completed the first offer/answer, the early dialog
// takes new offers in UPDATE both ways, before any 2xx.
TEST(EarlyUpdateTest, OffersGoInUpdateOnceTheReliableAnswerCame)
{
   CallApp app("caller");
   dum_test::DumNode caller;
   caller.dum->setInviteSessionHandler(&app);
   caller.profile->setDefaultFrom(caller.aor("alice"));
   caller.profile->addSupportedMethod(PRACK);
   caller.profile->addSupportedMethod(UPDATE);
   caller.profile->setUacReliableProvisionalMode(Profile::Supported);
   caller.start();

   RawSipPeer peer(PeerTransport::Udp);
   ASSERT_TRUE(peer.listenOn(0));
   const int peerPort = peer.localPort();
   caller.run([&] {
      const SdpContents offer = invite_test::sdpNamed("caller-offer");
      auto invite = caller.dum->makeInviteSession(
         NameAddr(Data("<sip:bob@127.0.0.1:") + Data(peerPort) + ">"), SharedPtr<UserProfile>(), &offer);
      caller.dum->send(invite);
   });
   const std::string invite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(invite.empty());
   const std::string contact = contactLine("bob", peerPort);
   // This answer closes the exchange that the INVITE opened. RSeq 1 is the only reliable answer
   // here, so no order has to be kept.
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 183, "Session Progress", "rawtag"),
                                           contact + "Require: 100rel\r\nRSeq: 1\r\n", "raw-answer")));
   const std::string prack = waitForRequest(peer, "PRACK");
   ASSERT_FALSE(prack.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(prack, 200, "OK", "rawtag")));
   // The first exchange must be finished at the caller before the callee offers again, as an offer
   // sent while another is open may be refused.
   ASSERT_TRUE(app.events.waitForSize(3)); // newSession, provisional:183, earlyMedia

   // Their UPDATE offer: answered in its 200.
   ASSERT_TRUE(peer.send(withHeadersAndSdp(fromCallee(invite, "UPDATE", 1, peerPort), "", "raw-update")));
   // The callee counts its own CSeq, starting at 1 whatever number the INVITE had. Matching the
   // whole header keeps other final answers out.
   const std::string ok = invite_test::finalAnswer(peer, "1 UPDATE");
   // The status line up to "OK" is 14 characters. On a timeout the string is empty, and the
   // comparison fails without throwing.
   ASSERT_EQ(ok.substr(0, 14), "SIP/2.0 200 OK") << ok;
   EXPECT_NE(ok.find("s=caller-answer"), std::string::npos);

   // Our offer before the 2xx goes in an UPDATE.
   caller.run([&] { app.current->provideOffer(invite_test::sdpNamed("caller-early")); });
   const std::string update = waitForRequest(peer, "UPDATE");
   ASSERT_FALSE(update.empty());
   EXPECT_NE(update.find("s=caller-early"), std::string::npos);
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(update, 200, "OK", "rawtag"), contact, "raw-answer2")));
   // Both UPDATE exchanges have to be told before the 200 goes out, which fixes their place ahead
   // of connected in the final list.
   ASSERT_TRUE(app.events.waitForSize(5)); // offer:raw-update, answer:raw-answer2

   // Repeats the SDP of the last exchange. It is not told as a new answer, so the sixth event is
   // connected.
   ASSERT_TRUE(peer.send(withHeadersAndSdp(sipResponseTo(invite, 200, "OK", "rawtag"), contact, "raw-answer2")));
   ASSERT_FALSE(waitForRequest(peer, "ACK").empty());
   ASSERT_TRUE(app.events.waitForSize(6));
   caller.run([&] { app.current->end(); });
   const std::string bye = waitForRequest(peer, "BYE");
   ASSERT_FALSE(bye.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
   ASSERT_TRUE(app.events.waitForSize(7));
   EXPECT_EQ(app.events.items(),
             (std::vector<std::string>{"newSession", "provisional:183", "earlyMedia:raw-answer",
                                       "offer:raw-update", "answer:raw-answer2", "connected",
                                       "terminated:LocalBye"}));
   ASSERT_EQ(invite_test::settledDialogSetCount(caller), 0u);
}

} // namespace
