/*
 * tovrin: the library's C interface.
 *
 * Obtain the process's one module with Module_Create, build an IniData
 * record with Ini_GetDefault and its setters, and pass it to
 * Module_Initialize. Every other function takes the module handle first and
 * returns 0 or a negative error code; GetErrorText gives the code's text.
 *
 * Records passed to Module_Initialize, Account_Add, Account_Update,
 * Call_Invite, Subscription_Create, Message_Send and Dvc_SetVideoParams are
 * taken over and deleted by the library, except on the early refusals noted
 * at each function; a record that was not taken over stays with the caller.
 *
 * Events arrive on the library's callback thread, one at a time, through the
 * functions registered with the Callback_Set* functions or through an
 * event-handler object (C++: Tovrin::ITovrinEventHandler). Texts handed to a
 * callback are valid until the callback returns.
 *
 * Compiles as C99 and as C++.
 */
#ifndef TOVRIN_TOVRIN_H
#define TOVRIN_TOVRIN_H

#include "tovrin/TovrinExport.h"
#include "tovrin/TovrinRecords.h"

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
namespace Tovrin
{
class ITovrinModule;
class ITovrinEventHandler;
class IVideoRenderer;
} // namespace Tovrin
/* In C++ the handle is the module interface itself. */
typedef Tovrin::ITovrinModule* TovrinModuleHandle;
typedef Tovrin::ITovrinEventHandler TovrinEventHandler;
typedef Tovrin::IVideoRenderer TovrinVideoRenderer;
#else
typedef struct TovrinModuleOpaque* TovrinModuleHandle;
typedef struct TovrinEventHandlerOpaque TovrinEventHandler;
typedef struct TovrinVideoRendererOpaque TovrinVideoRenderer;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event enumerations (8-bit values). */
typedef uint8_t SubscriptionState;
#define SubscriptionState_Created ((SubscriptionState)0)
#define SubscriptionState_Updated ((SubscriptionState)1)
#define SubscriptionState_Destroyed ((SubscriptionState)2)

typedef uint8_t NetworkState;
#define NetworkState_NetworkLost ((NetworkState)0)
#define NetworkState_NetworkRestored ((NetworkState)1)
#define NetworkState_NetworkSwitched ((NetworkState)2)

typedef uint8_t PlayerState;
#define PlayerState_PlayerStarted ((PlayerState)0)
#define PlayerState_PlayerStopped ((PlayerState)1)
#define PlayerState_PlayerFailed ((PlayerState)2)

/* Callbacks, each run on the callback thread. */
typedef void (*OnDevicesAudioChanged)(void);
typedef void (*OnAccountRegState)(uint32_t accId, RegState state, const char* response);
typedef void (*OnSubscriptionState)(uint32_t subscrId, SubscriptionState state, const char* response);
typedef void (*OnNetworkState)(const char* name, NetworkState state);
typedef void (*OnPlayerState)(uint32_t playerId, PlayerState state);
typedef void (*OnRingerState)(bool started);
typedef void (*OnCallIncoming)(uint32_t callId, uint32_t accId, bool withVideo, const char* hdrFrom, const char* hdrTo);
typedef void (*OnCallConnected)(uint32_t callId, const char* hdrFrom, const char* hdrTo, bool withVideo);
typedef void (*OnCallTerminated)(uint32_t callId, uint32_t statusCode);
typedef void (*OnCallProceeding)(uint32_t callId, const char* response);
typedef void (*OnCallTransferred)(uint32_t callId, uint32_t statusCode);
typedef void (*OnCallRedirected)(uint32_t origCallId, uint32_t relatedCallId, const char* referTo);
typedef void (*OnCallDtmfReceived)(uint32_t callId, uint16_t tone);
typedef void (*OnCallSwitched)(uint32_t callId);
typedef void (*OnCallHeld)(uint32_t callId, HoldState state);
typedef void (*OnMessageSentState)(uint32_t messageId, bool success, const char* response);
typedef void (*OnMessageIncoming)(uint32_t accId, const char* hdrFrom, const char* body);

/* The process's one module: created on the first call, the same handle on
 * every later one. It starts uninitialised. */
TOVRIN_API TovrinModuleHandle Module_Create(void);

/* The text of an error code; "Unknown error" for a value that is no code.
 * Static text, never freed; callable at any time from any thread. */
TOVRIN_API const char* GetErrorText(int code);

/* Module life cycle and information. */
/* Takes the record over, also when refused with -1000. */
TOVRIN_API int Module_Initialize(TovrinModuleHandle module, IniData* ini);
TOVRIN_API int Module_UnInitialize(TovrinModuleHandle module);
TOVRIN_API bool Module_IsInitialized(TovrinModuleHandle module);
/* The resolved home folder, ending in "/"; valid until the next initialisation. */
TOVRIN_API const char* Module_HomeFolder(TovrinModuleHandle module);
/* "<brand>: <version> from <build>"; valid until the next call. */
TOVRIN_API const char* Module_Version(TovrinModuleHandle module);
TOVRIN_API int Module_VersionCode(TovrinModuleHandle module);

/* Accounts. Account_Add takes the record over unless acc or accId is null;
 * Account_Update takes it over only when it accepts the update (result 0). */
TOVRIN_API int Account_Add(TovrinModuleHandle module, AccData* acc, uint32_t* accId);
TOVRIN_API int Account_Update(TovrinModuleHandle module, AccData* acc, uint32_t accId);
TOVRIN_API int Account_GetRegState(TovrinModuleHandle module, uint32_t accId, RegState* state);
TOVRIN_API int Account_Register(TovrinModuleHandle module, uint32_t accId, uint32_t expireTime);
TOVRIN_API int Account_Unregister(TovrinModuleHandle module, uint32_t accId);
TOVRIN_API int Account_Delete(TovrinModuleHandle module, uint32_t accId);

/* Calls. Call_Invite takes the record over unless the module is not
 * initialised or dest is null; callId may be null. */
TOVRIN_API int Call_Invite(TovrinModuleHandle module, DestData* dest, uint32_t* callId);
TOVRIN_API int Call_Reject(TovrinModuleHandle module, uint32_t callId, uint16_t statusCode);
TOVRIN_API int Call_Accept(TovrinModuleHandle module, uint32_t callId, bool withVideo);
TOVRIN_API int Call_Hold(TovrinModuleHandle module, uint32_t callId);
TOVRIN_API int Call_GetHoldState(TovrinModuleHandle module, uint32_t callId, HoldState* state);
TOVRIN_API int Call_GetVideoState(TovrinModuleHandle module, uint32_t callId, bool* withVideo);
TOVRIN_API int Call_MuteMic(TovrinModuleHandle module, uint32_t callId, bool mute);
TOVRIN_API int Call_MuteCam(TovrinModuleHandle module, uint32_t callId, bool mute);
TOVRIN_API int Call_SendDtmf(TovrinModuleHandle module, uint32_t callId, const char* tones, uint16_t durationMs,
                             uint16_t intertoneGapMs, DtmfMethod method);
/* callId 0 plays without a call. */
TOVRIN_API int Call_PlayFile(TovrinModuleHandle module, uint32_t callId, const char* pathToMp3File, bool loop,
                             uint32_t* playerId);
TOVRIN_API int Call_StopPlayFile(TovrinModuleHandle module, uint32_t playerId);
TOVRIN_API int Call_RecordFile(TovrinModuleHandle module, uint32_t callId, const char* pathToMp3File);
TOVRIN_API int Call_StopRecordFile(TovrinModuleHandle module, uint32_t callId);
TOVRIN_API int Call_TransferBlind(TovrinModuleHandle module, uint32_t callId, const char* toExt);
TOVRIN_API int Call_TransferAttended(TovrinModuleHandle module, uint32_t fromCallId, uint32_t toCallId);
/* callId 0 names the local camera view; a null renderer or view detaches. */
TOVRIN_API int Call_SetVideoRenderer(TovrinModuleHandle module, uint32_t callId, TovrinVideoRenderer* renderer);
TOVRIN_API int Call_SetVideoWindow(TovrinModuleHandle module, uint32_t callId, void* view);
TOVRIN_API int Call_Renegotiate(TovrinModuleHandle module, uint32_t callId);
TOVRIN_API int Call_Bye(TovrinModuleHandle module, uint32_t callId);
/* With a null buffer *len receives the value's length; otherwise up to *len
 * bytes are copied, without a terminating NUL. An empty or null header name
 * gives the whole last SIP message. */
TOVRIN_API int Call_GetSipHeader(TovrinModuleHandle module, uint32_t callId, const char* hdrName, char* hdrValue,
                                 uint32_t* hdrValueLen);

/* Mixer. */
TOVRIN_API int Mixer_SwitchToCall(TovrinModuleHandle module, uint32_t callId);
TOVRIN_API int Mixer_MakeConference(TovrinModuleHandle module);

/* Subscriptions and messages: the record is taken over unless the module is
 * not initialised or an argument is null. */
TOVRIN_API int Subscription_Create(TovrinModuleHandle module, SubscrData* subscr, uint32_t* subscrId);
TOVRIN_API int Subscription_Destroy(TovrinModuleHandle module, uint32_t subscrId);
TOVRIN_API int Message_Send(TovrinModuleHandle module, MsgData* msg, uint32_t* messageId);

/* Devices. */
TOVRIN_API int Dvc_GetPlayoutDevices(TovrinModuleHandle module, uint32_t* count);
TOVRIN_API int Dvc_GetRecordingDevices(TovrinModuleHandle module, uint32_t* count);
TOVRIN_API int Dvc_GetVideoDevices(TovrinModuleHandle module, uint32_t* count);
TOVRIN_API int Dvc_GetPlayoutDevice(TovrinModuleHandle module, uint16_t index, char* name, uint32_t nameLength,
                                    char* guid, uint32_t guidLength);
TOVRIN_API int Dvc_GetRecordingDevice(TovrinModuleHandle module, uint16_t index, char* name, uint32_t nameLength,
                                      char* guid, uint32_t guidLength);
TOVRIN_API int Dvc_GetVideoDevice(TovrinModuleHandle module, uint16_t index, char* name, uint32_t nameLength,
                                  char* guid, uint32_t guidLength);
TOVRIN_API int Dvc_SetPlayoutDevice(TovrinModuleHandle module, uint16_t index);
TOVRIN_API int Dvc_SetRecordingDevice(TovrinModuleHandle module, uint16_t index);
TOVRIN_API int Dvc_SetVideoDevice(TovrinModuleHandle module, uint16_t index);
/* Takes the record over unless it is null. */
TOVRIN_API int Dvc_SetVideoParams(TovrinModuleHandle module, VideoData* video);

/* Callback registration: a null function clears it. Registrations travel
 * with the events, so one made before an event was raised is in force when
 * that event is delivered. -1001 before Module_Initialize. */
TOVRIN_API int Callback_SetDevicesAudioChanged(TovrinModuleHandle module, OnDevicesAudioChanged callback);
TOVRIN_API int Callback_SetSubscriptionState(TovrinModuleHandle module, OnSubscriptionState callback);
TOVRIN_API int Callback_SetAccountRegState(TovrinModuleHandle module, OnAccountRegState callback);
TOVRIN_API int Callback_SetNetworkState(TovrinModuleHandle module, OnNetworkState callback);
TOVRIN_API int Callback_SetPlayerState(TovrinModuleHandle module, OnPlayerState callback);
TOVRIN_API int Callback_SetRingerState(TovrinModuleHandle module, OnRingerState callback);
TOVRIN_API int Callback_SetCallIncoming(TovrinModuleHandle module, OnCallIncoming callback);
TOVRIN_API int Callback_SetCallConnected(TovrinModuleHandle module, OnCallConnected callback);
TOVRIN_API int Callback_SetCallTerminated(TovrinModuleHandle module, OnCallTerminated callback);
TOVRIN_API int Callback_SetCallProceeding(TovrinModuleHandle module, OnCallProceeding callback);
TOVRIN_API int Callback_SetCallDtmfReceived(TovrinModuleHandle module, OnCallDtmfReceived callback);
TOVRIN_API int Callback_SetCallTransferred(TovrinModuleHandle module, OnCallTransferred callback);
TOVRIN_API int Callback_SetCallRedirected(TovrinModuleHandle module, OnCallRedirected callback);
TOVRIN_API int Callback_SetCallSwitched(TovrinModuleHandle module, OnCallSwitched callback);
TOVRIN_API int Callback_SetCallHeld(TovrinModuleHandle module, OnCallHeld callback);
TOVRIN_API int Callback_SetMessageSentState(TovrinModuleHandle module, OnMessageSentState callback);
TOVRIN_API int Callback_SetMessageIncoming(TovrinModuleHandle module, OnMessageIncoming callback);
/* While a handler object is installed it receives every event and the C
 * callbacks are not called. A null handler clears it. */
TOVRIN_API int Callback_SetEventHandler(TovrinModuleHandle module, TovrinEventHandler* handler);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIN_TOVRIN_H */
