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

int
KeepAliveManager::FlowEntry::uses() const
{
   int n = 0;
   for (const auto& [key, count] : usesByConnection)
   {
      n += count;
   }
   return n;
}

void
KeepAliveManager::add(const Tuple& flow, int keepAliveIntervalSeconds, bool supportsOutbound)
{
   auto [it, added] = mFlows.try_emplace(flow);
   FlowEntry& entry = it->second;
   // The newest connection of the flow is the one to ping.
   entry.flow = flow;
   ++entry.usesByConnection[flow.mFlowKey];
   entry.supportsOutbound = entry.supportsOutbound || supportsOutbound;
   const int before = entry.intervalSeconds;
   if (keepAliveIntervalSeconds > 0 &&
       (entry.intervalSeconds == 0 || keepAliveIntervalSeconds < entry.intervalSeconds))
   {
      entry.intervalSeconds = keepAliveIntervalSeconds;
   }
   DebugLog(<< "Keep-alive on " << entry.flow << ": " << entry.uses() << " use(s), every "
            << entry.intervalSeconds << " s");
   if (entry.intervalSeconds != before || (added && entry.intervalSeconds > 0))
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
   auto& uses = it->second.usesByConnection;
   auto use = uses.find(flow.mFlowKey);
   if (use == uses.end())
   {
      // Its connection ended and took the use along already.
      DebugLog(<< "Keep-alive remove for a gone connection of " << flow);
      return;
   }
   if (--use->second <= 0)
   {
      uses.erase(use);
   }
   settle(it);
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
   FlowEntry& entry = it->second;
   if (flow.mFlowKey == 0)
   {
      entry.usesByConnection.clear();
   }
   else
   {
      entry.usesByConnection.erase(flow.mFlowKey);
   }
   InfoLog(<< "Keep-alive forgets terminated flow " << flow);
   settle(it);
}

void
KeepAliveManager::settle(FlowMap::iterator it)
{
   FlowEntry& entry = it->second;
   if (entry.usesByConnection.empty())
   {
      DebugLog(<< "Keep-alive stopped on " << entry.flow);
      mFlows.erase(it);
      return;
   }
   if (!entry.usesByConnection.count(entry.flow.mFlowKey))
   {
      // Flow keys grow: the highest is the newest connection.
      entry.flow.mFlowKey = entry.usesByConnection.rbegin()->first;
   }
}

int
KeepAliveManager::useCount(const Tuple& flow) const
{
   auto it = mFlows.find(flow);
   return it == mFlows.end() ? 0 : it->second.uses();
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
