// The account, call, mixer, subscription, message and device operations
// before their components exist: refused before initialisation, "Not
// implemented" after it, and records taken over exactly where the finished
// operations take them. Under ASan a record kept twice or lost shows up as a
// double free or a leak.

#include "module_test_support.h"

#include "sdkcore/tovrin/Records.h"

#include <functional>

namespace
{
using tovrin_test::ModuleFixture;

// One table row: the name labels a failed check, and the callable fixes the arguments so that a
// test loop supplies only the module and compares the returned code.
struct Operation
{
   const char* name;
   std::function<int(TovrinModuleHandle)> call;
};

std::vector<Operation> plainOperations()
{
   // The output targets are static because the lambdas outlive this function inside the returned
   // vector. Static storage also lets them be used with empty capture lists; automatic variables
   // would need capturing and would dangle by reference.
   static uint32_t id;
   static RegState regState;
   static HoldState holdState;
   static bool flag;
   static char buffer[16];
   static uint32_t length;
   // Rows share these targets, so they must run one after another. The Call_GetSipHeader row sets
   // length back to 16 before each call, since the operation receives a pointer to it and could
   // change it. The device rows split the 16-byte buffer into two halves of 8.
   return {
      {"Account_GetRegState", [](TovrinModuleHandle m) { return Account_GetRegState(m, 1, &regState); }},
      {"Account_Register", [](TovrinModuleHandle m) { return Account_Register(m, 1, 300); }},
      {"Account_Unregister", [](TovrinModuleHandle m) { return Account_Unregister(m, 1); }},
      {"Account_Delete", [](TovrinModuleHandle m) { return Account_Delete(m, 1); }},
      {"Call_Reject", [](TovrinModuleHandle m) { return Call_Reject(m, 201, 486); }},
      {"Call_Accept", [](TovrinModuleHandle m) { return Call_Accept(m, 201, true); }},
      {"Call_Hold", [](TovrinModuleHandle m) { return Call_Hold(m, 201); }},
      {"Call_GetHoldState", [](TovrinModuleHandle m) { return Call_GetHoldState(m, 201, &holdState); }},
      {"Call_GetVideoState", [](TovrinModuleHandle m) { return Call_GetVideoState(m, 201, &flag); }},
      {"Call_MuteMic", [](TovrinModuleHandle m) { return Call_MuteMic(m, 201, true); }},
      {"Call_MuteCam", [](TovrinModuleHandle m) { return Call_MuteCam(m, 201, true); }},
      {"Call_SendDtmf", [](TovrinModuleHandle m) { return Call_SendDtmf(m, 201, "12#", 200, 50, DtmfMethod(0)); }},
      {"Call_PlayFile", [](TovrinModuleHandle m) { return Call_PlayFile(m, 0, "tone.mp3", true, &id); }},
      {"Call_StopPlayFile", [](TovrinModuleHandle m) { return Call_StopPlayFile(m, 201); }},
      {"Call_RecordFile", [](TovrinModuleHandle m) { return Call_RecordFile(m, 201, "out.mp3"); }},
      {"Call_StopRecordFile", [](TovrinModuleHandle m) { return Call_StopRecordFile(m, 201); }},
      {"Call_TransferBlind", [](TovrinModuleHandle m) { return Call_TransferBlind(m, 201, "202"); }},
      {"Call_TransferAttended", [](TovrinModuleHandle m) { return Call_TransferAttended(m, 201, 202); }},
      {"Call_SetVideoRenderer", [](TovrinModuleHandle m) { return Call_SetVideoRenderer(m, 0, nullptr); }},
      {"Call_SetVideoWindow", [](TovrinModuleHandle m) { return Call_SetVideoWindow(m, 0, nullptr); }},
      {"Call_Renegotiate", [](TovrinModuleHandle m) { return Call_Renegotiate(m, 201); }},
      {"Call_Bye", [](TovrinModuleHandle m) { return Call_Bye(m, 201); }},
      {"Call_GetSipHeader",
       [](TovrinModuleHandle m) { length = sizeof(buffer); return Call_GetSipHeader(m, 201, "Via", buffer, &length); }},
      {"Mixer_SwitchToCall", [](TovrinModuleHandle m) { return Mixer_SwitchToCall(m, 201); }},
      {"Mixer_MakeConference", [](TovrinModuleHandle m) { return Mixer_MakeConference(m); }},
      {"Subscription_Destroy", [](TovrinModuleHandle m) { return Subscription_Destroy(m, 101); }},
      {"Dvc_GetPlayoutDevices", [](TovrinModuleHandle m) { return Dvc_GetPlayoutDevices(m, &id); }},
      {"Dvc_GetRecordingDevices", [](TovrinModuleHandle m) { return Dvc_GetRecordingDevices(m, &id); }},
      {"Dvc_GetVideoDevices", [](TovrinModuleHandle m) { return Dvc_GetVideoDevices(m, &id); }},
      {"Dvc_GetPlayoutDevice",
       [](TovrinModuleHandle m) { return Dvc_GetPlayoutDevice(m, 0, buffer, 8, buffer + 8, 8); }},
      {"Dvc_GetRecordingDevice",
       [](TovrinModuleHandle m) { return Dvc_GetRecordingDevice(m, 0, buffer, 8, buffer + 8, 8); }},
      {"Dvc_GetVideoDevice", [](TovrinModuleHandle m) { return Dvc_GetVideoDevice(m, 0, buffer, 8, buffer + 8, 8); }},
      {"Dvc_SetPlayoutDevice", [](TovrinModuleHandle m) { return Dvc_SetPlayoutDevice(m, 0); }},
      {"Dvc_SetRecordingDevice", [](TovrinModuleHandle m) { return Dvc_SetRecordingDevice(m, 0); }},
      {"Dvc_SetVideoDevice", [](TovrinModuleHandle m) { return Dvc_SetVideoDevice(m, 0); }},
   };
}

// An operation that may take its record over. Each row knows on which
// paths the library deletes the record; on the others the test deletes it.
struct RecordOperation
{
   const char* name;
   // withRecord false passes a null record. withOut false passes a null output pointer, except
   // that Account_Update turns it into account id 0 and Dvc_SetVideoParams ignores it.
   std::function<int(TovrinModuleHandle, bool withRecord, bool withOut)> call;
};

// Makes a record if asked, runs the operation and settles ownership: with taken true the library
// has the record and it must not be touched again, otherwise it is deleted here. Call sites name
// Record explicitly, which lets their lambdas convert to the std::function parameter.
template <typename Record>
int callWith(Record* (*make)(), bool withRecord, bool taken, const std::function<int(Record*)>& op)
{
   Record* record = withRecord ? make() : nullptr;
   const int rc = op(record);
   if (record && !taken)
   {
      delete record;
   }
   return rc;
}

std::vector<RecordOperation> recordOperations()
{
   static uint32_t out;
   // Captures nothing, because out is static, and is copied into the rows through [=]. Capturing
   // it by reference would leave the rows with a dangling reference once this function returns.
   auto outOr = [](bool withOut) { return withOut ? &out : nullptr; };
   return {
      {"Account_Add",
       [=](TovrinModuleHandle m, bool rec, bool withOut) {
          // The module's state plays no part: with a record and an output, the record is taken
          // even when the call is refused with -1001 before initialisation.
          const bool taken = rec && withOut;
          return callWith<AccData>(Acc_GetDefault, rec, taken,
                                   [&](AccData* r) { return Account_Add(m, r, outOr(withOut)); });
       }},
      {"Account_Update",
       [=](TovrinModuleHandle m, bool rec, bool withOut) {
          // An update leaves the record with the caller on each path, so callWith deletes it
          // whatever the result.
          return callWith<AccData>(Acc_GetDefault, rec, false,
                                   [&](AccData* r) { return Account_Update(m, r, withOut ? 1 : 0); });
       }},
      {"Call_Invite",
       [=](TovrinModuleHandle m, bool rec, bool withOut) {
          // Only the state decides here, not the output: before initialisation the caller keeps
          // the record, afterwards it is taken even with a null id pointer. The state is read
          // before the operation runs.
          const bool taken = rec && Module_IsInitialized(m);
          return callWith<DestData>(Dest_GetDefault, rec, taken,
                                    [&](DestData* r) { return Call_Invite(m, r, outOr(withOut)); });
       }},
      {"Subscription_Create",
       [=](TovrinModuleHandle m, bool rec, bool withOut) {
          // Record, output and an initialised module are all needed. Called with (true, true)
          // before initialisation, the result is -1001 and callWith deletes the record; after it,
          // the result is -1005 and the library has taken it.
          const bool taken = rec && withOut && Module_IsInitialized(m);
          return callWith<SubscrData>(Subscr_GetDefault, rec, taken,
                                      [&](SubscrData* r) { return Subscription_Create(m, r, outOr(withOut)); });
       }},
      {"Message_Send",
       [=](TovrinModuleHandle m, bool rec, bool withOut) {
          const bool taken = rec && withOut && Module_IsInitialized(m);
          return callWith<MsgData>(Msg_GetDefault, rec, taken,
                                   [&](MsgData* r) { return Message_Send(m, r, outOr(withOut)); });
       }},
      {"Dvc_SetVideoParams",
       [=](TovrinModuleHandle m, bool rec, bool) {
          // Passing rec twice means that an existing record is always taken, including when the
          // uninitialised module refuses the call.
          return callWith<VideoData>(Vdo_GetDefault, rec, rec,
                                     [&](VideoData* r) { return Dvc_SetVideoParams(m, r); });
       }},
   };
}

class ModuleOperations : public ModuleFixture
{
};

TEST_F(ModuleOperations, RefusedUntilInitialisedThenNotImplemented)
{
   // The fixture guarantees an uninitialised module at this point, so both loops must come before
   // Module_Initialize. Afterwards the same rows run again with the same arguments, and only the
   // state changes the code from -1001 to -1005.
   for (const Operation& op : plainOperations())
   {
      EXPECT_EQ(op.call(module), -1001) << op.name;
   }
   for (const RecordOperation& op : recordOperations())
   {
      EXPECT_EQ(op.call(module, true, true), -1001) << op.name;
   }

   ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0);
   for (const Operation& op : plainOperations())
   {
      EXPECT_EQ(op.call(module), -1005) << op.name;
   }
   for (const RecordOperation& op : recordOperations())
   {
      EXPECT_EQ(op.call(module, true, true), -1005) << op.name;
   }
}

TEST_F(ModuleOperations, NullRecordsAndOutputsAreRefusedWithoutTakingAnything)
{
   ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0);
   // Argument checks come ahead of the "Not implemented" result: the module is initialised, yet a
   // null record yields -1004 rather than -1005. This holds for Call_Invite too, whose record is
   // not optional.
   for (const RecordOperation& op : recordOperations())
   {
      EXPECT_EQ(op.call(module, false, true), -1004) << op.name << " without record";
   }
   // A missing output (or account id 0 for an update) refuses a record too,
   // and the record stays with the caller. Dvc_SetVideoParams has no output.
   for (const RecordOperation& op : recordOperations())
   {
      if (std::string(op.name) == "Dvc_SetVideoParams" || std::string(op.name) == "Call_Invite")
      {
         continue; // no output to leave out
      }
      // Account_Add, Subscription_Create and Message_Send get a null output here and
      // Account_Update gets id 0. For each of them taken works out as false, so callWith deletes
      // the refused record.
      EXPECT_EQ(op.call(module, true, false), -1004) << op.name << " without output";
   }
   // Call_Invite's id output is optional.
   uint32_t* noId = nullptr;
   // The record is not deleted here because an initialised module takes it over, matching the rule
   // in the Call_Invite row.
   EXPECT_EQ(Call_Invite(module, Dest_GetDefault(), noId), -1005);
}

} // namespace
