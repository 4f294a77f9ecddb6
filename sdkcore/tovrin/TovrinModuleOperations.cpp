// The account, call, mixer, subscription, message and device operations.
// Their components (user agent, conversation manager, registry) arrive
// later; until then each refuses with -1001 before initialisation and -1005
// after it, and keeps the record contract so that no application leaks:
// a record is taken over exactly where the finished operation takes it.

#include "sdkcore/tovrin/TovrinModule.h"

#include "sdkcore/tovrin/ErrorCodes.h"
#include "sdkcore/tovrin/LogMessage.h"

namespace Tovrin
{

// Gives the answer for operations that have no component behind them. The state is tested first,
// so the warning is logged only for an initialised module. The caller must already hold mLock,
// because this method takes no lock itself.
int TovrinModule::notImplementedLocked(const char* operation)
{
   if (!initializedLocked())
   {
      return Err::NotInitialized;
   }
   TVRN_LOG(LogLevel::Warning) << operation << ": not implemented";
   return Err::NotImplemented;
}

// Expands to the rest of a function body: the guard is declared in the caller's own scope and
// lives until the return value has been computed. Use it once, as the last statement, and never
// where mLock is already held, since std::mutex is not recursive. The final semicolon comes from
// the caller.
#define TVRN_NOT_IMPLEMENTED(name_)                \
   std::lock_guard<std::mutex> guard(mLock);      \
   return notImplementedLocked(name_)

// Accounts.

int TovrinModule::accountAdd(AccData* acc, uint32_t* accId)
{
   // Arguments are tested before the module's state, so a null pointer gives ArgumentNull even
   // before initialisation; callInvite tests in the opposite order.
   if (!acc || !accId)
   {
      return Err::ArgumentNull; // nothing taken over
   }
   // Taken over before the state is known, so the caller gives up the record even when the result
   // is NotInitialized. It is declared ahead of the macro's guard, so it is destroyed after the
   // mutex is released.
   auto record = consumeRecord(acc);
   TVRN_NOT_IMPLEMENTED("accountAdd");
}

int TovrinModule::accountUpdate(AccData* acc, uint32_t accId)
{
   // Id 0 is refused with the same code as a null record, so 0 can't name an account here.
   if (!acc || accId == 0)
   {
      return Err::ArgumentNull;
   }
   // The record passes to the user agent only once an update is accepted;
   // a refused one stays with the application.
   TVRN_NOT_IMPLEMENTED("accountUpdate");
}

// state is not written on any path, so the caller must look at the return code before reading it.
// The other getters below leave their outputs alone in the same way.
int TovrinModule::accountGetRegState(uint32_t accId, RegState* state)
{
   TVRN_NOT_IMPLEMENTED("accountGetRegState");
}

int TovrinModule::accountRegister(uint32_t accId, uint32_t expireTime)
{
   TVRN_NOT_IMPLEMENTED("accountRegister");
}

int TovrinModule::accountUnRegister(uint32_t accId)
{
   TVRN_NOT_IMPLEMENTED("accountUnRegister");
}

int TovrinModule::accountDelete(uint32_t accId)
{
   TVRN_NOT_IMPLEMENTED("accountDelete");
}

// Calls.

int TovrinModule::callInvite(DestData* dest, uint32_t* callId)
{
   // Locked by hand rather than through the macro, because the state decides whether the record is
   // taken over: callers keep it on NotInitialized and give it up on NotImplemented.
   std::lock_guard<std::mutex> guard(mLock);
   if (!initializedLocked())
   {
      return Err::NotInitialized; // nothing taken over
   }
   if (!dest)
   {
      return Err::ArgumentNull;
   }
   auto record = consumeRecord(dest);
   // Calls the helper directly, as the macro would declare a second guard in this scope.
   return notImplementedLocked("callInvite");
}

int TovrinModule::callReject(uint32_t callId, uint16_t statusCode)
{
   TVRN_NOT_IMPLEMENTED("callReject");
}

int TovrinModule::callAccept(uint32_t callId, bool withVideo)
{
   TVRN_NOT_IMPLEMENTED("callAccept");
}

int TovrinModule::callHold(uint32_t callId)
{
   TVRN_NOT_IMPLEMENTED("callHold");
}

int TovrinModule::callGetHoldState(uint32_t callId, HoldState* state)
{
   TVRN_NOT_IMPLEMENTED("callGetHoldState");
}

int TovrinModule::callGetVideoState(uint32_t callId, bool* withVideo)
{
   TVRN_NOT_IMPLEMENTED("callGetVideoState");
}

int TovrinModule::callMuteMic(uint32_t callId, bool mute)
{
   TVRN_NOT_IMPLEMENTED("callMuteMic");
}

int TovrinModule::callMuteCam(uint32_t callId, bool mute)
{
   TVRN_NOT_IMPLEMENTED("callMuteCam");
}

// The arguments go unchecked, so a null tones gives the same result as valid input.
int TovrinModule::callSendDtmf(uint32_t callId, const char* tones, uint16_t durationMs, uint16_t intertoneGapMs,
                               DtmfMethod method)
{
   TVRN_NOT_IMPLEMENTED("callSendDtmf");
}

int TovrinModule::callPlayFile(uint32_t callId, const char* pathToMp3File, bool loop, uint32_t* playerId)
{
   TVRN_NOT_IMPLEMENTED("callPlayFile");
}

int TovrinModule::callStopPlayFile(uint32_t playerId)
{
   TVRN_NOT_IMPLEMENTED("callStopPlayFile");
}

int TovrinModule::callRecordFile(uint32_t callId, const char* pathToMp3File)
{
   TVRN_NOT_IMPLEMENTED("callRecordFile");
}

int TovrinModule::callStopRecordFile(uint32_t callId)
{
   TVRN_NOT_IMPLEMENTED("callStopRecordFile");
}

int TovrinModule::callTransferBlind(uint32_t callId, const char* toExt)
{
   TVRN_NOT_IMPLEMENTED("callTransferBlind");
}

int TovrinModule::callTransferAttended(uint32_t fromCallId, uint32_t toCallId)
{
   TVRN_NOT_IMPLEMENTED("callTransferAttended");
}

int TovrinModule::callSetVideoRenderer(uint32_t callId, void* rendererOrView, bool isView)
{
   TVRN_NOT_IMPLEMENTED("callSetVideoRenderer");
}

int TovrinModule::callRenegotiate(uint32_t callId)
{
   TVRN_NOT_IMPLEMENTED("callRenegotiate");
}

int TovrinModule::callBye(uint32_t callId)
{
   TVRN_NOT_IMPLEMENTED("callBye");
}

// hdrValueLen is neither read nor written here, so a caller can't take a needed buffer size from
// it.
int TovrinModule::callGetSipHeader(uint32_t callId, const char* hdrName, char* hdrValue, uint32_t* hdrValueLen)
{
   TVRN_NOT_IMPLEMENTED("callGetSipHeader");
}

// Mixer.

int TovrinModule::mixerSwitchToCall(uint32_t callId)
{
   TVRN_NOT_IMPLEMENTED("mixerSwitchToCall");
}

int TovrinModule::mixerMakeConference()
{
   TVRN_NOT_IMPLEMENTED("mixerMakeConference");
}

// Subscriptions and messages.

int TovrinModule::subscriptionCreate(SubscrData* subscr, uint32_t* subscrId)
{
   std::lock_guard<std::mutex> guard(mLock);
   if (!initializedLocked())
   {
      return Err::NotInitialized; // nothing taken over
   }
   // A null output pointer is refused before the record is consumed, so the application still owns
   // subscr after ArgumentNull.
   if (!subscr || !subscrId)
   {
      return Err::ArgumentNull;
   }
   auto record = consumeRecord(subscr);
   return notImplementedLocked("subscriptionCreate");
}

int TovrinModule::subscriptionDestroy(uint32_t subscrId)
{
   TVRN_NOT_IMPLEMENTED("subscriptionDestroy");
}

int TovrinModule::messageSend(MsgData* msg, uint32_t* messageId)
{
   std::lock_guard<std::mutex> guard(mLock);
   if (!initializedLocked())
   {
      return Err::NotInitialized; // nothing taken over
   }
   if (!msg || !messageId)
   {
      return Err::ArgumentNull;
   }
   // From here on the caller must not touch msg again, although the result is still an error code.
   auto record = consumeRecord(msg);
   return notImplementedLocked("messageSend");
}

// Devices. Once the conversation manager exists these test for it rather
// than for the callback thread.

int TovrinModule::dvcGetPlayoutDevices(uint32_t* count)
{
   // count stays as the caller set it, so a loop over devices must not rely on it after an error.
   TVRN_NOT_IMPLEMENTED("dvcGetPlayoutDevices");
}

int TovrinModule::dvcGetRecordingDevices(uint32_t* count)
{
   TVRN_NOT_IMPLEMENTED("dvcGetRecordingDevices");
}

int TovrinModule::dvcGetVideoDevices(uint32_t* count)
{
   TVRN_NOT_IMPLEMENTED("dvcGetVideoDevices");
}

// name and guid get no terminator here, so a caller must not read them as text after an error.
int TovrinModule::dvcGetPlayoutDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                                      uint32_t guidLength)
{
   TVRN_NOT_IMPLEMENTED("dvcGetPlayoutDevice");
}

int TovrinModule::dvcGetRecordingDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                                        uint32_t guidLength)
{
   TVRN_NOT_IMPLEMENTED("dvcGetRecordingDevice");
}

int TovrinModule::dvcGetVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                                    uint32_t guidLength)
{
   TVRN_NOT_IMPLEMENTED("dvcGetVideoDevice");
}

int TovrinModule::dvcSetPlayoutDevice(uint16_t index)
{
   TVRN_NOT_IMPLEMENTED("dvcSetPlayoutDevice");
}

int TovrinModule::dvcSetRecordingDevice(uint16_t index)
{
   TVRN_NOT_IMPLEMENTED("dvcSetRecordingDevice");
}

int TovrinModule::dvcSetVideoDevice(uint16_t index)
{
   TVRN_NOT_IMPLEMENTED("dvcSetVideoDevice");
}

int TovrinModule::dvcSetVideoParams(VideoData* video)
{
   // Null is refused without taking the lock, so this answer is the same before and after
   // initialisation.
   if (!video)
   {
      return Err::ArgumentNull;
   }
   // That includes NotInitialized, where callInvite would leave its record with the caller.
   auto record = consumeRecord(video); // taken over on every other path
   TVRN_NOT_IMPLEMENTED("dvcSetVideoParams");
}

#undef TVRN_NOT_IMPLEMENTED

} // namespace Tovrin
