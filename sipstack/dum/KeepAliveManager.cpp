#include "sipstack/dum/KeepAliveManager.h"

#include "sipstack/dum/KeepAliveTimeout.h"
#include "sipstack/stack/SipStack.h"
#include "stackext/Log.h"

namespace resip
{

// A flow is its peer address, port and transport type on one transport:
// the flow key of a stream connection is not part of it, so a registration
// that learnt the flow from a later response (same connection) matches.
bool
KeepAliveManager::FlowKeyOrder::operator()(const Tuple& a, const Tuple& b) const
{
   if (a.mTransportKey != b.mTransportKey)
   {
      return a.mTransportKey < b.mTransportKey;
   }
   return a < b;
}

KeepAliveManager::KeepAliveManager() = default;
KeepAliveManager::~KeepAliveManager() = default;

void
KeepAliveManager::setStack(SipStack& stack, TransactionUser& tu)
{
   mStack = &stack;
   mTu = &tu;
}

void
KeepAliveManager::add(const Tuple& flow, int keepAliveIntervalSeconds, bool supportsOutbound)
{
   auto [it, added] = mFlows.try_emplace(flow);
   FlowEntry& entry = it->second;
   if (added)
   {
      entry.flow = flow;
   }
   else if (flow.mFlowKey != 0)
   {
      // The newest connection of the flow is the one to ping.
      entry.flow.mFlowKey = flow.mFlowKey;
   }
   ++entry.uses;
   entry.supportsOutbound = entry.supportsOutbound || supportsOutbound;
   const int before = entry.intervalSeconds;
   if (keepAliveIntervalSeconds > 0 &&
       (entry.intervalSeconds == 0 || keepAliveIntervalSeconds < entry.intervalSeconds))
   {
      entry.intervalSeconds = keepAliveIntervalSeconds;
   }
   DebugLog(<< "Keep-alive on " << entry.flow << ": " << entry.uses << " use(s), every "
            << entry.intervalSeconds << " s");
   if (entry.intervalSeconds != before || entry.timerId == 0)
   {
      // A shorter interval takes effect now, not after the longer one ran.
      arm(entry);
   }
}

void
KeepAliveManager::remove(const Tuple& flow)
{
   auto it = mFlows.find(flow);
   if (it == mFlows.end())
   {
      DebugLog(<< "Keep-alive remove for unknown flow " << flow);
      return;
   }
   if (--it->second.uses <= 0)
   {
      DebugLog(<< "Keep-alive stopped on " << it->second.flow);
      mFlows.erase(it);
   }
}

void
KeepAliveManager::process(KeepAliveTimeout& timeout)
{
   auto it = mFlows.find(timeout.getFlow());
   if (it == mFlows.end() || it->second.timerId != timeout.getId())
   {
      // Removed, or re-armed since: this timer chain is over.
      return;
   }
   FlowEntry& entry = it->second;
   sendKeepAlive(entry);
   arm(entry);
}

void
KeepAliveManager::connectionTerminated(const Tuple& flow)
{
   auto it = mFlows.find(flow);
   if (it == mFlows.end())
   {
      return;
   }
   // A terminated connection of the flow that is not the one we ping (an
   // older one to the same peer) leaves the flow alone.
   if (flow.mFlowKey != 0 && it->second.flow.mFlowKey != 0 &&
       flow.mFlowKey != it->second.flow.mFlowKey)
   {
      return;
   }
   InfoLog(<< "Keep-alive forgets terminated flow " << it->second.flow);
   mFlows.erase(it);
}

int
KeepAliveManager::useCount(const Tuple& flow) const
{
   auto it = mFlows.find(flow);
   return it == mFlows.end() ? 0 : it->second.uses;
}

int
KeepAliveManager::intervalSeconds(const Tuple& flow) const
{
   auto it = mFlows.find(flow);
   return it == mFlows.end() ? 0 : it->second.intervalSeconds;
}

void
KeepAliveManager::arm(FlowEntry& entry)
{
   if (entry.intervalSeconds <= 0)
   {
      entry.timerId = 0;
      return;
   }
   if (!mStack || !mTu)
   {
      ErrLog(<< "KeepAliveManager has no stack; no keep-alive on " << entry.flow);
      entry.timerId = 0;
      return;
   }
   entry.timerId = mNextTimerId++;
   mStack->post(KeepAliveTimeout(entry.flow, entry.timerId),
                static_cast<unsigned int>(entry.intervalSeconds) * 1000u, mTu);
}

void
KeepAliveManager::sendKeepAlive(const FlowEntry& entry)
{
   DebugLog(<< "Sending keep-alive on " << entry.flow);
   // Only a peer that takes part in outbound answers pings; waiting for a
   // pong from any other would close healthy connections.
   mStack->sendKeepAlive(entry.flow, entry.supportsOutbound);
}

} // namespace resip
