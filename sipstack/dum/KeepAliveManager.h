#pragma once
// Sends keep-alives on the flows our registrations use. Every registration
// that uses a flow adds it and removes it again; the flow is kept while at
// least one of them still uses it, at the smallest interval any of them
// asked for. Each period a KeepAliveTimeout goes through the stack's timer
// queue into the TU's fifo; the TU hands it back to process(), which sends
// the keep-alive and arms the next one.
//
// Threads: the DUM thread only (setStack before the first add).

#include <cstdint>
#include <map>

#include "sipstack/rutil/Tuple.h"

namespace resip
{

class KeepAliveTimeout;
class SipStack;
class TransactionUser;

class KeepAliveManager
{
public:
   KeepAliveManager();
   virtual ~KeepAliveManager();
   KeepAliveManager(const KeepAliveManager&) = delete;
   KeepAliveManager& operator=(const KeepAliveManager&) = delete;

   void setStack(SipStack& stack, TransactionUser& tu);

   // keepAliveIntervalSeconds <= 0 asks for no keep-alive; the use still
   // counts, so a later remove() matches it.
   virtual void add(const Tuple& flow, int keepAliveIntervalSeconds, bool supportsOutbound);
   virtual void remove(const Tuple& flow);
   virtual void process(KeepAliveTimeout& timeout);
   // The connection is gone: forget its uses whatever their count (flow
   // key 0: every use of the flow).
   void connectionTerminated(const Tuple& flow);

   // For tests and logs: how many uses the flow has (0: not kept) and its
   // current interval in seconds (0: none).
   int useCount(const Tuple& flow) const;
   int intervalSeconds(const Tuple& flow) const;

protected:
   struct FlowKeyOrder
   {
      bool operator()(const Tuple& a, const Tuple& b) const;
   };
   struct FlowEntry
   {
      // The flow to ping: the connection (flow key) added last.
      Tuple flow;
      // Uses per connection of the flow (flow key; 0 for datagrams). A
      // connection that ends takes its uses along, and a late remove() of
      // a use of that connection must not take a use of its successor.
      std::map<FlowKey, int> usesByConnection;
      int uses() const;
      // The smallest positive interval asked since the flow was added (0:
      // none). remove() does not say whose use ends, so it stays: a
      // keep-alive more often than needed is harmless, one too rare is not.
      int intervalSeconds = 0;
      // Any use expects the peer to answer pings (stream flows only).
      bool supportsOutbound = false;
      // The id of the armed timer chain; 0 when none is armed.
      std::uint64_t timerId = 0;
   };

   using FlowMap = std::map<Tuple, FlowEntry, FlowKeyOrder>;

   void arm(FlowEntry& entry);
   // Drops the flow when no use is left; else makes sure the connection
   // pinged is one that still has uses.
   void settle(FlowMap::iterator it);
   void sendKeepAlive(const FlowEntry& entry);

   SipStack* mStack = nullptr;
   TransactionUser* mTu = nullptr;
   FlowMap mFlows;
   std::uint64_t mNextTimerId = 1;
};

} // namespace resip
