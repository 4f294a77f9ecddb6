// Two stacks on loopback, each with a test TU, run whole transactions over
// UDP and TCP: what the TUs see, what the transport layer filled in, and
// that CANCEL ends an INVITE with 487 whether or not a provisional came
// first.

#include <gtest/gtest.h>

#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "tests/stack/sipstack_support.h"

using namespace resip;
using sipstack_test::StackNode;

namespace
{

constexpr TransportKey kKeyA = 11;
constexpr TransportKey kKeyB = 22;

class StackExchange : public ::testing::TestWithParam<TransportType>
{
protected:
   void SetUp() override
   {
      transportA = a.add(GetParam(), kKeyA);
      transportB = b.add(GetParam(), kKeyB);
      a.start();
      b.start();
   }

   std::unique_ptr<SipMessage> request(MethodTypes method)
   {
      return sipstack_test::makeRequest(method, transportB->port(), GetParam());
   }

   // B answers request with code; A must see it.
   std::unique_ptr<SipMessage> answer(const SipMessage& req, int code)
   {
      b.stack->send(*sipstack_test::makeResponse(req, code), &b.tu);
      auto got = a.tu.takeResponse(code, req.method());
      EXPECT_TRUE(got) << "no " << code << " for " << getMethodName(req.method());
      return got;
   }

   StackNode a{"A"};
   StackNode b{"B"};
   Transport* transportA = nullptr;
   Transport* transportB = nullptr;
};

TEST_P(StackExchange, OptionsIsAnsweredAndTheTransportFillsViaAndContact)
{
   auto options = request(OPTIONS);
   const Data tid = options->getTransactionId();
   a.stack->send(*options, &a.tu);

   auto got = b.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(got);
   const Via& via = got->header(h_Vias).front();
   EXPECT_EQ(via.sentHost(), "127.0.0.1");
   EXPECT_EQ(via.sentPort(), transportA->port());
   EXPECT_EQ(via.transport(), toData(GetParam()));
   EXPECT_TRUE(via.exists(p_rport));
   const Uri& contact = got->header(h_Contacts).front().uri();
   EXPECT_EQ(contact.host(), "127.0.0.1");
   EXPECT_EQ(contact.port(), transportA->port());
   EXPECT_EQ(contact.exists(p_transport), GetParam() != UDP);
   EXPECT_EQ(got->getSource().getTransportKey(), kKeyB);
   EXPECT_EQ(got->getTransactionId(), tid);

   auto ok = answer(*got, 200);
   ASSERT_TRUE(ok);
   EXPECT_EQ(ok->getTransactionId(), tid);
   EXPECT_EQ(ok->getSource().getTransportKey(), kKeyA);
   // One answer, no retransmission reaches the TU.
   EXPECT_FALSE(a.tu.takeResponse(200, OPTIONS, 700));
}

TEST_P(StackExchange, InviteRingingAnswerAckBye)
{
   auto invite = request(INVITE);
   a.stack->send(*invite, &a.tu);
   auto gotInvite = b.tu.takeRequest(INVITE);
   ASSERT_TRUE(gotInvite);
   // B's TU stays quiet for a while: its stack says 100 Trying for it.
   ASSERT_TRUE(a.tu.takeResponse(100, INVITE));

   ASSERT_TRUE(answer(*gotInvite, 180));
   auto ok = answer(*gotInvite, 200);
   ASSERT_TRUE(ok);
   const Uri& peer = ok->header(h_Contacts).front().uri();
   EXPECT_EQ(peer.port(), transportB->port());

   a.stack->send(*sipstack_test::makeInDialog(*invite, *ok, ACK, 1), &a.tu);
   ASSERT_TRUE(b.tu.takeRequest(ACK));

   auto bye = sipstack_test::makeInDialog(*invite, *ok, BYE, 2);
   a.stack->send(*bye, &a.tu);
   auto gotBye = b.tu.takeRequest(BYE);
   ASSERT_TRUE(gotBye);
   ASSERT_TRUE(answer(*gotBye, 200));
   // The INVITE was never retransmitted to B's TU, nor the ACK.
   EXPECT_FALSE(b.tu.takeRequest(INVITE, 300));
   EXPECT_FALSE(b.tu.takeRequest(ACK, 10));
}

// CANCEL asked for before any provisional waits for the first one (the
// peer's 100 Trying); asked for after 180 it goes at once. Either way the
// peer's stack answers the CANCEL, ends the INVITE with 487, acknowledges
// nothing to the TU, and A's TU sees the 487.
TEST_P(StackExchange, CancelBeforeAndAfterAProvisional)
{
   for (bool afterProvisional : {false, true})
   {
      SCOPED_TRACE(afterProvisional ? "after 180" : "before any provisional");
      auto invite = request(INVITE);
      const Data tid = invite->getTransactionId();
      a.stack->send(*invite, &a.tu);
      if (!afterProvisional)
      {
         a.stack->cancelClientInviteTransaction(tid);
      }
      auto gotInvite = b.tu.takeRequest(INVITE);
      ASSERT_TRUE(gotInvite);
      if (afterProvisional)
      {
         ASSERT_TRUE(answer(*gotInvite, 180));
         a.stack->cancelClientInviteTransaction(tid);
      }
      auto cancel = b.tu.takeRequest(CANCEL);
      ASSERT_TRUE(cancel);
      EXPECT_EQ(cancel->getTransactionId(), tid);
      auto terminated = a.tu.takeResponse(487, INVITE);
      ASSERT_TRUE(terminated);
      EXPECT_EQ(terminated->getTransactionId(), tid);
      // The CANCEL's own 200 stays with the stack that made the CANCEL.
      EXPECT_FALSE(a.tu.takeResponse(200, CANCEL, 300));
      // A late 200 from B's TU finds no transaction to answer.
      b.stack->send(*sipstack_test::makeResponse(*gotInvite, 200), &b.tu);
      EXPECT_FALSE(a.tu.takeResponse(200, INVITE, 300));
      a.tu.backlog().clear();
      b.tu.backlog().clear();
   }
}

// The TU's own CANCEL, built from its INVITE, gets its 200 back; the INVITE
// its 487.
TEST_P(StackExchange, CancelFromTheTuGetsItsOwnAnswer)
{
   auto invite = request(INVITE);
   a.stack->send(*invite, &a.tu);
   auto gotInvite = b.tu.takeRequest(INVITE);
   ASSERT_TRUE(gotInvite);
   ASSERT_TRUE(answer(*gotInvite, 180));
   a.stack->send(*Helper::makeCancel(*invite), &a.tu);
   ASSERT_TRUE(b.tu.takeRequest(CANCEL));
   EXPECT_TRUE(a.tu.takeResponse(200, CANCEL));
   EXPECT_TRUE(a.tu.takeResponse(487, INVITE));
}

// B answers 200 right behind its 180 while A cancels on the 180: whichever
// wins, A's TU sees exactly one final response to the INVITE; a 200 that won
// still makes a call that its ACK confirms at B.
TEST_P(StackExchange, A2xxRacingACancelGivesOneFinalResponse)
{
   auto invite = request(INVITE);
   a.stack->send(*invite, &a.tu);
   auto gotInvite = b.tu.takeRequest(INVITE);
   ASSERT_TRUE(gotInvite);
   b.stack->send(*sipstack_test::makeResponse(*gotInvite, 180), &b.tu);
   b.stack->send(*sipstack_test::makeResponse(*gotInvite, 200), &b.tu);
   ASSERT_TRUE(a.tu.takeResponse(180, INVITE));
   a.stack->cancelClientInviteTransaction(invite->getTransactionId());

   auto isFinal = [](const Message& m) {
      auto* s = dynamic_cast<const SipMessage*>(&m);
      return s && s->isResponse() && s->header(h_CSeq).method() == INVITE &&
             s->header(h_StatusLine).statusCode() >= 200;
   };
   std::unique_ptr<SipMessage> final(static_cast<SipMessage*>(a.tu.take(isFinal).release()));
   ASSERT_TRUE(final);
   const int code = final->header(h_StatusLine).statusCode();
   EXPECT_TRUE(code == 200 || code == 487) << code;
   EXPECT_FALSE(a.tu.take(isFinal, 700)) << "a second final response";
   if (code == 200)
   {
      a.stack->send(*sipstack_test::makeInDialog(*invite, *final, ACK, 1), &a.tu);
      EXPECT_TRUE(b.tu.takeRequest(ACK));
   }
}

INSTANTIATE_TEST_SUITE_P(Transports, StackExchange, ::testing::Values(UDP, TCP),
                         [](const auto& info) { return std::string(toData(info.param).c_str()); });

} // namespace
