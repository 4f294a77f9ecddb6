// The callback registration operations: each registration travels to the
// callback thread as a message, behind every event posted before it.

#include "sdkcore/tovrin/TovrinModule.h"

#include "sdkcore/tovrin/ErrorCodes.h"

namespace Tovrin
{

// Checks the state and posts under one hold of mLock, with the value wrapped in a
// TypedMessageData<Payload>. Payload is deduced from the callback's declared type, so the code
// that unwraps the message must cast to that same instantiation, and the id is what tells it which
// one applies.
template <typename Payload>
int TovrinModule::postRegistration(CallbackMsgId id, Payload value)
{
   // Held through the post as well, so no other holder of mLock can change the state between the
   // check and the use of mCallbackThread.
   std::lock_guard<std::mutex> guard(mLock);
   if (!initializedLocked())
   {
      return Err::NotInitialized;
   }
   // The site text is built in this shared helper, so every registration reports the same file and
   // line; the id tells them apart.
   mCallbackThread->Post(tvrn_rtc::PostSite("callbackSet", __FILE__ ":" TVRN_POST_SITE_STR(__LINE__)),
                         mCallbackHandler.get(), static_cast<uint32_t>(id),
                         new tvrn_rtc::TypedMessageData<Payload>(value));
   // Success means the message was handed to the thread, not that the callback is in force yet.
   return Err::Success;
}

// A null callback is not filtered out here: it is posted like any other value.
int TovrinModule::callbackSetDevicesAudioChanged(OnDevicesAudioChanged callback)
{
   return postRegistration(CallbackMsgId::SetDevicesAudioChanged, callback);
}

int TovrinModule::callbackSetSubscriptionState(OnSubscriptionState callback)
{
   return postRegistration(CallbackMsgId::SetSubscriptionState, callback);
}

int TovrinModule::callbackSetAccountRegState(OnAccountRegState callback)
{
   return postRegistration(CallbackMsgId::SetAccountRegState, callback);
}

int TovrinModule::callbackSetNetworkState(OnNetworkState callback)
{
   return postRegistration(CallbackMsgId::SetNetworkState, callback);
}

int TovrinModule::callbackSetPlayerState(OnPlayerState callback)
{
   return postRegistration(CallbackMsgId::SetPlayerState, callback);
}

int TovrinModule::callbackSetRingerState(OnRingerState callback)
{
   return postRegistration(CallbackMsgId::SetRingerState, callback);
}

// The setters differ only in the id and callback type they pair. A mismatched pair would still
// compile, since the id carries no type.
int TovrinModule::callbackSetCallIncoming(OnCallIncoming callback)
{
   return postRegistration(CallbackMsgId::SetCallIncoming, callback);
}

int TovrinModule::callbackSetCallConnected(OnCallConnected callback)
{
   return postRegistration(CallbackMsgId::SetCallConnected, callback);
}

int TovrinModule::callbackSetCallTerminated(OnCallTerminated callback)
{
   return postRegistration(CallbackMsgId::SetCallTerminated, callback);
}

int TovrinModule::callbackSetCallProceeding(OnCallProceeding callback)
{
   return postRegistration(CallbackMsgId::SetCallProceeding, callback);
}

int TovrinModule::callbackSetCallDtmfReceived(OnCallDtmfReceived callback)
{
   return postRegistration(CallbackMsgId::SetCallDtmfReceived, callback);
}

int TovrinModule::callbackSetCallTransferred(OnCallTransferred callback)
{
   return postRegistration(CallbackMsgId::SetCallTransferred, callback);
}

int TovrinModule::callbackSetCallRedirected(OnCallRedirected callback)
{
   return postRegistration(CallbackMsgId::SetCallRedirected, callback);
}

int TovrinModule::callbackSetCallSwitched(OnCallSwitched callback)
{
   return postRegistration(CallbackMsgId::SetCallSwitched, callback);
}

int TovrinModule::callbackSetCallHeld(OnCallHeld callback)
{
   return postRegistration(CallbackMsgId::SetCallHeld, callback);
}

int TovrinModule::callbackSetMessageSentState(OnMessageSentState callback)
{
   return postRegistration(CallbackMsgId::SetMessageSentState, callback);
}

int TovrinModule::callbackSetMessageIncoming(OnMessageIncoming callback)
{
   return postRegistration(CallbackMsgId::SetMessageIncoming, callback);
}

// Only the pointer travels in the payload, not the object, so the handler must still exist when
// the message is processed.
int TovrinModule::callbackSetEventHandler(ITovrinEventHandler* handler)
{
   return postRegistration(CallbackMsgId::SetEventHandler, handler);
}

} // namespace Tovrin
