#pragma once
// The stack's resolver over c-ares: one channel whose sockets live in the
// stack's poll group, whose time-outs feed the stack's next-step time, and
// whose answers are handed to their sinks from process().
//
// The channel is built from a server list that keeps ports (empty: the
// host's configured servers). c-ares cannot re-read its configuration on a
// live channel, so re-initialising builds a new channel and re-issues every
// query that was still in flight on it; their sinks never see the switch.
// The list in use is read back from c-ares right after each build and kept
// here, so IPv6 servers and ports are never lost.
//
// Answers are never delivered from inside query() or a poll callback, only
// from process(), so a sink may start or cancel queries (or delete itself)
// when it is called.
//
// Threads: the stack thread only (the thread that runs the poll group),
// from construction to destruction.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/DnsResourceRecord.h"
#include "sipstack/stack/NameserverList.h"

struct ares_channeldata;

namespace resip
{

class AresDns
{
public:
   // Start-up settings, kept by the caller for every re-initialisation.
   struct Settings
   {
      // Per-try time-out in ms; 0 keeps c-ares's own.
      int queryTimeoutMs = 0;
      // Tries per server; 0 keeps c-ares's own.
      int retryCount = 0;
      // c-ares ARES_FLAG_* bits, passed on as they are.
      unsigned int features = 0;
      // The host configuration file to read; empty: the system's own.
      Data hostConfigPath;
   };

   using QueryId = std::uint64_t;

   explicit AresDns(FdPollGrp& pollGrp);
   ~AresDns();
   AresDns(const AresDns&) = delete;
   AresDns& operator=(const AresDns&) = delete;

   // Builds the channel. Returns 0 or the c-ares error (logged); without a
   // channel every query fails at once.
   int init(const NameserverList& servers, const Settings& settings);
   // Replaces the channel with a new one built from servers and settings and
   // moves every query in flight over to it. When the new channel cannot be
   // built, those queries fail.
   int reinit(const NameserverList& servers, const Settings& settings);

   // True when the host's configured name servers differ from the ones in
   // use (count, address or port), or when the host's configuration cannot
   // be read into a channel.
   bool checkDnsChange();

   // Starts a query for name and type; sink gets the answer from a later
   // process(). Never 0.
   QueryId query(const Data& name, int rrType, DnsResultSink* sink);
   // The sink of that query is never called. Unknown or finished ids are
   // ignored.
   void cancel(QueryId id);

   // Handles due time-outs and hands finished answers to their sinks.
   void process();
   // Milliseconds until process() has work: 0 when answers are waiting,
   // -1 when nothing is in flight.
   int getTimeTillNextProcessMS() const;

   // The servers of the channel in use, as c-ares reports them (port 0:
   // the default port).
   const NameserverList& getServers() const { return mServers; }
   bool isInitialised() const { return mChannel != nullptr; }
   // Counts channel builds; grows with every init and reinit.
   unsigned int getGeneration() const { return mGeneration; }
   // Queries started and not yet handed to their sink.
   std::size_t getInFlightCount() const;

private:
   struct Query;
   struct Finished
   {
      QueryId id;
      int status;
      std::vector<unsigned char> answer;
   };

   int buildChannel(const NameserverList& servers, const Settings& settings,
                    ares_channeldata** channel) const;
   void startOnChannel(Query& q);
   void destroyChannel();
   void onSocketState(int fd, bool readable, bool writable);
   void onSocketReady(int fd, FdPollEventMask mask);
   void onQueryDone(Query* q, int status, const unsigned char* answer, int length);

   static void socketStateCallback(void* data, int fd, int readable, int writable);
   static void queryCallback(void* arg, int status, int timeouts, unsigned char* answer,
                             int length);

   FdPollGrp& mPollGrp;
   ares_channeldata* mChannel = nullptr;
   NameserverList mServers;
   // Where checkDnsChange reads the host's configuration.
   Data mHostConfigPath;
   unsigned int mGeneration = 0;
   QueryId mNextId = 1;
   std::map<QueryId, std::unique_ptr<Query>> mQueries;
   std::vector<Finished> mFinished;
   std::map<int, FdPollItemHandle> mSockets;
   // While the old channel is taken down for a reinit, its queries are kept
   // for the new one instead of being finished.
   bool mMovingQueries = false;
   bool mDestroying = false;
};

} // namespace resip
