/*
 * Receives the application's callback registrations as queued messages and keeps the pointers in
 * mCallbacks. handleMessage takes over the payload, sends the event handler to installEventHandler
 * and offers other ids to storeRegistration, which picks the slot by id. Once the module is
 * uninitializing, function pointer registrations are dropped and the slots stay as they are. Two
 * further methods produce and release the strings passed to callbacks, and both follow
 * mCopyStrings, so they have to be used as a pair.
 */
#include "sdkcore/tovrin/Callbacks.h"

#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/TovrinModule.h"

#include <cstring>
#include <memory>

namespace Tovrin
{
namespace
{
// Stores the function pointer carried by a registration payload. A payload
// of another type is a poster's mistake: it is logged and ignored.
template <typename Fn>
void storeFrom(tvrn_rtc::MessageData* payload, uint32_t id, Fn& slot)
{
   // Fn is deduced from the slot, so the payload must carry exactly the slot's type; changing a
   // field's type means changing its poster too. A null payload also fails this cast and ends in
   // the warning.
   auto* typed = dynamic_cast<tvrn_rtc::TypedMessageData<Fn>*>(payload);
   if (!typed)
   {
      TVRN_LOG(LogLevel::Warning) << "Bad callback registration payload for id: " << id;
      return;
   }
   slot = typed->data;
}
} // namespace

CallbackMsgHandler::CallbackMsgHandler(TovrinModule* module, bool copyStrings)
   : mModule(module), mCopyStrings(copyStrings)
{
}

CallbackMsgHandler::~CallbackMsgHandler() = default;

void CallbackMsgHandler::handleMessage(tvrn_rtc::QueuedMessage* msg)
{
   // Taking ownership first frees the payload on every way out. Clearing msg->payload keeps the
   // message from pointing at memory that is deleted here.
   std::unique_ptr<tvrn_rtc::MessageData> payload(msg->payload);
   msg->payload = nullptr;
   const uint32_t id = msg->id;

   // While the module shuts down only the handler object may still change,
   // so that an application can withdraw it.
   if (mModule && mModule->isUninitializing())
   {
      if (id == static_cast<uint32_t>(CallbackMsgId::SetEventHandler))
      {
         installEventHandler(payload.get());
      }
      // Other messages end here without a log entry, and their payload is freed.
      return;
   }

   if (id == static_cast<uint32_t>(CallbackMsgId::SetEventHandler))
   {
      installEventHandler(payload.get());
      return;
   }
   if (storeRegistration(id, payload.get()))
   {
      return;
   }
   // Event ids get their cases here as their producers arrive.
   TVRN_LOG(LogLevel::Warning) << "!!! Unhandled callback: " << id;
}

// The result tells whether the id is a registration, not whether a pointer was stored. A bad
// payload still gives true, since storeFrom has already logged it and handleMessage would
// otherwise report it as unhandled too.
bool CallbackMsgHandler::storeRegistration(uint32_t id, tvrn_rtc::MessageData* payload)
{
   CallbackRegistrations& c = mCallbacks;
   switch (static_cast<CallbackMsgId>(id))
   {
   case CallbackMsgId::SetDevicesAudioChanged: storeFrom(payload, id, c.devicesAudioChanged); return true;
   case CallbackMsgId::SetAccountRegState: storeFrom(payload, id, c.accountRegState); return true;
   case CallbackMsgId::SetSubscriptionState: storeFrom(payload, id, c.subscriptionState); return true;
   case CallbackMsgId::SetNetworkState: storeFrom(payload, id, c.networkState); return true;
   case CallbackMsgId::SetPlayerState: storeFrom(payload, id, c.playerState); return true;
   case CallbackMsgId::SetRingerState: storeFrom(payload, id, c.ringerState); return true;
   case CallbackMsgId::SetCallProceeding: storeFrom(payload, id, c.callProceeding); return true;
   case CallbackMsgId::SetCallTerminated: storeFrom(payload, id, c.callTerminated); return true;
   case CallbackMsgId::SetCallConnected: storeFrom(payload, id, c.callConnected); return true;
   case CallbackMsgId::SetCallIncoming: storeFrom(payload, id, c.callIncoming); return true;
   case CallbackMsgId::SetCallDtmfReceived: storeFrom(payload, id, c.callDtmfReceived); return true;
   case CallbackMsgId::SetCallTransferred: storeFrom(payload, id, c.callTransferred); return true;
   case CallbackMsgId::SetCallRedirected: storeFrom(payload, id, c.callRedirected); return true;
   case CallbackMsgId::SetCallSwitched: storeFrom(payload, id, c.callSwitched); return true;
   case CallbackMsgId::SetCallHeld: storeFrom(payload, id, c.callHeld); return true;
   case CallbackMsgId::SetMessageSentState: storeFrom(payload, id, c.messageSentState); return true;
   case CallbackMsgId::SetMessageIncoming: storeFrom(payload, id, c.messageIncoming); return true;
   default: return false;
   }
}

void CallbackMsgHandler::installEventHandler(tvrn_rtc::MessageData* payload)
{
   auto* typed = dynamic_cast<tvrn_rtc::TypedMessageData<ITovrinEventHandler*>*>(payload);
   if (!typed)
   {
      TVRN_LOG(LogLevel::Warning) << "Bad callback registration payload for id: "
                                  << static_cast<uint32_t>(CallbackMsgId::SetEventHandler);
      return;
   }
   ITovrinEventHandler* next = typed->data;
   ITovrinEventHandler* old = mCallbacks.eventHandler;
   if (old && !next)
   {
      // The notice goes out while the slot still holds the old handler. Handlers without the
      // Android interface are removed silently, and none is deleted here.
      if (auto* android = dynamic_cast<ITovrinEventHandlerAndroid*>(old))
      {
         android->onHandlerDetached();
      }
      mCallbacks.eventHandler = nullptr;
      return;
   }
   // The slot is filled before the notice, so onHandlerAttached already finds its handler
   // registered.
   mCallbacks.eventHandler = next;
   if (next)
   {
      if (auto* android = dynamic_cast<ITovrinEventHandlerAndroid*>(next))
      {
         android->onHandlerAttached();
      }
   }
}

const char* CallbackMsgHandler::callbackString(const std::string& text) const
{
   if (!mCopyStrings)
   {
      // Points into text itself, so it is valid only while that string lives unchanged.
      return text.c_str();
   }
   // One extra byte holds the terminator: "abc" takes 4 bytes. The caller owns the copy until it
   // goes to freeCallbackString.
   char* copy = new char[text.size() + 1];
   std::memcpy(copy, text.c_str(), text.size() + 1);
   return copy;
}

void CallbackMsgHandler::freeCallbackString(const char* text) const
{
   // Without copying, the pointer belongs to a std::string and must not be deleted; the flag
   // therefore has to be the same as when the string was made.
   if (mCopyStrings && text)
   {
      delete[] text;
   }
}

} // namespace Tovrin
