#pragma once
// The stack's DNS stub: owns the resolver and a command queue through which
// other threads ask for resolver work (a reload of the name servers) that
// must run on the stack thread. Queries are started and answered through it.
//
// Threads: constructed, processed, queried and destroyed on the stack thread.
// queueCommand() and reloadDnsServers() may be called from any thread; they
// only queue and wake the stack thread through the handler given at
// construction.

#include "sipstack/rutil/AsyncProcessHandler.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Fifo.h"
#include "sipstack/stack/AresDns.h"
#include "sipstack/stack/DnsResourceRecord.h"
#include "sipstack/stack/NameserverList.h"

namespace resip
{

class DnsStub
{
public:
   // Work queued for the stack thread; runs once in execute() and is then
   // deleted by the stub. Built on any thread, executed and deleted on the
   // stack thread.
   class Command
   {
   public:
      virtual ~Command() = default;
      virtual void execute() = 0;
   };

   // Reloads the resolver's servers (see doReloadDnsServers). Threads as
   // for Command; the handler is notified on the stack thread.
   class ReloadDnsServersCommand : public Command
   {
   public:
      // handler may be null; the list is the command's own.
      ReloadDnsServersCommand(DnsStub& stub, AsyncProcessHandler* handler, NameserverList&& list)
         : mStub(stub), mHandler(handler), mNameservers(std::move(list))
      {
      }
      ~ReloadDnsServersCommand() override = default;
      void execute() override { mStub.doReloadDnsServers(mHandler, mNameservers); }

   private:
      DnsStub& mStub;
      AsyncProcessHandler* mHandler;
      NameserverList mNameservers;
   };

   using QueryId = AresDns::QueryId;
   using Settings = AresDns::Settings;

   // servers empty: the host's configured servers. wakeUp (may be null) is
   // told whenever a command is queued, so that the stack thread's poll ends.
   DnsStub(const NameserverList& servers, FdPollGrp& pollGrp,
           AsyncProcessHandler* wakeUp = nullptr, const Settings& settings = Settings());
   ~DnsStub();
   DnsStub(const DnsStub&) = delete;
   DnsStub& operator=(const DnsStub&) = delete;

   // Any thread. Takes ownership.
   void queueCommand(Command* command);
   // Any thread. Queues the reload and returns at once; handler (may be
   // null) is notified on the stack thread when it is done.
   void reloadDnsServers(AsyncProcessHandler* handler, NameserverList&& list);
   // Stack thread: with an explicit list re-initialise the resolver with it;
   // with an empty list only when the host's servers changed. Then notify
   // the handler, if any.
   void doReloadDnsServers(AsyncProcessHandler* handler, const NameserverList& list);

   // Runs queued commands, then the resolver's time-outs and answers.
   void process();
   // 0 when commands or answers are waiting, -1 when nothing is pending,
   // else the resolver's next time-out.
   int getTimeTillNextProcessMS() const;

   QueryId query(const Data& name, int rrType, DnsResultSink* sink)
   {
      return mDns.query(name, rrType, sink);
   }
   void cancel(QueryId id) { mDns.cancel(id); }

   AresDns& getResolver() { return mDns; }
   const AresDns& getResolver() const { return mDns; }
   const Settings& getSettings() const { return mSettings; }

private:
   Fifo<Command> mCommands;
   // Kept from construction for every re-initialisation.
   const Settings mSettings;
   AresDns mDns;
};

} // namespace resip
