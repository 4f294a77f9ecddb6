// Which transport a request leaves on when a stack has several of one
// type: the one its destination's transport key names, the one bound to a
// fixed port, or, with neither, one of the target's type; a key the stack
// does not know fails the transaction with a local 503.

#include <gtest/gtest.h>

#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "tests/stack/sipstack_support.h"

using namespace resip;
using sipstack_test::StackNode;

namespace
{

struct ChoiceCase
{
   const char* name;
   TransportKey destinationKey; // on the request's destination tuple
   bool fixedPortOfSecond;      // send with the second transport's port
   TransportKey expectedKey;    // 0: any UDP transport of A
};

class TransportChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(TransportChoice, TheRequestLeavesOnTheChosenTransport)
{
   const ChoiceCase& c = GetParam();
   StackNode a("a");
   StackNode b("b");
   std::map<TransportKey, Transport*> mine{{11, a.add(UDP, 11)}, {12, a.add(UDP, 12)}};
   a.add(TCP, 13);
   Transport* peer = b.add(UDP, 21);
   a.start();
   b.start();

   auto options = sipstack_test::makeRequest(OPTIONS, peer->port(), UDP);
   if (c.destinationKey != 0)
   {
      Tuple destination;
      destination.setTransportKey(c.destinationKey);
      options->setDestination(destination);
   }
   a.stack->send(*options, &a.tu, c.fixedPortOfSecond ? mine[12]->port() : 0);

   auto got = b.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(got);
   const int sentPort = got->header(h_Vias).front().sentPort();
   EXPECT_EQ(got->getSource().getPort(), sentPort) << "Via names the port it left from";
   EXPECT_EQ(got->header(h_Contacts).front().uri().port(), sentPort);
   if (c.expectedKey != 0)
   {
      EXPECT_EQ(sentPort, mine[c.expectedKey]->port());
   }
   else
   {
      EXPECT_TRUE(sentPort == mine[11]->port() || sentPort == mine[12]->port());
   }
   b.stack->send(*sipstack_test::makeResponse(*got, 200), &b.tu);
   auto ok = a.tu.takeResponse(200, OPTIONS);
   ASSERT_TRUE(ok);
   // The answer comes back on the transport the request left from.
   const TransportKey answeredOn = ok->getSource().getTransportKey();
   ASSERT_TRUE(mine.count(answeredOn));
   EXPECT_EQ(mine[answeredOn]->port(), sentPort);
}

INSTANTIATE_TEST_SUITE_P(Selector, TransportChoice,
                         ::testing::Values(ChoiceCase{"AnyOfTheType", 0, false, 0},
                                           ChoiceCase{"ByDestinationKey", 12, false, 12},
                                           ChoiceCase{"ByFixedPort", 0, true, 12},
                                           ChoiceCase{"KeyBeforeFixedPort", 11, true, 11}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransportChoiceFailure, NoFittingTransportGivesTheTuALocal503)
{
   StackNode a("a");
   a.add(TCP, 1);
   a.start();
   // UDP target, no UDP transport; then a fixed port nothing is bound to.
   a.stack->send(*sipstack_test::makeRequest(OPTIONS, 5999, UDP), &a.tu);
   EXPECT_TRUE(a.tu.takeResponse(503, OPTIONS));
   a.stack->send(*sipstack_test::makeRequest(OPTIONS, 5999, TCP), &a.tu, 1);
   EXPECT_TRUE(a.tu.takeResponse(503, OPTIONS));
}

} // namespace
