// tovrin: the event-handler object a C++ application may install with
// Callback_SetEventHandler in place of the C callbacks.
//
// Threads: every operation is called on the library's callback thread, one
// at a time; texts are valid until the operation returns. The library never
// deletes the object; it must outlive its installation.
#ifndef TOVRIN_ITOVRINEVENTHANDLER_H
#define TOVRIN_ITOVRINEVENTHANDLER_H

#include "tovrin/Tovrin.h"

namespace Tovrin
{

class ITovrinEventHandler
{
public:
   virtual void onDevicesAudioChanged() = 0;
   virtual void onAccountRegState(uint32_t accId, RegState state, const char* response) = 0;
   virtual void onSubscriptionState(uint32_t subscrId, SubscriptionState state, const char* response) = 0;
   virtual void onNetworkState(const char* name, NetworkState state) = 0;
   virtual void onPlayerState(uint32_t playerId, PlayerState state) = 0;
   virtual void onRingerState(bool started) = 0;
   virtual void onCallIncoming(uint32_t callId, uint32_t accId, bool withVideo, const char* hdrFrom,
                               const char* hdrTo) = 0;
   virtual void onCallConnected(uint32_t callId, const char* hdrFrom, const char* hdrTo, bool withVideo) = 0;
   virtual void onCallTerminated(uint32_t callId, uint32_t statusCode) = 0;
   virtual void onCallProceeding(uint32_t callId, const char* response) = 0;
   virtual void onCallTransferred(uint32_t callId, uint32_t statusCode) = 0;
   virtual void onCallRedirected(uint32_t origCallId, uint32_t relatedCallId, const char* referTo) = 0;
   virtual void onCallDtmfReceived(uint32_t callId, uint16_t tone) = 0;
   virtual void onCallHeld(uint32_t callId, HoldState state) = 0;
   virtual void onCallSwitched(uint32_t callId) = 0;
   virtual void onMessageSentState(uint32_t messageId, bool success, const char* response) = 0;
   virtual void onMessageIncoming(uint32_t accId, const char* hdrFrom, const char* body) = 0;

protected:
   // Not deleted through this interface: the application owns the object.
   ~ITovrinEventHandler() = default;
};

// A handler that also wants to know when it is attached and detached.
class ITovrinEventHandlerAndroid : public ITovrinEventHandler
{
public:
   virtual void onHandlerAttached() = 0;
   virtual void onHandlerDetached() = 0;

protected:
   ~ITovrinEventHandlerAndroid() = default;
};

} // namespace Tovrin

#endif // TOVRIN_ITOVRINEVENTHANDLER_H
