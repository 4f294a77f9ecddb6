#pragma once
// The invite session an INVITE from the wire makes: provisional answers,
// accept (2xx retransmitted until the ACK), reject, redirect, and the
// peer's CANCEL.
//
// Threads: the DUM thread only.

#include "sipstack/dum/InviteSession.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/ParserContainer.h"

namespace resip
{

using NameAddrs = ParserContainer<NameAddr>;

class ServerInviteSession : public InviteSession
{
public:
   ServerInviteSessionHandle getHandle() const { return ServerInviteSessionHandle(getHandleManager(), getId()); }
   bool isServer() const noexcept override { return true; }

   void provisional(int code = 180, bool earlyFlag = true);
   void accept(int statusCode = 200);
   void reject(int statusCode, WarningCategory* warning = nullptr) override;
   void redirect(const NameAddrs& contacts, int code = 302);
   void provideOffer(const SdpContents& offer) override;
   void provideAnswer(const SdpContents& answer) override;
   void end() override;

   void dispatch(const SipMessage& msg) override;
   using InviteSession::dispatch;

   // Made by the DUM for a new INVITE; calls onNewSession, then onOffer or
   // onOfferRequired.
   static void create(DialogUsageManager& dum, Dialog& dialog, const SipMessage& invite);
   // The peer's CANCEL of our unanswered INVITE.
   void cancelled(const SipMessage& cancel);
   bool isUnanswered() const noexcept { return mState == Early; }
   // The top Via branch of the INVITE that made the session: the same
   // INVITE on another branch is a merged request (RFC 3261 8.2.2.2).
   const Data& initialBranch() const noexcept { return mInitialBranch; }

private:
   ServerInviteSession(DialogUsageManager& dum, Dialog& dialog, const SipMessage& invite);
   void sendFinalError(int code, WarningCategory* warning, const NameAddrs* contacts);

   Data mInitialBranch;
};

} // namespace resip
