#pragma once
// A transaction timer that has been armed: which transaction (its key in
// the transaction map), which timer and the interval it was armed with
// (retransmission timers double it for the next round). It is a
// TransactionMessage so that it can travel through the state-machine fifo
// like everything else the transactions react to.
//
// Threads: the stack thread; a value that the timer queue holds until due.

#include <cstdint>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/TransactionMessage.h"
#include "sipstack/stack/TransactionTimers.h"

namespace resip
{

class TimerMessage : public TransactionMessage
{
public:
   TimerMessage(const Data& transactionKey, bool isClient, TransactionTimer::Type type,
                std::uint32_t durationMs)
      : mKey(transactionKey), mIsClient(isClient), mType(type), mDuration(durationMs)
   {
   }

   TransactionTimer::Type getType() const noexcept { return mType; }
   std::uint32_t getDuration() const noexcept { return mDuration; }

   // The transaction's key in the transaction map.
   const Data& getTransactionId() const override { return mKey; }
   bool isClientTransaction() const override { return mIsClient; }
   Message* clone() const override { return new TimerMessage(*this); }
   // "TimerMessage: tid=K Timer A 500ms"
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   Data mKey;
   bool mIsClient;
   TransactionTimer::Type mType;
   std::uint32_t mDuration;
};

} // namespace resip
