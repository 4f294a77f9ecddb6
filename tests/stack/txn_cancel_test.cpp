// CANCEL on both sides: the stack's cancel of a client INVITE before and
// after a provisional, after a final, without a final ever coming; the TU's
// own CANCEL; incoming CANCEL with its 200 and the INVITE's 487; a 2xx that
// crosses a CANCEL in either direction.

#include <gtest/gtest.h>

#include "sipstack/stack/NameAddr.h"
#include "tests/stack/txn_support.h"

namespace
{

using namespace txn_test;
using resip::Data;
using resip::SipMessage;

// Drives one INVITE over UDP through the transaction map, as client in ClientCancel and as server
// in ServerCancel. SetUp opens the transaction at time 0. The helpers take absolute times: they
// move the harness clock first, which runs the timers due by then, and only then hand the map a
// message, so calls go in rising time order. The sink records what the map sends, passes to the TU
// and ends, stamped with the time, and the tests compare those strings.
const resip::TransportType kUdp = resip::UDP;

class ClientCancel : public ::testing::Test
{
protected:
   void SetUp() override
   {
      invite = tuRequest(resip::INVITE, "inv1", kUdp);
      // The map takes ownership of the message, so it gets a clone. The fixture keeps the original
      // to build matching responses and to name the transaction when cancelling.
      h.map.handleFromTu(std::unique_ptr<SipMessage>(invite->clone()));
   }

   void answerInvite(std::uint64_t t, int code)
   {
      h.advanceTo(t);
      h.map.handleFromWire(wireResponse(*invite, code, kUdp));
   }
   void answerCancel(std::uint64_t t, int code)
   {
      h.advanceTo(t);
      // The answer is built from the CANCEL the map last sent, so this works only once a CANCEL
      // has gone out. A failed ASSERT leaves this helper only; the calling test runs on.
      const SipMessage* cancel = h.sink.lastSent("CANCEL");
      ASSERT_NE(cancel, nullptr);
      h.map.handleFromWire(wireResponse(*cancel, code, kUdp));
   }
   void cancel(std::uint64_t t)
   {
      h.advanceTo(t);
      h.map.cancelClientInviteTransaction(invite->getTransactionId());
   }

   TxnHarness h;
   std::unique_ptr<SipMessage> invite;
};

TEST_F(ClientCancel, BeforeProvisionalWaitsForItAndKeepsItsAnswersFromTheTu)
{
   cancel(100);
   answerInvite(700, 180);
   answerCancel(800, 200);
   answerInvite(900, 487);
   h.advanceTo(60000);
   // The cancel at 100 sends nothing, and the INVITE is still retransmitted at 500. The 180 at 700
   // releases the CANCEL. Its 200 at 800 gives no TU event and starts the 5 s wait that ends it at
   // 5800; the 487 at 900 starts the INVITE's 32 s wait, ending at 32900.
   const std::vector<std::string> expected = {
      "0 send INVITE",     "500 send INVITE re", "700 tu 180 INVITE",        "700 send CANCEL",
      "900 send ACK",      "900 tu 487 INVITE",  "5800 end client CANCEL",   "32900 end client INVITE"};
   EXPECT_EQ(h.sink.events, expected);

   // The CANCEL names the INVITE exactly and goes where the INVITE went.
   const SipMessage* sentCancel = h.sink.lastSent("CANCEL");
   ASSERT_NE(sentCancel, nullptr);
   EXPECT_EQ(sentCancel->getTransactionId(), invite->getTransactionId());
   EXPECT_EQ(sentCancel->header(resip::h_CSeq).sequence(), invite->header(resip::h_CSeq).sequence());
   EXPECT_EQ(sentCancel->getDestination(), peer(kUdp));
   // The ACK of the 487 carries the 487's To tag.
   const SipMessage* ack = h.sink.lastSent("ACK");
   ASSERT_NE(ack, nullptr);
   ASSERT_EQ(h.sink.tu.size(), 2u);
   EXPECT_EQ(ack->header(resip::h_To).param(resip::p_tag),
             h.sink.tu[1]->header(resip::h_To).param(resip::p_tag));
   EXPECT_EQ(ack->getTransactionId(), invite->getTransactionId());
}

TEST_F(ClientCancel, AfterProvisionalGoesAtOnceAndOnlyOnce)
{
   answerInvite(300, 180);
   cancel(400);
   cancel(450);
   h.advanceTo(450);
   EXPECT_EQ(h.sink.events,
             (std::vector<std::string>{"0 send INVITE", "300 tu 180 INVITE", "400 send CANCEL"}));
}

TEST(ClientCancelAfterFinal, SendsNothing)
{
   // A failure and a success final leave the INVITE in different states, so both are tried, each
   // with the map's own cancel and with a CANCEL from the TU.
   for (const int code : {486, 200})
   {
      SCOPED_TRACE(code);
      TxnHarness h;
      std::unique_ptr<SipMessage> invite = tuRequest(resip::INVITE, "inv1", kUdp);
      h.map.handleFromTu(std::unique_ptr<SipMessage>(invite->clone()));
      h.advanceTo(300);
      h.map.handleFromWire(wireResponse(*invite, code, kUdp));
      h.advanceTo(400);
      h.map.cancelClientInviteTransaction(invite->getTransactionId());
      h.map.handleFromTu(resip::Helper::makeCancel(*invite));
      EXPECT_EQ(h.sink.lastSent("CANCEL"), nullptr);
      // The last event is still the final at 300, so neither cancel at 400 caused an event, not
      // even an answer to the TU.
      EXPECT_EQ(h.sink.events.back(), "300 tu " + std::to_string(code) + " INVITE");
   }
}

TEST_F(ClientCancel, FinalBeforeProvisionalDropsTheWaitingCancel)
{
   cancel(100);
   answerInvite(300, 486);
   h.advanceTo(60000);
   EXPECT_EQ(h.sink.lastSent("CANCEL"), nullptr);
   // The 486 at 300 keeps the INVITE until about 32300. A count of zero at 60000 shows that no
   // held CANCEL was left behind as a client transaction.
   EXPECT_EQ(h.map.clientCount(), 0u);
}

TEST_F(ClientCancel, InviteWithoutFinalAfterCancelTimesOutWith408)
{
   answerInvite(100, 180);
   cancel(200);
   answerCancel(300, 200);
   h.advanceTo(60000);
   ASSERT_FALSE(h.sink.tu.empty());
   EXPECT_EQ(describe(*h.sink.tu.back()), "408 INVITE");
   // The limit runs from the cancel, not from the INVITE or the CANCEL's 200: 200 + 32000 = 32200.
   EXPECT_EQ(h.sink.events.back(), "32200 end client INVITE");
}

TEST_F(ClientCancel, TheTusOwnCancelWaitsForAProvisionalAndItsAnswerReachesTheTu)
{
   h.advanceTo(100);
   h.map.handleFromTu(resip::Helper::makeCancel(*invite));
   EXPECT_EQ(h.sink.lastSent("CANCEL"), nullptr);
   answerInvite(600, 180);
   EXPECT_NE(h.sink.lastSent("CANCEL"), nullptr);
   answerCancel(700, 200);
   // Unlike a cancel asked for through cancelClientInviteTransaction, this CANCEL is the TU's own
   // request, so its 200 is passed up.
   EXPECT_EQ(h.sink.events.back(), "700 tu 200 CANCEL");
}

TEST_F(ClientCancel, TwoHundredCrossingTheCancelReachesTheTuEveryTime)
{
   answerInvite(100, 180);
   cancel(200);
   answerInvite(250, 200);
   answerCancel(300, 200);
   // The TU acknowledges the 2xx itself; the ACK leaves outside any transaction.
   h.advanceTo(350);
   std::unique_ptr<SipMessage> ack = tuRequest(resip::ACK, "ack2xx", kUdp);
   h.map.handleFromTu(std::move(ack));
   answerInvite(400, 200);
   h.advanceTo(60000);
   // The 2xx at 250 replaces the limit set by the cancel: no 408 comes at 32200, and the INVITE
   // stays until 250 + 32000 = 32250. Until then a repeated 2xx, as at 400, still reaches the TU.
   const std::vector<std::string> expected = {
      "0 send INVITE",      "100 tu 180 INVITE",      "200 send CANCEL",
      "250 tu 200 INVITE",  "350 send ACK",           "400 tu 200 INVITE",
      "5300 end client CANCEL", "32250 end client INVITE"};
   EXPECT_EQ(h.sink.events, expected);
   // The ACK is the last message sent, so the last key is the one it went out with.
   EXPECT_EQ(h.sink.keys[h.sink.keys.size() - 1], Data::Empty);
}

class ServerCancel : public ::testing::Test
{
protected:
   void SetUp() override
   {
      invite = wireRequest(resip::INVITE, "peer1", kUdp);
      h.map.handleFromWire(std::unique_ptr<SipMessage>(invite->clone()));
   }
   void tuAnswers(std::uint64_t t, int code)
   {
      h.advanceTo(t);
      h.map.handleFromTu(resip::Helper::makeResponse(*invite, code));
   }
   // The default branch is the one SetUp gave the INVITE, which is how the CANCEL finds it;
   // another branch makes a CANCEL that matches nothing.
   void peerCancels(std::uint64_t t, const char* branch = "peer1")
   {
      h.advanceTo(t);
      h.map.handleFromWire(wireRequest(resip::CANCEL, branch, kUdp));
   }

   TxnHarness h;
   std::unique_ptr<SipMessage> invite;
};

TEST_F(ServerCancel, DuringRingingAnswers200And487AndTellsTheTu)
{
   tuAnswers(100, 180);
   peerCancels(300);
   peerCancels(400);
   h.advanceTo(500);
   h.map.handleFromWire(wireRequest(resip::ACK, "peer1", kUdp));
   tuAnswers(600, 200); // too late: the INVITE is finished
   h.advanceTo(60000);
   // The second CANCEL at 400 only repeats the stored 200 and does not reach the TU again. The ACK
   // at 500 stops the 487 from being retransmitted and ends the INVITE 5 s later, at 5500. The
   // CANCEL's own transaction lasts 32 s from its 200, until 32300.
   const std::vector<std::string> expected = {
      "0 tu INVITE",           "100 send 180 INVITE",      "300 send 200 CANCEL",
      "300 send 487 INVITE",   "300 tu CANCEL",            "400 send 200 CANCEL re",
      "5500 end server INVITE", "32300 end server CANCEL"};
   EXPECT_EQ(h.sink.events, expected);
   // The 487 belongs to the dialog the 180 started.
   const SipMessage* ringing = h.sink.lastSent("180 INVITE");
   const SipMessage* terminated = h.sink.lastSent("487 INVITE");
   ASSERT_NE(ringing, nullptr);
   ASSERT_NE(terminated, nullptr);
   EXPECT_EQ(terminated->header(resip::h_To).param(resip::p_tag),
             ringing->header(resip::h_To).param(resip::p_tag));
}

TEST_F(ServerCancel, WithoutMatchingInviteIs481AndStaysHere)
{
   peerCancels(100, "other");
   // The TU hears nothing of this CANCEL, and the INVITE on the other branch gets no 487.
   EXPECT_EQ(h.sink.events, (std::vector<std::string>{"0 tu INVITE", "100 send 481 CANCEL"}));
}

TEST_F(ServerCancel, AfterThe2xxOnly200sTheCancel)
{
   tuAnswers(100, 200);
   peerCancels(200);
   // A 2xx cannot be taken back, so no 487 follows and the TU is not told of the CANCEL.
   EXPECT_EQ(h.sink.events, (std::vector<std::string>{"0 tu INVITE", "100 send 200 INVITE",
                                                       "200 send 200 CANCEL"}));
}

} // namespace
