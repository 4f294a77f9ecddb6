/*
 * Indexes connections twice: mConnections owns them by flow key, and mAddrMap leads from a peer's
 * tuple to the flow key of its newest connection. Closing goes through mCloser, which is expected
 * to call removeConnection(), where both maps are updated and the object is deleted. closeAll()
 * therefore works from a list of keys gathered beforehand and looks each one up again before use.
 */
#include "sipstack/stack/ConnectionManager.h"

#include <algorithm>

#include "sipstack/stack/Connection.h"
#include "stackext/Log.h"

namespace resip
{

ConnectionManager::ConnectionManager(std::function<void(Connection*)> closer)
   : mCloser(std::move(closer))
{
}

ConnectionManager::~ConnectionManager()
{
   // Deleted quietly: whoever would hear of the closing is going away too.
   mAddrMap.clear();
   mConnections.clear();
}

Connection*
ConnectionManager::addConnection(std::unique_ptr<Connection> conn)
{
   if (!conn)
   {
      return nullptr;
   }
   Connection* raw = conn.get();
   const FlowKey key = raw->getFlowKey();
   // Replaces the entry of an older connection to the same peer, which stays reachable by its flow
   // key.
   mAddrMap[raw->who()] = key;
   mConnections[key] = std::move(conn);
   return raw;
}

void
ConnectionManager::removeConnection(FlowKey key)
{
   auto it = mConnections.find(key);
   if (it == mConnections.end())
   {
      return;
   }
   auto addr = mAddrMap.find(it->second->who());
   if (addr != mAddrMap.end() && addr->second == key)
   {
      mAddrMap.erase(addr);
      // Another connection to the same peer takes over the address.
      for (const auto& [otherKey, other] : mConnections)
      {
         // The map runs in rising key order and a later match overwrites an earlier one, so the
         // newest remaining connection wins: with 3, 5 and 7, removing 7 leaves 5.
         if (otherKey != key && other->who() == it->second->who())
         {
            mAddrMap[other->who()] = otherKey;
         }
      }
   }
   // Moved out first, so the destructor runs on return, when neither map names the connection any
   // more.
   std::unique_ptr<Connection> doomed = std::move(it->second);
   mConnections.erase(it);
}

Connection*
ConnectionManager::findConnection(const Tuple& peer) const
{
   if (peer.mFlowKey != 0)
   {
      // An unknown flow key isn't an error: the search falls back to the address.
      if (Connection* c = findConnection(peer.mFlowKey))
      {
         return c;
      }
   }
   auto it = mAddrMap.find(peer);
   return it == mAddrMap.end() ? nullptr : findConnection(it->second);
}

Connection*
ConnectionManager::findConnection(FlowKey key) const
{
   auto it = mConnections.find(key);
   return it == mConnections.end() ? nullptr : it->second.get();
}

std::vector<FlowKey>
ConnectionManager::flowKeys() const
{
   std::vector<FlowKey> keys;
   keys.reserve(mConnections.size());
   for (const auto& entry : mConnections)
   {
      keys.push_back(entry.first);
   }
   return keys;
}

std::vector<Connection*>
ConnectionManager::lruOrder() const
{
   std::vector<Connection*> order;
   order.reserve(mConnections.size());
   for (const auto& entry : mConnections)
   {
      order.push_back(entry.second.get());
   }
   std::stable_sort(order.begin(), order.end(),
                    [](const Connection* a, const Connection* b) { return a->lastUsed() < b->lastUsed(); });
   return order;
}

void
ConnectionManager::closeAll(const std::vector<FlowKey>& keys)
{
   for (FlowKey key : keys)
   {
      if (Connection* c = findConnection(key))
      {
         mCloser(c);
      }
   }
}

std::size_t
ConnectionManager::gc(std::uint64_t maxIdleMs, std::uint64_t nowMs)
{
   std::vector<FlowKey> idle;
   for (const auto& [key, conn] : mConnections)
   {
      // The times are unsigned, so a nowMs below lastUsed() would wrap to a huge age; testing the
      // order first prevents that.
      if (conn->isIdle() && !conn->isConnecting() && nowMs >= conn->lastUsed() &&
          nowMs - conn->lastUsed() >= maxIdleMs)
      {
         idle.push_back(key);
      }
   }
   if (!idle.empty())
   {
      DebugLog(<< "Closing " << idle.size() << " idle connection(s)");
   }
   closeAll(idle);
   return idle.size();
}

bool
ConnectionManager::freeDescriptors(std::uint64_t nowMs)
{
   if (mConnections.empty())
   {
      return false;
   }
   if (gc(kMinimumGcAgeMs, nowMs) > 0)
   {
      return true;
   }
   // Nothing was idle long enough, so the least recently used one goes even if it has sends queued
   // or is still connecting.
   Connection* lru = lruOrder().front();
   InfoLog(<< "Recycling least recently used connection " << lru->who());
   mCloser(lru);
   return true;
}

void
ConnectionManager::closeConnections()
{
   closeAll(flowKeys());
}

} // namespace resip
