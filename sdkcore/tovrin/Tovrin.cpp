// The exported C functions: each forwards to one operation of the module
// interface with its arguments unchanged. The handle is not checked: it is
// the pointer Module_Create returned.
//
// Threads: those of the module's operations.

#include "tovrin/ITovrinModule.h"
#include "tovrin/Tovrin.h"


extern "C" {

// Module_Create returns the address of one static module, so handles from repeated calls are equal
// and share all state. A null record gives ArgumentNull and a second initialisation
// AlreadyInitialized. The record has already gone through consumeRecord when that second refusal
// is decided.
TOVRIN_API int Module_Initialize(TovrinModuleHandle m, IniData* ini) { return m->initialize(ini); }
// Returns NotInitialized when there is nothing to take down. Called from inside a callback, it
// sets the callback thread aside to be joined later, because a thread cannot join itself.
TOVRIN_API int Module_UnInitialize(TovrinModuleHandle m) { return m->unInitialize(); }
// True while the callback thread object exists, which includes the case where that thread failed
// to start.
TOVRIN_API bool Module_IsInitialized(TovrinModuleHandle m) { return m->isInitialized(); }
// The pointer refers to text inside the module's settings. It stays valid after
// Module_UnInitialize, which keeps the settings, but the next successful initialisation replaces
// them, so copy the text if it must last. Before the first initialisation the result is the empty
// text.
TOVRIN_API const char* Module_HomeFolder(TovrinModuleHandle m) { return m->homeFolder(); }
// Usable before initialisation, when it gives "Tovrin: 1.0.3 from 20250209_0015"; afterwards the
// brand name comes first. The text sits in a buffer per thread, which the next call on the same
// thread overwrites.
TOVRIN_API const char* Module_Version(TovrinModuleHandle m) { return m->version(); }
TOVRIN_API int Module_VersionCode(TovrinModuleHandle m) { return m->versionCode(); }

// The new account's id comes back through accId; the int result carries the status. The other
// account functions take that id by value.
TOVRIN_API int Account_Add(TovrinModuleHandle m, AccData* acc, uint32_t* accId) { return m->accountAdd(acc, accId); }
TOVRIN_API int Account_Update(TovrinModuleHandle m, AccData* acc, uint32_t accId)
{
   return m->accountUpdate(acc, accId);
}
TOVRIN_API int Account_GetRegState(TovrinModuleHandle m, uint32_t accId, RegState* state)
{
   return m->accountGetRegState(accId, state);
}
TOVRIN_API int Account_Register(TovrinModuleHandle m, uint32_t accId, uint32_t expireTime)
{
   return m->accountRegister(accId, expireTime);
}
TOVRIN_API int Account_Unregister(TovrinModuleHandle m, uint32_t accId) { return m->accountUnRegister(accId); }
TOVRIN_API int Account_Delete(TovrinModuleHandle m, uint32_t accId) { return m->accountDelete(accId); }

// Takes a record built with Dest_GetDefault and its setters; the id for the later call functions
// is returned through callId.
TOVRIN_API int Call_Invite(TovrinModuleHandle m, DestData* dest, uint32_t* callId)
{
   return m->callInvite(dest, callId);
}
TOVRIN_API int Call_Reject(TovrinModuleHandle m, uint32_t callId, uint16_t statusCode)
{
   return m->callReject(callId, statusCode);
}
TOVRIN_API int Call_Accept(TovrinModuleHandle m, uint32_t callId, bool withVideo)
{
   return m->callAccept(callId, withVideo);
}
TOVRIN_API int Call_Hold(TovrinModuleHandle m, uint32_t callId) { return m->callHold(callId); }
TOVRIN_API int Call_GetHoldState(TovrinModuleHandle m, uint32_t callId, HoldState* state)
{
   return m->callGetHoldState(callId, state);
}
TOVRIN_API int Call_GetVideoState(TovrinModuleHandle m, uint32_t callId, bool* withVideo)
{
   return m->callGetVideoState(callId, withVideo);
}
TOVRIN_API int Call_MuteMic(TovrinModuleHandle m, uint32_t callId, bool mute) { return m->callMuteMic(callId, mute); }
TOVRIN_API int Call_MuteCam(TovrinModuleHandle m, uint32_t callId, bool mute) { return m->callMuteCam(callId, mute); }
TOVRIN_API int Call_SendDtmf(TovrinModuleHandle m, uint32_t callId, const char* tones, uint16_t durationMs,
                             uint16_t intertoneGapMs, DtmfMethod method)
{
   return m->callSendDtmf(callId, tones, durationMs, intertoneGapMs, method);
}
// playerId receives the id that Call_StopPlayFile needs; the call id does not serve there.
TOVRIN_API int Call_PlayFile(TovrinModuleHandle m, uint32_t callId, const char* pathToMp3File, bool loop,
                             uint32_t* playerId)
{
   return m->callPlayFile(callId, pathToMp3File, loop, playerId);
}
// Takes a player id, whereas Call_StopRecordFile takes a call id. Both are uint32_t, so the
// compiler does not catch a mix-up.
TOVRIN_API int Call_StopPlayFile(TovrinModuleHandle m, uint32_t playerId) { return m->callStopPlayFile(playerId); }
TOVRIN_API int Call_RecordFile(TovrinModuleHandle m, uint32_t callId, const char* pathToMp3File)
{
   return m->callRecordFile(callId, pathToMp3File);
}
TOVRIN_API int Call_StopRecordFile(TovrinModuleHandle m, uint32_t callId) { return m->callStopRecordFile(callId); }
TOVRIN_API int Call_TransferBlind(TovrinModuleHandle m, uint32_t callId, const char* toExt)
{
   return m->callTransferBlind(callId, toExt);
}
// Both ids have the same type, so swapping them compiles without a warning; the order is from,
// then to.
TOVRIN_API int Call_TransferAttended(TovrinModuleHandle m, uint32_t fromCallId, uint32_t toCallId)
{
   return m->callTransferAttended(fromCallId, toCallId);
}
TOVRIN_API int Call_SetVideoRenderer(TovrinModuleHandle m, uint32_t callId, TovrinVideoRenderer* renderer)
{
   // The module method takes renderers and native views through one void pointer, which loses the
   // type. The false is what marks this pointer as a TovrinVideoRenderer, so it must stay in step
   // with the parameter type above.
   return m->callSetVideoRenderer(callId, renderer, false);
}
TOVRIN_API int Call_SetVideoWindow(TovrinModuleHandle m, uint32_t callId, void* view)
{
   // Here true marks the pointer as a view. With false, the window handle would be taken for a
   // renderer object.
   return m->callSetVideoRenderer(callId, view, true);
}
TOVRIN_API int Call_Renegotiate(TovrinModuleHandle m, uint32_t callId) { return m->callRenegotiate(callId); }
TOVRIN_API int Call_Bye(TovrinModuleHandle m, uint32_t callId) { return m->callBye(callId); }
// The length goes by pointer, so the module can both read it and write to it, unlike the buffer
// lengths of the device functions below, which go by value.
TOVRIN_API int Call_GetSipHeader(TovrinModuleHandle m, uint32_t callId, const char* hdrName, char* hdrValue,
                                 uint32_t* hdrValueLen)
{
   return m->callGetSipHeader(callId, hdrName, hdrValue, hdrValueLen);
}

TOVRIN_API int Mixer_SwitchToCall(TovrinModuleHandle m, uint32_t callId) { return m->mixerSwitchToCall(callId); }
TOVRIN_API int Mixer_MakeConference(TovrinModuleHandle m) { return m->mixerMakeConference(); }

// The record comes from Subscr_GetDefault or Subscr_GetBLF; the id written to subscrId is the one
// Subscription_Destroy takes.
TOVRIN_API int Subscription_Create(TovrinModuleHandle m, SubscrData* subscr, uint32_t* subscrId)
{
   return m->subscriptionCreate(subscr, subscrId);
}
TOVRIN_API int Subscription_Destroy(TovrinModuleHandle m, uint32_t subscrId) { return m->subscriptionDestroy(subscrId); }
// The record is built with Msg_GetDefault and its setters, and messageId receives the id of this
// message.
TOVRIN_API int Message_Send(TovrinModuleHandle m, MsgData* msg, uint32_t* messageId)
{
   return m->messageSend(msg, messageId);
}

// The count is 32 bits wide, while the functions that take a device index accept 16 bits. A loop
// over the count narrows its variable at the call, where 65536 would turn into 0.
TOVRIN_API int Dvc_GetPlayoutDevices(TovrinModuleHandle m, uint32_t* count) { return m->dvcGetPlayoutDevices(count); }
TOVRIN_API int Dvc_GetRecordingDevices(TovrinModuleHandle m, uint32_t* count)
{
   return m->dvcGetRecordingDevices(count);
}
TOVRIN_API int Dvc_GetVideoDevices(TovrinModuleHandle m, uint32_t* count) { return m->dvcGetVideoDevices(count); }
// Each text buffer is followed by its own length. Both lengths go by value, so a needed size
// cannot be reported back through them.
TOVRIN_API int Dvc_GetPlayoutDevice(TovrinModuleHandle m, uint16_t index, char* name, uint32_t nameLength, char* guid,
                                    uint32_t guidLength)
{
   return m->dvcGetPlayoutDevice(index, name, nameLength, guid, guidLength);
}
TOVRIN_API int Dvc_GetRecordingDevice(TovrinModuleHandle m, uint16_t index, char* name, uint32_t nameLength,
                                      char* guid, uint32_t guidLength)
{
   return m->dvcGetRecordingDevice(index, name, nameLength, guid, guidLength);
}
TOVRIN_API int Dvc_GetVideoDevice(TovrinModuleHandle m, uint16_t index, char* name, uint32_t nameLength, char* guid,
                                  uint32_t guidLength)
{
   return m->dvcGetVideoDevice(index, name, nameLength, guid, guidLength);
}
// Selection goes by index alone; a caller that remembers a device by its guid has to look up the
// current index through Dvc_GetPlayoutDevice first.
TOVRIN_API int Dvc_SetPlayoutDevice(TovrinModuleHandle m, uint16_t index) { return m->dvcSetPlayoutDevice(index); }
TOVRIN_API int Dvc_SetRecordingDevice(TovrinModuleHandle m, uint16_t index) { return m->dvcSetRecordingDevice(index); }
TOVRIN_API int Dvc_SetVideoDevice(TovrinModuleHandle m, uint16_t index) { return m->dvcSetVideoDevice(index); }
// Takes the record filled by the Vdo_ setters, which do nothing to the device themselves; the
// values reach the module with this call.
TOVRIN_API int Dvc_SetVideoParams(TovrinModuleHandle m, VideoData* video) { return m->dvcSetVideoParams(video); }

// Each event has its own function pointer type, so a callback with the wrong signature is rejected
// at compile time. Initialisation builds a new callback handler from the module and the
// copyCallbackStrings setting, and passes it no earlier callbacks.
TOVRIN_API int Callback_SetDevicesAudioChanged(TovrinModuleHandle m, OnDevicesAudioChanged callback)
{
   return m->callbackSetDevicesAudioChanged(callback);
}
TOVRIN_API int Callback_SetSubscriptionState(TovrinModuleHandle m, OnSubscriptionState callback)
{
   return m->callbackSetSubscriptionState(callback);
}
TOVRIN_API int Callback_SetAccountRegState(TovrinModuleHandle m, OnAccountRegState callback)
{
   return m->callbackSetAccountRegState(callback);
}
TOVRIN_API int Callback_SetNetworkState(TovrinModuleHandle m, OnNetworkState callback)
{
   return m->callbackSetNetworkState(callback);
}
TOVRIN_API int Callback_SetPlayerState(TovrinModuleHandle m, OnPlayerState callback)
{
   return m->callbackSetPlayerState(callback);
}
TOVRIN_API int Callback_SetRingerState(TovrinModuleHandle m, OnRingerState callback)
{
   return m->callbackSetRingerState(callback);
}
TOVRIN_API int Callback_SetCallIncoming(TovrinModuleHandle m, OnCallIncoming callback)
{
   return m->callbackSetCallIncoming(callback);
}
TOVRIN_API int Callback_SetCallConnected(TovrinModuleHandle m, OnCallConnected callback)
{
   return m->callbackSetCallConnected(callback);
}
TOVRIN_API int Callback_SetCallTerminated(TovrinModuleHandle m, OnCallTerminated callback)
{
   return m->callbackSetCallTerminated(callback);
}
TOVRIN_API int Callback_SetCallProceeding(TovrinModuleHandle m, OnCallProceeding callback)
{
   return m->callbackSetCallProceeding(callback);
}
TOVRIN_API int Callback_SetCallDtmfReceived(TovrinModuleHandle m, OnCallDtmfReceived callback)
{
   return m->callbackSetCallDtmfReceived(callback);
}
TOVRIN_API int Callback_SetCallTransferred(TovrinModuleHandle m, OnCallTransferred callback)
{
   return m->callbackSetCallTransferred(callback);
}
TOVRIN_API int Callback_SetCallRedirected(TovrinModuleHandle m, OnCallRedirected callback)
{
   return m->callbackSetCallRedirected(callback);
}
TOVRIN_API int Callback_SetCallSwitched(TovrinModuleHandle m, OnCallSwitched callback)
{
   return m->callbackSetCallSwitched(callback);
}
TOVRIN_API int Callback_SetCallHeld(TovrinModuleHandle m, OnCallHeld callback)
{
   return m->callbackSetCallHeld(callback);
}
TOVRIN_API int Callback_SetMessageSentState(TovrinModuleHandle m, OnMessageSentState callback)
{
   return m->callbackSetMessageSentState(callback);
}
TOVRIN_API int Callback_SetMessageIncoming(TovrinModuleHandle m, OnMessageIncoming callback)
{
   return m->callbackSetMessageIncoming(callback);
}
// Takes one object in place of a function pointer per event. It travels as a raw pointer, so
// nothing here takes ownership or extends its life.
TOVRIN_API int Callback_SetEventHandler(TovrinModuleHandle m, TovrinEventHandler* handler)
{
   return m->callbackSetEventHandler(handler);
}

} // extern "C"
