#pragma once
// A timer of a usage: armed through DialogUsageManager::addTimer, it comes
// back through the stack's timer queue into the DUM's fifo and is given to
// the usage its handle names (dropped when that usage is gone). Usages
// count their timers with a sequence number and ignore a timeout whose
// number is stale.
//
// Threads: built on the DUM thread; travels through the stack's timer
// queue; handled on the DUM thread.

#include "sipstack/dum/Handle.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ApplicationMessage.h"

namespace resip
{

class BaseUsage;
using BaseUsageHandle = Handle<BaseUsage>;

class DumTimeout : public ApplicationMessage
{
public:
   enum Type
   {
      Registration,
      RegistrationRetry,
      Publication,
      PublicationRetry,
      Subscription,
      SubscriptionRetry,
      WaitForNotify,
      KeepAlive,
      Retransmit200,
      Retransmit1xx,
      WaitForAck,
      CanDiscardAck,
      StaleCall,
      StaleReInvite,
      SessionExpiration,
      SessionRefresh,
      Glare,
      Cancelled,
      WaitingForForked2xx,
      SendNextNotify
   };

   DumTimeout(Type type, UInt64 durationMs, BaseUsageHandle target, unsigned int seq,
              unsigned int altSeq = 0);
   ~DumTimeout() override;

   Type type() const noexcept { return mType; }
   UInt64 durationMs() const noexcept { return mDurationMs; }
   const BaseUsageHandle& getBaseUsage() const noexcept { return mUsageHandle; }
   unsigned int seq() const noexcept { return mSeq; }
   unsigned int secondarySeq() const noexcept { return mSecondarySeq; }

   Message* clone() const override { return new DumTimeout(*this); }
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override;

   // The type's name, e.g. "Registration".
   static const char* typeName(Type type);

private:
   DumTimeout(const DumTimeout&) = default;

   Type mType;
   UInt64 mDurationMs;
   BaseUsageHandle mUsageHandle;
   unsigned int mSeq;
   unsigned int mSecondarySeq;
};

} // namespace resip
