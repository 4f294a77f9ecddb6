// tovrin: the module interface for C++ applications. Module_Create returns
// it; each C function of Tovrin.h forwards to one operation here.
//
// Threads: any thread; the module serialises its operations with one mutex
// (version and versionCode excepted). Do not call initialize or
// unInitialize from a callback.
#ifndef TOVRIN_ITOVRINMODULE_H
#define TOVRIN_ITOVRINMODULE_H

#include "tovrin/ITovrinEventHandler.h"
#include "tovrin/Tovrin.h"

namespace Tovrin
{

// Applications call through this class's virtual table, so the order and signatures of its
// operations are a binary contract: inserting, removing or reordering one breaks callers built
// against the earlier layout.
class ITovrinModule
{
protected:
   // The library owns the module and destroys it at process exit.
   virtual ~ITovrinModule() = default;

public:
   // The record belongs to the library from this call on, even when the result is an error, so the
   // caller must neither reuse nor delete it.
   virtual int initialize(IniData* ini) = 0;
   virtual int unInitialize() = 0;
   virtual bool isInitialized() = 0;
   // The text lasts only until the next initialisation; copy it to keep it longer.
   virtual const char* homeFolder() = 0;
   // The next call replaces the text, so copy it before calling again.
   virtual const char* version() = 0;
   virtual int versionCode() = 0;
   virtual int zipLogFile() = 0;
   // The two reserved operations hold places in the virtual table; deleting them would shift every
   // operation declared after them.
   virtual void reservedSlot1() = 0;
   virtual void reservedSlot2() = 0;

   // Both pointers are required. If either is null the record stays with the caller; on any other
   // outcome, errors included, the library has it.
   virtual int accountAdd(AccData* acc, uint32_t* accId) = 0;
   // Ownership differs from accountAdd: the record passes to the library only on result 0, so
   // after any error the caller still has to delete it.
   virtual int accountUpdate(AccData* acc, uint32_t accId) = 0;
   virtual int accountGetRegState(uint32_t accId, RegState* state) = 0;
   virtual int accountRegister(uint32_t accId, uint32_t expireTime) = 0;
   virtual int accountUnRegister(uint32_t accId) = 0;
   virtual int accountDelete(uint32_t accId) = 0;

   // callId may be null here, unlike accId in accountAdd. The record stays with the caller only
   // when dest is null or the module is not initialised.
   virtual int callInvite(DestData* dest, uint32_t* callId) = 0;
   virtual int callReject(uint32_t callId, uint16_t statusCode) = 0;
   virtual int callAccept(uint32_t callId, bool withVideo) = 0;
   virtual int callHold(uint32_t callId) = 0;
   virtual int callGetHoldState(uint32_t callId, HoldState* state) = 0;
   virtual int callGetVideoState(uint32_t callId, bool* withVideo) = 0;
   virtual int callMuteMic(uint32_t callId, bool mute) = 0;
   virtual int callMuteCam(uint32_t callId, bool mute) = 0;
   virtual int callSendDtmf(uint32_t callId, const char* tones, uint16_t durationMs, uint16_t intertoneGapMs,
                            DtmfMethod method) = 0;
   // A callId of 0 plays without a call. The id written to playerId, not the call's, is what
   // callStopPlayFile takes.
   virtual int callPlayFile(uint32_t callId, const char* pathToMp3File, bool loop, uint32_t* playerId) = 0;
   virtual int callStopPlayFile(uint32_t playerId) = 0;
   // Recording has no id of its own: callStopRecordFile names it by the call.
   virtual int callRecordFile(uint32_t callId, const char* pathToMp3File) = 0;
   virtual int callStopRecordFile(uint32_t callId) = 0;
   virtual int callTransferBlind(uint32_t callId, const char* toExt) = 0;
   virtual int callTransferAttended(uint32_t fromCallId, uint32_t toCallId) = 0;
   // rendererOrView is an IVideoRenderer, or a native view when isView is true.
   virtual int callSetVideoRenderer(uint32_t callId, void* rendererOrView, bool isView) = 0;
   virtual int callRenegotiate(uint32_t callId) = 0;
   virtual int callBye(uint32_t callId) = 0;
   // Meant for two calls: a null hdrValue first stores the length in hdrValueLen, then a buffer
   // receives up to that many bytes. No NUL is added, so a 20-byte value needs 21 bytes if the
   // caller wants to terminate it.
   virtual int callGetSipHeader(uint32_t callId, const char* hdrName, char* hdrValue, uint32_t* hdrValueLen) = 0;

   virtual int mixerSwitchToCall(uint32_t callId) = 0;
   virtual int mixerMakeConference() = 0;

   // A null argument or an uninitialised module leaves the record with the caller, here and in
   // messageSend; otherwise the library takes it.
   virtual int subscriptionCreate(SubscrData* subscr, uint32_t* subscrId) = 0;
   virtual int subscriptionDestroy(uint32_t subscrId) = 0;
   virtual int messageSend(MsgData* msg, uint32_t* messageId) = 0;

   virtual int dvcGetPlayoutDevices(uint32_t* count) = 0;
   virtual int dvcGetRecordingDevices(uint32_t* count) = 0;
   virtual int dvcGetVideoDevices(uint32_t* count) = 0;
   virtual int dvcGetPlayoutDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                                   uint32_t guidLength) = 0;
   virtual int dvcGetRecordingDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                                     uint32_t guidLength) = 0;
   virtual int dvcGetVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                                 uint32_t guidLength) = 0;
   virtual int dvcSetPlayoutDevice(uint16_t index) = 0;
   virtual int dvcSetRecordingDevice(uint16_t index) = 0;
   virtual int dvcSetVideoDevice(uint16_t index) = 0;
   // A non-null record is taken over whatever the result.
   virtual int dvcSetVideoParams(VideoData* video) = 0;

   // For all the callback setters, null clears the registration, and a call before initialize
   // gives -1001, so register after initialising.
   virtual int callbackSetDevicesAudioChanged(OnDevicesAudioChanged callback) = 0;
   virtual int callbackSetSubscriptionState(OnSubscriptionState callback) = 0;
   virtual int callbackSetAccountRegState(OnAccountRegState callback) = 0;
   virtual int callbackSetNetworkState(OnNetworkState callback) = 0;
   virtual int callbackSetPlayerState(OnPlayerState callback) = 0;
   virtual int callbackSetRingerState(OnRingerState callback) = 0;
   virtual int callbackSetCallIncoming(OnCallIncoming callback) = 0;
   virtual int callbackSetCallConnected(OnCallConnected callback) = 0;
   virtual int callbackSetCallTerminated(OnCallTerminated callback) = 0;
   virtual int callbackSetCallProceeding(OnCallProceeding callback) = 0;
   virtual int callbackSetCallDtmfReceived(OnCallDtmfReceived callback) = 0;
   virtual int callbackSetCallTransferred(OnCallTransferred callback) = 0;
   virtual int callbackSetCallRedirected(OnCallRedirected callback) = 0;
   virtual int callbackSetCallSwitched(OnCallSwitched callback) = 0;
   virtual int callbackSetCallHeld(OnCallHeld callback) = 0;
   virtual int callbackSetMessageSentState(OnMessageSentState callback) = 0;
   virtual int callbackSetMessageIncoming(OnMessageIncoming callback) = 0;
   // An installed handler replaces the C callbacks for every event, and null brings them back into
   // use. The library keeps only a pointer, so the object must stay alive while installed.
   virtual int callbackSetEventHandler(ITovrinEventHandler* handler) = 0;

   // Gives back a text that a callback received as a copy; other texts are ignored.
   virtual void freeCallbackString(const char* text) = 0;
};

} // namespace Tovrin

#endif // TOVRIN_ITOVRINMODULE_H
