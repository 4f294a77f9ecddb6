// Account instance ids: "<urn:uuid:" + a random version-4 UUID + ">".
#include "tovrin/TovrinRecords.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

TEST(RecordsInstanceId, FormatAndVersionBits)
{
   // The 4 that opens the third group is the version, and [89ab] the variant, whose top two bits
   // are 10.
   static const std::regex kForm(
      "<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");
   std::set<std::string> seen;
   for (int i = 0; i < 200; ++i)
   {
      const std::string id = Acc_GenerateInstanceId();
      // 10 characters of prefix, 36 of UUID and the closing bracket.
      ASSERT_EQ(id.size(), 47u) << id;
      ASSERT_TRUE(std::regex_match(id, kForm)) << id;
      seen.insert(id);
   }
   EXPECT_EQ(seen.size(), 200u) << "an id repeated";
}

TEST(RecordsInstanceId, EachCallOverwritesTheSameText)
{
   const char* first = Acc_GenerateInstanceId();
   // Copied before the second call, which overwrites the buffer that first points to.
   const std::string firstText = first;
   const char* second = Acc_GenerateInstanceId();
   EXPECT_EQ(first, second);
   EXPECT_NE(firstText, std::string(second));
   EXPECT_EQ(std::string(second).size(), 47u);
}
