// The redirect manager on messages: targets from 3xx Contacts in q order,
// no target tried twice (the original Request-URI included), later 3xx
// merged in, the handler told once and asked before each attempt.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/RedirectHandler.h"
#include "sipstack/dum/RedirectManager.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "tests/support/CaseName.h"

using namespace resip;

namespace
{

// Gives the URI as it is printed, so that a test can compare spelling exactly; comparing two Uri
// objects is looser, for example about the case of the host.
std::string text(const Uri& uri)
{
   std::ostringstream os;
   os << uri;
   return os.str();
}

// The Request-URI that makeInvite() gives each request. The case table also offers it back as a
// Contact, to show that it counts as already tried.
const char* const kOriginal = "sip:orig@h0.example";

// Records what the manager reports and plays the application's part in deciding. It accepts each
// target except the one whose position, counted over the whole test, equals declineAt.
class RecordingHandler : public RedirectHandler
{
public:
   void onRedirectReceived(AppDialogSetHandle, const SipMessage& response) override
   {
      // A count rather than a flag, so that a second report for the same dialog set shows up in
      // the checks.
      ++received;
      lastCode = response.header(h_StatusLine).statusCode();
   }
   bool onTryingNextTarget(AppDialogSetHandle, const SipMessage& request) override
   {
      asked.push_back(text(request.header(h_RequestLine).uri()));
      // The target was stored just above, so size() - 1 is its zero-based position. With declineAt
      // 1 the first question gives 0 and is accepted, the second gives 1 and is declined; -1
      // matches no position. The cast keeps the comparison signed.
      return static_cast<int>(asked.size()) - 1 != declineAt;
   }

   int received = 0;
   int lastCode = 0;
   std::vector<std::string> asked;
   int declineAt = -1;
};

// Each call makes a request with identifiers of its own, so two invites belong to different dialog
// sets although target and sender are the same.
std::unique_ptr<SipMessage> makeInvite()
{
   return Helper::makeRequest(NameAddr(Data("<") + kOriginal + ">"),
                              NameAddr(Data("<sip:alice@a.example>")), INVITE);
}

// The 3xx as it comes from the wire: the Contacts stay text until read, so
// an unreadable one reaches the manager as such.
std::unique_ptr<SipMessage> makeRedirect(const SipMessage& request,
                                         const std::vector<std::string>& contacts, int code = 302)
{
   std::string wire = Data::from(*Helper::makeResponse(request, code)).c_str();
   std::string lines;
   for (const std::string& c : contacts)
   {
      lines += "Contact: " + c + "\r\n";
   }
   // The search finds the end of the last header and the blank line after it. Adding 2 steps past
   // that header's own line break, so the Contact lines, each with its own CRLF, land before the
   // blank line and still count as headers.
   wire.insert(wire.find("\r\n\r\n") + 2, lines);
   std::unique_ptr<SipMessage> response(SipMessage::make(Data(wire), true));
   EXPECT_TRUE(response) << wire;
   return response;
}

// One row of the table below. The rows fill the members by position, so their order here matters,
// and answers and expected need the same length.
struct RedirectCase
{
   const char* name;
   // The Contacts of each 3xx, in the order they arrive.
   std::vector<std::vector<std::string>> answers;
   // The Request-URI after each handle(); "" means handle() answers false.
   std::vector<std::string> expected;
   bool withHandler = true;
   // Counts questions across all the answers of a case, not within one answer.
   int declineAt = -1;
};

class RedirectTargets : public ::testing::TestWithParam<RedirectCase>
{
};

TEST_P(RedirectTargets, FollowsContactsInOrderAndNeverTwice)
{
   const RedirectCase& c = GetParam();
   // The loop indexes expected by the position in answers, so a row of uneven length has to stop
   // here.
   ASSERT_EQ(c.answers.size(), c.expected.size());
   RedirectManager manager;
   RecordingHandler handler;
   handler.declineAt = c.declineAt;
   if (c.withHandler)
   {
      manager.setHandler(&handler);
   }
   auto invite = makeInvite();
   // Taken once and used for each answer: the manager finds the waiting and tried targets again by
   // this id while the Request-URI keeps changing.
   const DialogSetId id(*invite);
   std::size_t followed = 0;
   for (std::size_t i = 0; i < c.answers.size(); ++i)
   {
      // A copy, since handle() may rewrite the URI inside the request.
      const Uri before = invite->header(h_RequestLine).uri();
      // Built from the invite as it now stands, so each 3xx answers the attempt made just before
      // it.
      auto redirect = makeRedirect(*invite, c.answers[i]);
      const bool retargeted = manager.handle(id, AppDialogSetHandle(), *invite, *redirect);
      if (c.expected[i].empty())
      {
         EXPECT_FALSE(retargeted) << c.name << ", answer " << i;
         // A request that is not resent keeps the target it went to.
         EXPECT_EQ(invite->header(h_RequestLine).uri(), before) << c.name << ", answer " << i;
         continue;
      }
      ASSERT_TRUE(retargeted) << c.name << ", answer " << i;
      ++followed;
      EXPECT_EQ(invite->header(h_RequestLine).uri(), Uri(Data(c.expected[i])))
         << c.name << ", answer " << i << ": " << invite->header(h_RequestLine).uri();
      EXPECT_EQ(text(invite->header(h_RequestLine).uri()), c.expected[i])
         << c.name << ", answer " << i;
   }
   if (c.withHandler)
   {
      EXPECT_EQ(handler.received, 1) << c.name;
      EXPECT_EQ(handler.lastCode, 302) << c.name;
      // A declined target was asked about but not followed, hence the extra one: declining the
      // second target gives one followed and two asked. An answer that leaves no target to try
      // adds no question.
      EXPECT_EQ(handler.asked.size(), followed + (c.declineAt >= 0 ? 1 : 0)) << c.name;
   }
}

// A 3xx that brings no new Contact. The manager then moves on to the next waiting target, or
// answers false when none is left.
const std::vector<std::string> kEnd = {};

// In the merge case, a (0.5) is followed while w (0.2) waits. The second answer adds b (0.8) and c
// (0.2): b goes first, then w before c, because w was already waiting at the same q. In the
// unreadable case, q=lots drops the Contact instead of counting as a missing q, which would have
// put it first. A declined first target ends the attempt even though another one is waiting.
INSTANTIATE_TEST_SUITE_P(
   Cases, RedirectTargets,
   ::testing::Values(
      RedirectCase{"highest q first, missing q counts as one",
                   {{"<sip:a@h1.example>;q=0.5", "<sip:b@h2.example>;q=0.9", "<sip:c@h3.example>"},
                    kEnd,
                    kEnd,
                    kEnd},
                   {"sip:c@h3.example", "sip:b@h2.example", "sip:a@h1.example", ""}},
      RedirectCase{"equal q keeps the order given",
                   {{"<sip:x@h1.example>;q=0.5", "<sip:y@h2.example>;q=0.5",
                     "<sip:z@h3.example>;q=0.5"},
                    kEnd,
                    kEnd,
                    kEnd},
                   {"sip:x@h1.example", "sip:y@h2.example", "sip:z@h3.example", ""}},
      RedirectCase{"duplicates in one answer and across answers",
                   {{"<sip:a@h1.example>", "<sip:a@h1.example>"},
                    {"<sip:a@h1.example>", "<sip:b@h2.example>"},
                    kEnd},
                   {"sip:a@h1.example", "sip:b@h2.example", ""}},
      RedirectCase{"duplicates compared as URIs, not as text",
                   {{"<sip:a@h1.example>", "<sip:a@H1.EXAMPLE>"}, kEnd},
                   {"sip:a@h1.example", ""}},
      RedirectCase{"the original target and tried ones never come back",
                   {{std::string("<") + kOriginal + ">", "<sip:a@h1.example>"},
                    {"<sip:a@h1.example>", std::string("<") + kOriginal + ">"}},
                   {"sip:a@h1.example", ""}},
      RedirectCase{"a 3xx naming only tried targets",
                   {{std::string("<") + kOriginal + ">"}},
                   {""}},
      RedirectCase{"a 3xx without Contacts", {kEnd}, {""}},
      RedirectCase{"later answers merge by q with what is waiting",
                   {{"<sip:a@h1.example>;q=0.5", "<sip:w@h9.example>;q=0.2"},
                    {"<sip:b@h2.example>;q=0.8", "<sip:c@h3.example>;q=0.2"},
                    kEnd,
                    kEnd,
                    kEnd},
                   {"sip:a@h1.example", "sip:b@h2.example", "sip:w@h9.example", "sip:c@h3.example",
                    ""}},
      RedirectCase{"targets that are no SIP URIs are skipped",
                   {{"<tel:+15551234>", "<mailto:bob@example.com>", "*", "<sip:b@h2.example>"}, kEnd},
                   {"sip:b@h2.example", ""}},
      RedirectCase{"an unreadable Contact is skipped, the rest followed",
                   {{"<sip:a@h1.example>;q=lots", "<sip:b@h2.example>;q=0.5", "<sip:@>"}, kEnd},
                   {"sip:b@h2.example", ""}},
      RedirectCase{"headers and method of a target stay out of the Request-URI",
                   {{"<sip:a@h1.example;method=REGISTER?Subject=hi>"}},
                   {"sip:a@h1.example"}},
      RedirectCase{"the handler declines the first target",
                   {{"<sip:a@h1.example>", "<sip:b@h2.example>"}},
                   {""},
                   true,
                   0},
      RedirectCase{"the handler declines a later target",
                   {{"<sip:a@h1.example>", "<sip:b@h2.example>"}, kEnd},
                   {"sip:a@h1.example", ""},
                   true,
                   1},
      RedirectCase{"no handler set", {{"<sip:a@h1.example>"}, kEnd}, {"sip:a@h1.example", ""},
                   false}),
   tovrin::test::CaseName());

// Each dialog set has its own targets; removing a set forgets them, so the
// next redirect of the same id starts afresh (told again, nothing tried).
TEST(RedirectManagerSets, DialogSetsAreApartAndRemovalForgets)
{
   RedirectManager manager;
   RecordingHandler handler;
   manager.setHandler(&handler);
   auto first = makeInvite();
   auto second = makeInvite();
   const DialogSetId firstId(*first);
   const DialogSetId secondId(*second);
   // With equal ids the second redirect would meet a target already tried, and the test would
   // prove nothing about separate sets.
   ASSERT_NE(firstId, secondId);

   // The redirect is a temporary that lives only until the end of this statement.
   EXPECT_TRUE(manager.handle(firstId, AppDialogSetHandle(), *first,
                              *makeRedirect(*first, {"<sip:a@h1.example>"})));
   // The other set has tried nothing: the same target is fine for it.
   EXPECT_TRUE(manager.handle(secondId, AppDialogSetHandle(), *second,
                              *makeRedirect(*second, {"<sip:a@h1.example>"})));
   EXPECT_EQ(handler.received, 2);

   manager.removeDialogSet(firstId);
   auto again = makeInvite();
   // Call-ID and From, with its tag, place this fresh request in the first dialog set. Without the
   // removal above, its Contact would count as tried.
   again->header(h_CallId) = first->header(h_CallId);
   again->header(h_From) = first->header(h_From);
   EXPECT_TRUE(manager.handle(firstId, AppDialogSetHandle(), *again,
                              *makeRedirect(*again, {"<sip:a@h1.example>"})));
   // The third report shows that removal also forgets that the handler had been told.
   EXPECT_EQ(handler.received, 3);
   EXPECT_EQ(text(again->header(h_RequestLine).uri()), "sip:a@h1.example");
}

TEST(RedirectManagerSets, AnswerThatIsNoRedirectChangesNothing)
{
   RedirectManager manager;
   RecordingHandler handler;
   manager.setHandler(&handler);
   auto invite = makeInvite();
   for (int code : {200, 404, 486})
   {
      // The Contact is one a 3xx would be followed to, so only the status code can be the reason
      // for the refusal.
      auto answer = makeRedirect(*invite, {"<sip:a@h1.example>"}, code);
      EXPECT_FALSE(manager.handle(DialogSetId(*invite), AppDialogSetHandle(), *invite, *answer))
         << code;
   }
   // Manager, handler and invite are shared by all three codes, so these last checks cover each of
   // them.
   EXPECT_EQ(handler.received, 0);
   EXPECT_EQ(text(invite->header(h_RequestLine).uri()), kOriginal);
}

} // namespace
