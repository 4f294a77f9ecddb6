/*
 * Stores what a usage's timer was armed with and renders it as one line of text. Both encodings
 * give the same line, with the type spelled out by typeName.
 */
#include "sipstack/dum/DumTimeout.h"

namespace resip
{

DumTimeout::DumTimeout(Type type, UInt64 durationMs, BaseUsageHandle target, unsigned int seq,
                       unsigned int altSeq)
   : mType(type), mDurationMs(durationMs), mUsageHandle(std::move(target)), mSeq(seq),
     mSecondarySeq(altSeq)
{
}

DumTimeout::~DumTimeout() = default;

const char* DumTimeout::typeName(Type type)
{
   // Without a default label a compiler can warn when a new Type has no case here; a value outside
   // the enum falls through to "Unknown".
   switch (type)
   {
   case Registration: return "Registration";
   case RegistrationRetry: return "RegistrationRetry";
   case Publication: return "Publication";
   case PublicationRetry: return "PublicationRetry";
   case Subscription: return "Subscription";
   case SubscriptionRetry: return "SubscriptionRetry";
   case WaitForNotify: return "WaitForNotify";
   case KeepAlive: return "KeepAlive";
   case Retransmit200: return "Retransmit200";
   case Retransmit1xx: return "Retransmit1xx";
   case WaitForAck: return "WaitForAck";
   case CanDiscardAck: return "CanDiscardAck";
   case StaleCall: return "StaleCall";
   case StaleReInvite: return "StaleReInvite";
   case SessionExpiration: return "SessionExpiration";
   case SessionRefresh: return "SessionRefresh";
   case Glare: return "Glare";
   case Cancelled: return "Cancelled";
   case WaitingForForked2xx: return "WaitingForForked2xx";
   case SendNextNotify: return "SendNextNotify";
   }
   return "Unknown";
}

EncodeStream& DumTimeout::encode(EncodeStream& str) const
{
   // A Glare timer of 500 ms for usage 7 with sequence 3 reads "DumTimeout Glare 500ms usage=7
   // seq=3". Only the handle's stored id is read, so this works after the usage is gone.
   return str << "DumTimeout " << typeName(mType) << " " << mDurationMs << "ms usage="
              << mUsageHandle.getId() << " seq=" << mSeq;
}

EncodeStream& DumTimeout::encodeBrief(EncodeStream& str) const { return encode(str); }

} // namespace resip
