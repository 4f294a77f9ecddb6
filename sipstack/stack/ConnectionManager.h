#pragma once
// The stream connections of one transport: owns them, finds them by peer
// tuple or by flow key, keeps them in least-recently-used order, closes the
// idle ones and frees descriptors when the system runs out.
//
// Threads: the stack thread only, through the transport that owns it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "sipstack/rutil/Tuple.h"

namespace resip
{

class Connection;

class ConnectionManager
{
public:
   // closer closes one connection the way the transport does (failing its
   // sends, raising ConnectionTerminated) and then calls removeConnection.
   explicit ConnectionManager(std::function<void(Connection*)> closer);
   ~ConnectionManager();
   ConnectionManager(const ConnectionManager&) = delete;
   ConnectionManager& operator=(const ConnectionManager&) = delete;

   // Takes ownership. The newest connection to a tuple is the one found by it.
   Connection* addConnection(std::unique_ptr<Connection> conn);
   // Deletes the connection (its socket closes, its poll item goes).
   void removeConnection(FlowKey key);

   // By flow key when the tuple has one and it is known, else by address,
   // port and type.
   Connection* findConnection(const Tuple& peer) const;
   Connection* findConnection(FlowKey key) const;

   // Closes every connection whose last use is at least maxIdleMs old and
   // that has nothing queued; returns how many.
   std::size_t gc(std::uint64_t maxIdleMs, std::uint64_t nowMs);
   // Makes room for a new descriptor: closes idle connections older than
   // kMinimumGcAgeMs, else the least recently used one. False when there
   // was nothing to close.
   bool freeDescriptors(std::uint64_t nowMs);
   // Closes every connection.
   void closeConnections();

   std::size_t size() const noexcept { return mConnections.size(); }
   std::vector<FlowKey> flowKeys() const;
   // Least recently used first.
   std::vector<Connection*> lruOrder() const;

   static constexpr std::uint64_t kMinimumGcAgeMs = 1000;

private:
   void closeAll(const std::vector<FlowKey>& keys);

   std::function<void(Connection*)> mCloser;
   std::map<FlowKey, std::unique_ptr<Connection>> mConnections;
   std::map<Tuple, FlowKey> mAddrMap;
};

} // namespace resip
