// Taking a record over: consumeRecord makes its result the only owner, so a
// consuming operation that returns on any path frees the record exactly once
// (the sanitizer reports a leak or a double free otherwise).
#include "records_test_support.h"

#include "tovrin/TovrinRecords.h"

#include <memory>

namespace
{

// Stands in for a consuming operation with an early return after the
// hand-over: the record is freed on both paths.
template <typename Record>
int
consumingOperation(Record* record, bool failLate)
{
   auto owned = Tovrin::consumeRecord(record);
   if (!owned)
   {
      return -1004;
   }
   if (failLate)
   {
      return -1;
   }
   return 0;
}

} // namespace

TEST(RecordsOwnership, ConsumeTakesTheRecordOverOnEveryPath)
{
   for (bool failLate : {false, true})
   {
      SCOPED_TRACE(failLate ? "late failure" : "success");
      EXPECT_EQ(consumingOperation(Ini_GetDefault(), failLate), failLate ? -1 : 0);
      EXPECT_EQ(consumingOperation(Acc_GetDefault(), failLate), failLate ? -1 : 0);
      EXPECT_EQ(consumingOperation(Dest_GetDefault(), failLate), failLate ? -1 : 0);
      EXPECT_EQ(consumingOperation(Vdo_GetDefault(), failLate), failLate ? -1 : 0);
      EXPECT_EQ(consumingOperation(Subscr_GetDefault(), failLate), failLate ? -1 : 0);
      EXPECT_EQ(consumingOperation(Subscr_GetBLF(), failLate), failLate ? -1 : 0);
      EXPECT_EQ(consumingOperation(Msg_GetDefault(), failLate), failLate ? -1 : 0);
   }
}

TEST(RecordsOwnership, ConsumeKeepsTheSameObjectAndRefusesNothingButNull)
{
   AccData* acc = Acc_GetDefault();
   Acc_AddXHeader(acc, "X-A", "1");
   std::unique_ptr<AccData> owned = Tovrin::consumeRecord(acc);
   EXPECT_EQ(owned.get(), acc);
   EXPECT_EQ(owned->xheaders.value.at("X-A"), "1");

   EXPECT_EQ(Tovrin::consumeRecord<IniData>(nullptr), nullptr);
}
