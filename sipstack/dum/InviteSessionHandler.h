/*
 * Abstract interface through which an invite session reports its progress to the application:
 * setup, offers and answers, in-dialog requests and the end. Each callback gets a handle to the
 * session, and the application replies by calling back through it, for instance provideAnswer or
 * reject after onOffer. Setup events specific to one side carry a client or server handle, while
 * those shared by both sides carry the plain InviteSessionHandle. The one state held here is a
 * flag fixed at construction.
 */
#pragma once
// What the application hears of its invite sessions. The callbacks the
// conversation layer overrides are pure; the rest keep the DUM's default
// (onAckNotReceived and onSessionExpired end the session with a BYE).
//
// Threads: called on the DUM thread, inside DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class Contents;
class SdpContents;
class SipMessage;

class InviteSessionHandler
{
public:
   enum TerminatedReason
   {
      Error,
      Timeout,
      Replaced,
      LocalBye,
      RemoteBye,
      LocalCancel,
      RemoteCancel,
      Rejected,
      Referred
   };

   enum OfferAnswerType
   {
      None,
      Offer,
      Answer
   };

   // There is no setter for the flag, so a subclass that wants it true must pass it here.
   explicit InviteSessionHandler(bool genericOfferAnswer = false)
      : mGenericOfferAnswer(genericOfferAnswer)
   {
   }
   virtual ~InviteSessionHandler() = default;

   bool isGenericOfferAnswer() const noexcept { return mGenericOfferAnswer; }

   virtual void onNewSession(ClientInviteSessionHandle, OfferAnswerType, const SipMessage&) = 0;
   virtual void onNewSession(ServerInviteSessionHandle, OfferAnswerType, const SipMessage&) = 0;
   virtual void onFailure(ClientInviteSessionHandle, const SipMessage&) = 0;
   virtual void onEarlyMedia(ClientInviteSessionHandle, const SipMessage&, const SdpContents&) = 0;
   // A subclass overriding just the SdpContents overload hides this one by name, yet a call
   // through the base class still lands here and does nothing.
   virtual void onEarlyMedia(ClientInviteSessionHandle, const SipMessage&, const Contents&) {}
   virtual void onProvisional(ClientInviteSessionHandle, const SipMessage&) = 0;
   virtual void onConnected(ClientInviteSessionHandle, const SipMessage&) = 0;
   virtual void onConnected(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onConnectedConfirmed(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onStaleCallTimeout(ClientInviteSessionHandle) = 0;
   // The message comes as a pointer, so an override must allow for null before reading it.
   virtual void onTerminated(InviteSessionHandle, TerminatedReason, const SipMessage*) = 0;
   virtual void onForkDestroyed(ClientInviteSessionHandle) = 0;
   virtual void onRedirected(ClientInviteSessionHandle, const SipMessage&) = 0;
   virtual void onAnswer(InviteSessionHandle, const SipMessage&, const SdpContents&) = 0;
   virtual void onAnswer(InviteSessionHandle, const SipMessage&, const Contents&) {}
   virtual void onOffer(InviteSessionHandle, const SipMessage&, const SdpContents&) = 0;
   virtual void onOffer(InviteSessionHandle, const SipMessage&, const Contents&) {}
   virtual void onRemoteSdpChanged(InviteSessionHandle, const SipMessage&, const SdpContents&) = 0;
   virtual void onOfferRequestRejected(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onOfferRequired(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onOfferRejected(InviteSessionHandle, const SipMessage*) = 0;
   // Needs a reply through acceptNIT or rejectNIT: until then the peer's later INFO and MESSAGE
   // requests stay held and are not delivered.
   virtual void onInfo(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onInfoSuccess(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onInfoFailure(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onMessage(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onMessageSuccess(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onMessageFailure(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onRefer(InviteSessionHandle, ServerSubscriptionHandle, const SipMessage&) = 0;
   virtual void onReferNoSub(InviteSessionHandle, const SipMessage&) = 0;
   virtual void onReferRejected(InviteSessionHandle, const SipMessage&) = 0;
   // Test the subscription handle before use: after refer(target, false), for example, it is
   // invalid although the REFER succeeded.
   virtual void onReferAccepted(InviteSessionHandle, ClientSubscriptionHandle, const SipMessage&) = 0;

   // Kept at the DUM's defaults.
   virtual void onPrack(ServerInviteSessionHandle, const SipMessage&) {}
   virtual void onEarlyTerminated(ClientInviteSessionHandle, const SipMessage&) {}
   // The one callback whose message is not const, so an override can alter it.
   virtual void onReadyToSend(InviteSessionHandle, SipMessage&) {}
   virtual void onRemoteAnswerChanged(InviteSessionHandle, const SipMessage&, const SdpContents&) {}
   virtual void onAckReceived(InviteSessionHandle, const SipMessage&) {}
   // An override replaces the default ending, so it must call end() itself if the session should
   // still close.
   virtual void onAckNotReceived(InviteSessionHandle);
   virtual void onStaleReInviteTimeout(InviteSessionHandle) {}
   virtual void onIllegalNegotiation(InviteSessionHandle, const SipMessage&) {}
   // As with onAckNotReceived, an empty override drops the default call to end().
   virtual void onSessionExpired(InviteSessionHandle);
   virtual void onFlowTerminated(InviteSessionHandle) {}

private:
   bool mGenericOfferAnswer;
};

} // namespace resip
