// The SUBSCRIBE makeSubscription builds: Event, Expires and Accept as
// asked (exactly the one type given, else the master profile's NOTIFY
// types), and the refusal of an event nobody handles (the application's
// dialog set is taken and freed, nothing is made).

#include <gtest/gtest.h>

#include "sipstack/dum/AppDialogSet.h"
#include "tests/dum_subscription/subscription_fixture.h"

using namespace resip;
using namespace dum_test;
using namespace subs_test;

namespace
{

// Selects the makeSubscription() overload the test calls: with time and type, with the time only,
// or with neither.
enum class Overload
{
   WithAccept,
   WithTime,
   Plain
};

struct RequestCase
{
   const char* name;
   Overload overload;
   UInt32 expectedExpires;
   std::vector<Data> expectedAccept; // "type/subtype", in order
};

// The node is never started, as the test looks only at the message makeSubscription() returns. The
// "dialog" handler must be registered, because an event without a handler is refused.
class SubscriptionRequestTest : public ::testing::TestWithParam<RequestCase>
{
protected:
   SubscriptionRequestTest()
   {
      prepareNode(node, "watcher");
      node.dum->addClientSubscriptionHandler("dialog", &client);
   }

   DumNode node;
   RecordingClientHandler client;
};

TEST_P(SubscriptionRequestTest, HeadersAreTheOnesAskedFor)
{
   const RequestCase& c = GetParam();
   const NameAddr target("<sip:line@127.0.0.1:5999>");
   SharedPtr<SipMessage> sub;
   switch (c.overload)
   {
   case Overload::WithAccept:
      // The one type given replaces the profile's list instead of being added to it.
      sub = node.dum->makeSubscription(target, node.profile, "dialog", 300,
                                       Mime("application", "dialog-info+xml"));
      break;
   case Overload::WithTime:
      sub = node.dum->makeSubscription(target, node.profile, "dialog", 300);
      break;
   case Overload::Plain:
      // With no time given, the request is expected to ask for 3600 s.
      sub = node.dum->makeSubscription(target, node.profile, "dialog");
      break;
   }
   ASSERT_TRUE(sub);
   EXPECT_EQ(sub->method(), SUBSCRIBE);
   EXPECT_EQ(sub->header(h_RequestLine).uri().user(), "line");
   EXPECT_EQ(sub->header(h_Event).value(), "dialog");
   EXPECT_EQ(sub->header(h_Expires).value(), c.expectedExpires);
   // A From tag without a To tag marks an initial request, one outside any dialog.
   EXPECT_TRUE(sub->header(h_From).exists(p_tag));
   EXPECT_FALSE(sub->header(h_To).exists(p_tag));
   std::vector<Data> accept;
   for (const Mime& m : sub->header(h_Accepts))
   {
      // Collected in header order and compared as a list, so the right types in another order fail
      // too.
      accept.push_back(m.type() + "/" + m.subType());
   }
   EXPECT_EQ(accept, c.expectedAccept);
   // The dialog set exists as soon as the request is built, though it is never sent.
   EXPECT_EQ(node.dum->dialogSetCount(), 1u);
}

const RequestCase requestCases[] = {
   {"ExactlyTheGivenType", Overload::WithAccept, 300, {"application/dialog-info+xml"}},
   {"ProfileTypes", Overload::WithTime, 300, {"text/plain", "message/sipfrag"}},
   {"DefaultTime", Overload::Plain, 3600, {"text/plain", "message/sipfrag"}},
};

INSTANTIATE_TEST_SUITE_P(Overloads, SubscriptionRequestTest, ::testing::ValuesIn(requestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No client handler is registered on this node, which is what makes the event unknown.
TEST(SubscriptionRequestRefusal, EventWithoutHandlerIsNotMade)
{
   DumNode node;
   prepareNode(node, "watcher");
   // Freed by the DUM (the sanitizer sees a leak otherwise).
   auto* app = new AppDialogSet(*node.dum);
   SharedPtr<SipMessage> sub = node.dum->makeSubscription(NameAddr("<sip:line@127.0.0.1:5999>"),
                                                          node.profile, "nosuch", 60, app);
   EXPECT_FALSE(sub);
   // The refusal must leave no half-made dialog set behind.
   EXPECT_EQ(node.dum->dialogSetCount(), 0u);
}

} // namespace
