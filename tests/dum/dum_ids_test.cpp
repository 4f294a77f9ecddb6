// Dialog set and dialog ids from the four kinds of message a side sees:
// both sides name a set by Call-ID and From tag, and a dialog's local tag
// is the one this side chose, whichever way the message travels.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "sipstack/dum/DialogId.h"
#include "sipstack/dum/DialogSetId.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

template <class T>
std::string text(const T& value)
{
   std::ostringstream out;
   out << value;
   return out.str();
}

struct IdCase
{
   const char* name;
   bool request;
   bool fromWire;
   const char* dialog; // expected "callId-local-remote"
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

// Alice (From tag "a1") asks Bob (To tag "b1").
const IdCase idCases[] = {
   {"OurRequestLocalIsFromTag", true, false, "call-1-a1-b1"},
   {"AnswerToOurRequestLocalIsFromTag", false, true, "call-1-a1-b1"},
   {"RequestFromTheWireLocalIsToTag", true, true, "call-1-b1-a1"},
   {"OurAnswerLocalIsToTag", false, false, "call-1-b1-a1"},
};

class DumIdsTest : public ::testing::TestWithParam<IdCase>
{
};

TEST_P(DumIdsTest, IdsFromAMessage)
{
   const IdCase& c = GetParam();
   auto request = Helper::makeRequest(NameAddr(Data("<sip:bob@example.com>")),
                                      NameAddr(Data("<sip:alice@example.com>;tag=a1")), INFO);
   request->header(h_CallId).value() = "call-1";
   request->header(h_To).param(p_tag) = "b1";
   std::unique_ptr<SipMessage> msg = c.request ? std::move(request)
                                               : Helper::makeResponse(*request, 200);
   if (c.fromWire)
   {
      msg->setFromExternal();
   }
   else
   {
      msg->setFromTU();
   }
   const DialogSetId set(*msg);
   EXPECT_EQ(text(set), "call-1-a1");
   const DialogId dialog(*msg);
   EXPECT_EQ(text(dialog), c.dialog);
   EXPECT_EQ(dialog.getDialogSetId(), set);
   EXPECT_FALSE(dialog.empty());
}

INSTANTIATE_TEST_SUITE_P(Ids, DumIdsTest, ::testing::ValuesIn(idCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DumIdsOrder, OrderedHashableAndEmptyWithoutCallId)
{
   const DialogId a("c1", "l1", "r1");
   const DialogId b("c1", "l1", "r2");
   const DialogId c("c2", "l0", "r0");
   EXPECT_TRUE(a < b);
   EXPECT_TRUE(b < c);
   EXPECT_FALSE(b < a);
   EXPECT_FALSE(a < a);
   std::map<DialogId, int> byId{{c, 3}, {a, 1}, {b, 2}};
   EXPECT_EQ(byId.begin()->second, 1);
   std::unordered_set<DialogSetId> sets{DialogSetId("c1", "t1"), DialogSetId("c1", "t1"),
                                        DialogSetId("c1", "t2")};
   EXPECT_EQ(sets.size(), 2u);
   EXPECT_TRUE(DialogId().empty());
   EXPECT_TRUE(DialogSetId().empty());

   // A message without Call-ID or tags gives empty parts, no exception.
   SipMessage bare;
   EXPECT_NO_THROW({
      DialogId id(bare);
      EXPECT_TRUE(id.empty());
   });
}

} // namespace
