// Out-of-dialog requests between DUMs on 127.0.0.1: OPTIONS answered with
// the standard answer (Allow and Supported as the master profile
// advertises them), NOTIFY reaching its handler (also one that names a
// dialog nobody has), other methods answered by the handler, and a failure
// answer reaching onFailure. The client usage exists from the final answer
// on and is gone after its callback.

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "sipstack/dum/ClientOutOfDialogReq.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/ServerOutOfDialogReq.h"
#include "tests/dum/dum_node.h"
#include "tests/stack/sipstack_support.h"

using namespace resip;
using namespace dum_test;

namespace
{

// Joins the values with commas in header order, without spaces, so one string comparison checks
// both content and order.
Data tokens(const ParserContainer<Token>& list)
{
   Data text;
   for (const Token& t : list)
   {
      text += (text.empty() ? "" : ",") + t.value();
   }
   return text;
}

struct ClientResult
{
   bool success;
   int code;
   MethodTypes method;
   Data allow;
   Data supported;
   // Kept past the callback only to show that it has become invalid.
   ClientOutOfDialogReqHandle handle;
};

struct ServerArrival
{
   MethodTypes method;
   bool sameProfile;
};

// Answers OPTIONS with the standard answer and other requests with the
// configured code.
class RecordingOodHandler : public OutOfDialogHandler
{
public:
   void onSuccess(ClientOutOfDialogReqHandle h, const SipMessage& r) override { record(h, r, true); }
   void onFailure(ClientOutOfDialogReqHandle h, const SipMessage& r) override { record(h, r, false); }
   void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage& request) override
   {
      // Recorded before the answer goes out, so the arrival is already noted when the sender sees
      // its result.
      arrivals.add({request.method(), h->getUserProfile().get() == expectedProfile});
      if (request.method() == OPTIONS)
      {
         h->send(h->answerOptions());
      }
      else if (answerCode < 300)
      {
         // Codes below 300 go out as acceptance and the rest as refusal: 202 takes this branch,
         // 488 the other.
         h->send(h->accept(answerCode));
      }
      else
      {
         h->send(h->reject(answerCode));
      }
   }

   Recorder<ClientResult> results;
   Recorder<ServerArrival> arrivals;
   // Set by a test before it sends anything, since the callback reads it when the request arrives.
   int answerCode = 200;
   const UserProfile* expectedProfile = nullptr;

private:
   // Copies what the tests need while the usage still exists, because the method can't be asked of
   // the handle after the callback. An absent header becomes an empty string.
   void record(ClientOutOfDialogReqHandle h, const SipMessage& r, bool success)
   {
      results.add({success, r.header(h_StatusLine).statusCode(), h->getMethod(),
                   r.exists(h_Allows) ? tokens(r.header(h_Allows)) : Data::Empty,
                   r.exists(h_Supporteds) ? tokens(r.header(h_Supporteds)) : Data::Empty, h});
   }
};

class DumOutOfDialogTest : public ::testing::Test
{
protected:
   DumOutOfDialogTest()
   {
      for (DumNode* n : {&a, &b})
      {
         // The order of these calls is the order the standard answer lists them in, which the
         // OPTIONS test compares exactly.
         n->profile->addSupportedMethod(NOTIFY);
         n->profile->addSupportedMethod(INFO);
         n->profile->addSupportedOptionTag(Token("replaces"));
         n->profile->addSupportedOptionTag(Token("timer"));
         n->profile->setDefaultFrom(n->aor("me"));
      }
      for (MethodTypes m : {OPTIONS, NOTIFY, INFO})
      {
         a.dum->addOutOfDialogHandler(m, &aHandler);
         b.dum->addOutOfDialogHandler(m, &bHandler);
      }
      bHandler.expectedProfile = b.profile.get();
      // Started last, with profiles and handlers already in place, so no request can arrive before
      // its handler is known.
      a.start();
      b.start();
   }

   void sendFromA(MethodTypes method)
   {
      // Calls into a DUM go through run, here and in the checks. The lambdas capture locals by
      // reference, and their results are read right after, so run must not return before they are
      // done.
      a.run([&] {
         auto request = a.dum->makeOutOfDialogRequest(b.aor("you"), a.profile, method);
         // A failed ASSERT leaves this lambda only, not the test. Nothing is sent then, and the
         // caller fails when it waits for a result.
         ASSERT_TRUE(request);
         if (method == NOTIFY)
         {
            request->header(h_Event).value() = "message-summary";
         }
         a.dum->send(request);
      });
   }

   DumNode a;
   DumNode b;
   RecordingOodHandler aHandler;
   RecordingOodHandler bHandler;
};

TEST_F(DumOutOfDialogTest, OptionsGetsTheStandardAnswerWithAllowAndSupported)
{
   sendFromA(OPTIONS);
   ASSERT_TRUE(aHandler.results.waitForSize(1));
   const ClientResult r = aHandler.results.items().front();
   EXPECT_TRUE(r.success);
   EXPECT_EQ(r.code, 200);
   EXPECT_EQ(r.method, OPTIONS);
   // The two methods added by the fixture follow the ones a profile has from the start.
   EXPECT_EQ(r.allow, "INVITE,ACK,CANCEL,OPTIONS,BYE,NOTIFY,INFO");
   EXPECT_EQ(r.supported, "replaces,timer");

   ASSERT_TRUE(bHandler.arrivals.waitForSize(1));
   EXPECT_TRUE(bHandler.arrivals.items().front().sameProfile);

   // The usage was handed over for the callback only.
   bool valid = true;
   // valid starts as true, so the check below passes only if the handle itself reports false.
   a.run([&] { valid = r.handle.isValid(); });
   EXPECT_FALSE(valid);
   // The set may go a little after the callback, so this polls instead of checking once.
   EXPECT_TRUE(waitFor([&] {
      // Starts at a value other than 0, so the wait can't succeed without a real count from the
      // DUM.
      std::size_t sets = 99;
      a.run([&] { sets = a.dum->dialogSetCount(); });
      return sets == 0;
   }));
}

struct AnswerCase
{
   const char* name;
   MethodTypes method;
   int code;
   bool success;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Takes over the fixture with both nodes already running and adds the table's parameter.
class DumOutOfDialogAnswerTest : public DumOutOfDialogTest,
                                 public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(DumOutOfDialogAnswerTest, HandlerAnswerReachesTheSender)
{
   const AnswerCase& c = GetParam();
   bHandler.answerCode = c.code;
   sendFromA(c.method);
   ASSERT_TRUE(aHandler.results.waitForSize(1));
   const ClientResult r = aHandler.results.items().front();
   EXPECT_EQ(r.success, c.success);
   EXPECT_EQ(r.code, c.code);
   EXPECT_EQ(r.method, c.method);
   ASSERT_TRUE(bHandler.arrivals.waitForSize(1));
   EXPECT_EQ(bHandler.arrivals.items().front().method, c.method);
   // An answer must lead to one callback, success or failure, and not to both.
   EXPECT_EQ(aHandler.results.size(), 1u);
}

// Each method has one accepted and one refused case. 200 and 202 must end in onSuccess, 488 and
// 603 in onFailure.
const AnswerCase answerCases[] = {
   {"NotifyAccepted", NOTIFY, 200, true},
   {"NotifyRefused", NOTIFY, 488, false},
   {"InfoAccepted", INFO, 202, true},
   {"InfoRefused", INFO, 603, false},
};

INSTANTIATE_TEST_SUITE_P(Answers, DumOutOfDialogAnswerTest, ::testing::ValuesIn(answerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A NOTIFY that names a dialog (To tag) nobody has goes to the NOTIFY
// handler instead of getting 481.
TEST_F(DumOutOfDialogTest, NotifyForAnUnknownDialogReachesItsHandler)
{
   // The sender is a bare stack without a DUM, so the To tag can be written by hand and no dialog
   // stands behind it on either side.
   sipstack_test::StackNode peer("peer");
   peer.add(UDP, 0);
   peer.start();
   auto notify = sipstack_test::makeRequest(NOTIFY, b.port, UDP);
   notify->header(h_To).param(p_tag) = "unknown-dialog";
   notify->header(h_Event).value() = "message-summary";
   peer.stack->send(*notify, &peer.tu);
   // 200 is the handler's default answer code, so it shows that the request got as far as the
   // handler.
   auto answer = peer.tu.takeResponse(200, NOTIFY);
   ASSERT_TRUE(answer);
   ASSERT_TRUE(bHandler.arrivals.waitForSize(1));
   EXPECT_EQ(bHandler.arrivals.items().front().method, NOTIFY);
}

} // namespace

namespace
{

// Throws from every callback, before answering anything.
class ThrowingHandler : public OutOfDialogHandler
{
public:
   void onSuccess(ClientOutOfDialogReqHandle, const SipMessage& r) override
   {
      // Noted before the throw, as nothing after it would run and the test waits for this entry.
      codes.add(r.header(h_StatusLine).statusCode());
      throw std::runtime_error("client handler failed");
   }
   void onFailure(ClientOutOfDialogReqHandle, const SipMessage& r) override
   {
      codes.add(r.header(h_StatusLine).statusCode());
      throw std::runtime_error("client handler failed");
   }
   void onReceivedRequest(ServerOutOfDialogReqHandle, const SipMessage&) override
   {
      // Leaves the request without an answer from the handler, so the DUM has to send one itself.
      throw std::runtime_error("server handler failed");
   }
   Recorder<int> codes;
};

// A throwing handler neither leaves a request unanswered nor a usage (and
// its dialog set) behind, on either side.
TEST(DumOutOfDialogThrowing, ThrowingHandlersLeaveNothingBehind)
{
   DumNode a;
   DumNode b;
   // Only this side starts a request, so only its profile needs a From address.
   a.profile->setDefaultFrom(a.aor("me"));
   ThrowingHandler aHandler;
   ThrowingHandler bHandler;
   a.dum->addOutOfDialogHandler(OPTIONS, &aHandler);
   b.dum->addOutOfDialogHandler(OPTIONS, &bHandler);
   a.start();
   b.start();
   a.run([&] { a.dum->send(a.dum->makeOutOfDialogRequest(b.aor("you"), a.profile, OPTIONS)); });
   ASSERT_TRUE(aHandler.codes.waitForSize(1));
   // The 500 comes from the other DUM in place of the answer its handler failed to give. A single
   // entry also shows that the throw on this side didn't cause a second callback.
   EXPECT_EQ(aHandler.codes.items(), std::vector<int>{500});
   // Both sides are checked, since the client usage and the server usage each keep a set in their
   // own DUM until they are gone.
   for (DumNode* n : {&a, &b})
   {
      EXPECT_TRUE(waitFor([&] {
         std::size_t sets = 99;
         n->run([&] { sets = n->dum->dialogSetCount(); });
         return sets == 0;
      }));
   }
}

} // namespace
