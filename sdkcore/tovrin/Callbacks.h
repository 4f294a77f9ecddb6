#pragma once
// Event delivery: every callback registration and every event reaches the
// application through one handler on the module's callback thread.
//
// Threads: the module creates and deletes the handler under its mutex while
// no callback thread runs; handleMessage runs on the callback thread only,
// and so does every read of the registrations while that thread runs.
// callbackString and freeCallbackString touch only the immutable copy flag.

#include "sdkcore/tovrin/tvrn_rtc/messagehandler.h"

#include "tovrin/ITovrinEventHandler.h"
#include "tovrin/Tovrin.h"

#include <cstdint>
#include <string>

namespace Tovrin
{

class TovrinModule;

// Message ids of the callback thread. Registrations use 0 to 18.
enum class CallbackMsgId : uint32_t
{
   SetDevicesAudioChanged = 0,
   SetAccountRegState = 1,
   SetSubscriptionState = 2,
   SetNetworkState = 3,
   SetPlayerState = 4,
   SetRingerState = 5,
   SetCallProceeding = 6,
   SetCallTerminated = 7,
   SetCallConnected = 8,
   SetCallIncoming = 9,
   SetCallDtmfReceived = 10,
   SetCallTransferred = 11,
   SetCallRedirected = 12,
   SetCallSwitched = 13,
   SetCallHeld = 14,
   SetEventHandler = 15,
   SetMessageSentState = 17,
   SetMessageIncoming = 18,
};

// What the application has registered; all null until registered.
struct CallbackRegistrations
{
   OnDevicesAudioChanged devicesAudioChanged = nullptr;
   OnSubscriptionState subscriptionState = nullptr;
   OnAccountRegState accountRegState = nullptr;
   OnNetworkState networkState = nullptr;
   OnPlayerState playerState = nullptr;
   OnRingerState ringerState = nullptr;
   OnCallIncoming callIncoming = nullptr;
   OnCallConnected callConnected = nullptr;
   OnCallTerminated callTerminated = nullptr;
   OnCallProceeding callProceeding = nullptr;
   OnCallTransferred callTransferred = nullptr;
   OnCallRedirected callRedirected = nullptr;
   OnCallDtmfReceived callDtmfReceived = nullptr;
   OnCallSwitched callSwitched = nullptr;
   OnCallHeld callHeld = nullptr;
   OnMessageSentState messageSentState = nullptr;
   OnMessageIncoming messageIncoming = nullptr;
   ITovrinEventHandler* eventHandler = nullptr; // not owned
};

class CallbackMsgHandler : public tvrn_rtc::MessageHandler
{
public:
   // copyStrings: hand texts to the application as copies it gives back
   // through freeCallbackString.
   CallbackMsgHandler(TovrinModule* module, bool copyStrings);
   ~CallbackMsgHandler() override;

   // Owns msg->payload and deletes it on every path.
   void handleMessage(tvrn_rtc::QueuedMessage* msg) override;

   // The text handed to the application for a payload string: its own
   // buffer, or a new copy when copying is on.
   const char* callbackString(const std::string& text) const;
   // Releases a copy made by callbackString; does nothing when copying is off.
   void freeCallbackString(const char* text) const;

   const CallbackRegistrations& registrations() const { return mCallbacks; }

private:
   // True when id is a registration; stores the payload's pointer then.
   bool storeRegistration(uint32_t id, tvrn_rtc::MessageData* payload);
   void installEventHandler(tvrn_rtc::MessageData* payload);

   TovrinModule* mModule; // not owned
   const bool mCopyStrings;
   CallbackRegistrations mCallbacks;
};

} // namespace Tovrin
