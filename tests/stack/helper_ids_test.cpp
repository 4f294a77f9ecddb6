// Identifiers and reason phrases.

#include <gtest/gtest.h>

#include <set>

#include "sipstack/stack/Helper.h"

using resip::Data;
using resip::Helper;

namespace
{

// Checks the identifiers that Helper generates, by their length, alphabet and lack of repeats, and
// the table that turns status codes into reason phrases. Branches, tags and Call-IDs are made in
// one loop and collected in sets, while isLowerHex judges their random part.
bool isLowerHex(const Data& text)
{
   for (char c : text.view())
   {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      {
         return false;
      }
   }
   // An empty text fails, so a branch with nothing after its prefix is not accepted.
   return !text.empty();
}

TEST(HelperIds, ShapesAndUniqueness)
{
   // A set drops duplicates, so 200 entries after 200 rounds mean that no value came twice.
   std::set<std::string> branches;
   std::set<std::string> tags;
   std::set<std::string> callIds;
   for (int i = 0; i < 200; ++i)
   {
      const Data branch = Helper::computeUniqueBranch();
      ASSERT_TRUE(branch.prefix("z9hG4bK")) << branch;
      EXPECT_TRUE(isLowerHex(branch.substr(7))) << branch;
      // The 7 characters of the cookie and 16 hex digits, which is 8 bytes.
      EXPECT_EQ(branch.size(), 7u + 16u);
      branches.insert(branch.toString());

      const Data tag = Helper::computeTag();
      // The size is given in bytes, and each byte becomes two hex digits.
      EXPECT_EQ(tag.size(), 2u * Helper::tagSize);
      EXPECT_TRUE(isLowerHex(tag)) << tag;
      tags.insert(tag.toString());

      const Data callId = Helper::computeCallId();
      EXPECT_EQ(callId.size(), 32u);
      EXPECT_TRUE(isLowerHex(callId)) << callId;
      callIds.insert(callId.toString());
   }
   EXPECT_EQ(branches.size(), 200u);
   EXPECT_EQ(tags.size(), 200u);
   EXPECT_EQ(callIds.size(), 200u);
   EXPECT_EQ(Helper::computeTag(10).size(), 20u);
   // A nonsense length still gives a usable tag.
   EXPECT_EQ(Helper::computeTag(0).size(), 2u);
   // Zero and negative sizes are raised to one byte, hence two digits.
   EXPECT_EQ(Helper::computeTag(-3).size(), 2u);
   EXPECT_EQ(Helper::branchMagicCookie(), Data("z9hG4bK"));
}

TEST(HelperReasons, KnownCodesAndGaps)
{
   const struct
   {
      int code;
      const char* reason;
   } cases[] = {
      {100, "Trying"},
      {180, "Ringing"},
      {183, "Session Progress"},
      {200, "OK"},
      {202, "Accepted"},
      {302, "Moved Temporarily"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {422, "Session Interval Too Small"},
      {481, "Call/Transaction Does Not Exist"},
      {487, "Request Terminated"},
      {491, "Request Pending"},
      {500, "Server Internal Error"},
      {504, "Server Time-out"},
      {603, "Decline"},
      {606, "Not Acceptable"},
      // No phrase: gaps, the edges of the table, nonsense.
      {0, ""},
      {-1, ""},
      {99, ""},
      {201, ""},
      {409, ""},
      {607, "Unwanted"},
      {608, "Rejected"},
      {609, ""},
      {700, ""},
   };
   // A code without a phrase gives an empty text. The table's upper edge lies between 608 and 609.
   for (const auto& c : cases)
   {
      EXPECT_EQ(Helper::getResponseCodeReason(c.code), Data(c.reason)) << c.code;
   }
}

} // namespace
