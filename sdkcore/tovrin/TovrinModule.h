#pragma once
// The library's one module: builds the system from the initialisation
// record, takes it down again, and answers every operation of the public
// interface.
//
// Threads: every public operation runs on the caller's thread under mLock,
// except version, versionCode and freeCallbackString. The callback thread
// reads isUninitializing without the lock; version reads the brand under a
// lock of its own. initialize and unInitialize hold
// the lock throughout, so they must not be called from a callback.

#include "sdkcore/tovrin/Callbacks.h"
#include "sdkcore/tovrin/Records.h"
#include "sdkcore/tovrin/tvrn_rtc/thread.h"

#include "tovrin/ITovrinModule.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Tovrin
{

class TovrinModule : public ITovrinModule
{
public:
   static constexpr const char* kVersionNumber = "1.0.3";
   static constexpr const char* kBuildStamp = "20250209_0015";
   static constexpr int kVersionCode = 3;

   TovrinModule();
   ~TovrinModule() override;
   TovrinModule(const TovrinModule&) = delete;
   TovrinModule& operator=(const TovrinModule&) = delete;

   int initialize(IniData* ini) override;
   int unInitialize() override;
   bool isInitialized() override;
   const char* homeFolder() override;
   const char* version() override;
   int versionCode() override;
   int zipLogFile() override;
   void reservedSlot1() override;
   void reservedSlot2() override;

   int accountAdd(AccData* acc, uint32_t* accId) override;
   int accountUpdate(AccData* acc, uint32_t accId) override;
   int accountGetRegState(uint32_t accId, RegState* state) override;
   int accountRegister(uint32_t accId, uint32_t expireTime) override;
   int accountUnRegister(uint32_t accId) override;
   int accountDelete(uint32_t accId) override;

   int callInvite(DestData* dest, uint32_t* callId) override;
   int callReject(uint32_t callId, uint16_t statusCode) override;
   int callAccept(uint32_t callId, bool withVideo) override;
   int callHold(uint32_t callId) override;
   int callGetHoldState(uint32_t callId, HoldState* state) override;
   int callGetVideoState(uint32_t callId, bool* withVideo) override;
   int callMuteMic(uint32_t callId, bool mute) override;
   int callMuteCam(uint32_t callId, bool mute) override;
   int callSendDtmf(uint32_t callId, const char* tones, uint16_t durationMs, uint16_t intertoneGapMs,
                    DtmfMethod method) override;
   int callPlayFile(uint32_t callId, const char* pathToMp3File, bool loop, uint32_t* playerId) override;
   int callStopPlayFile(uint32_t playerId) override;
   int callRecordFile(uint32_t callId, const char* pathToMp3File) override;
   int callStopRecordFile(uint32_t callId) override;
   int callTransferBlind(uint32_t callId, const char* toExt) override;
   int callTransferAttended(uint32_t fromCallId, uint32_t toCallId) override;
   int callSetVideoRenderer(uint32_t callId, void* rendererOrView, bool isView) override;
   int callRenegotiate(uint32_t callId) override;
   int callBye(uint32_t callId) override;
   int callGetSipHeader(uint32_t callId, const char* hdrName, char* hdrValue, uint32_t* hdrValueLen) override;

   int mixerSwitchToCall(uint32_t callId) override;
   int mixerMakeConference() override;

   int subscriptionCreate(SubscrData* subscr, uint32_t* subscrId) override;
   int subscriptionDestroy(uint32_t subscrId) override;
   int messageSend(MsgData* msg, uint32_t* messageId) override;

   int dvcGetPlayoutDevices(uint32_t* count) override;
   int dvcGetRecordingDevices(uint32_t* count) override;
   int dvcGetVideoDevices(uint32_t* count) override;
   int dvcGetPlayoutDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                           uint32_t guidLength) override;
   int dvcGetRecordingDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                             uint32_t guidLength) override;
   int dvcGetVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* guid,
                         uint32_t guidLength) override;
   int dvcSetPlayoutDevice(uint16_t index) override;
   int dvcSetRecordingDevice(uint16_t index) override;
   int dvcSetVideoDevice(uint16_t index) override;
   int dvcSetVideoParams(VideoData* video) override;

   int callbackSetDevicesAudioChanged(OnDevicesAudioChanged callback) override;
   int callbackSetSubscriptionState(OnSubscriptionState callback) override;
   int callbackSetAccountRegState(OnAccountRegState callback) override;
   int callbackSetNetworkState(OnNetworkState callback) override;
   int callbackSetPlayerState(OnPlayerState callback) override;
   int callbackSetRingerState(OnRingerState callback) override;
   int callbackSetCallIncoming(OnCallIncoming callback) override;
   int callbackSetCallConnected(OnCallConnected callback) override;
   int callbackSetCallTerminated(OnCallTerminated callback) override;
   int callbackSetCallProceeding(OnCallProceeding callback) override;
   int callbackSetCallDtmfReceived(OnCallDtmfReceived callback) override;
   int callbackSetCallTransferred(OnCallTransferred callback) override;
   int callbackSetCallRedirected(OnCallRedirected callback) override;
   int callbackSetCallSwitched(OnCallSwitched callback) override;
   int callbackSetCallHeld(OnCallHeld callback) override;
   int callbackSetMessageSentState(OnMessageSentState callback) override;
   int callbackSetMessageIncoming(OnMessageIncoming callback) override;
   int callbackSetEventHandler(ITovrinEventHandler* handler) override;

   void freeCallbackString(const char* text) override;

   // True from the start of unInitialize until the next initialize; read by
   // the callback thread.
   bool isUninitializing() const { return mUninitializing.load(); }

   // The handler of the last initialisation (null before the first); it
   // outlives unInitialize. Read it only while no callback thread runs, or
   // on the callback thread.
   CallbackMsgHandler* callbackMsgHandler() const { return mCallbackHandler.get(); }

private:
   bool initializedLocked() const { return mCallbackThread != nullptr; }
   // The common refusal of the operations whose component has not landed:
   // -1001 when not initialised, else one log line and -1005.
   int notImplementedLocked(const char* operation);
   template <typename Payload>
   int postRegistration(CallbackMsgId id, Payload value);
   // Joins and deletes a retired callback thread, unless called on it.
   void reapRetiredThread();

   // Created here with their components: the master profile, the
   // conversation manager, the user agent, the registry, the network
   // monitor and the DUM thread.
   std::unique_ptr<CallbackMsgHandler> mCallbackHandler;
   std::unique_ptr<tvrn_rtc::Thread> mCallbackThread; // non-null exactly while initialised
   // A callback thread that was shut down from inside one of its own
   // callbacks cannot be joined there; it winds down by itself and is joined
   // (with the handler it may still be dispatching to) by the next
   // initialize or the destructor, from another thread.
   std::unique_ptr<tvrn_rtc::Thread> mRetiredThread;
   std::unique_ptr<CallbackMsgHandler> mRetiredHandler;
   std::unique_ptr<IniData> mSettings;                // the resolved copy of the last record
   std::mutex mLock;
   // The brand of the settings for version(), which runs without mLock.
   std::string mBrand;
   std::mutex mBrandLock;
   std::atomic<bool> mUninitializing{false};
};

} // namespace Tovrin
