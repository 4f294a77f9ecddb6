#pragma once
// The timer that tells the KeepAliveManager to send the next keep-alive on a
// flow. The id names the flow's current timer chain: a timeout whose id no
// longer matches (the flow was removed and maybe added again) is dropped.
//
// Threads: made on the DUM thread, travels through the stack's timer queue,
// handled on the DUM thread.

#include <cstdint>

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/ApplicationMessage.h"

namespace resip
{

class KeepAliveTimeout : public ApplicationMessage
{
public:
   KeepAliveTimeout(const Tuple& flow, std::uint64_t id) : mFlow(flow), mId(id) {}
   ~KeepAliveTimeout() override;

   const Tuple& getFlow() const noexcept { return mFlow; }
   std::uint64_t getId() const noexcept { return mId; }

   Message* clone() const override { return new KeepAliveTimeout(*this); }
   // "KeepAliveTimeout [ V4 ... ] id=N"
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override;

private:
   KeepAliveTimeout(const KeepAliveTimeout&) = default;

   Tuple mFlow;
   std::uint64_t mId;
};

} // namespace resip
