/*
 * Moves resolver work onto the stack thread. Other threads queue commands; process() runs them
 * there and then lets the resolver handle its own time-outs and answers. A server reload takes
 * this path: reloadDnsServers() queues a command whose execute() comes back into
 * doReloadDnsServers().
 */
#include "sipstack/stack/DnsStub.h"

#include <exception>
#include <memory>

#include "sipstack/rutil/BaseException.h"
#include "stackext/Log.h"

namespace resip
{

DnsStub::DnsStub(const NameserverList& servers, FdPollGrp& pollGrp, AsyncProcessHandler* wakeUp,
                 const Settings& settings)
   : mCommands(wakeUp), mSettings(settings), mDns(pollGrp)
{
   mDns.init(servers, mSettings);
}

DnsStub::~DnsStub()
{
   // Queued commands are deleted unrun; their handlers are not notified.
   mCommands.clear();
}

void
DnsStub::queueCommand(Command* command)
{
   mCommands.add(command);
}

void
DnsStub::reloadDnsServers(AsyncProcessHandler* handler, NameserverList&& list)
{
   queueCommand(new ReloadDnsServersCommand(*this, handler, std::move(list)));
}

void
DnsStub::doReloadDnsServers(AsyncProcessHandler* handler, const NameserverList& list)
{
   bool changed = true;
   if (list.empty())
   {
      changed = mDns.checkDnsChange();
   }
   DebugLog(<< "doReloadDnsServers changed:" << changed);
   if (changed)
   {
      mDns.reinit(list, mSettings);
   }
   // Notified even when the servers were unchanged and reinit() was skipped, so a caller waiting
   // for completion is released.
   if (handler)
   {
      handler->handleProcessNotification();
   }
}

void
DnsStub::process()
{
   for (auto& command : mCommands.getAll())
   {
      // One try per command: a failing one is logged, and the later commands and mDns.process()
      // still run.
      try
      {
         command->execute();
      }
      catch (const BaseException& e)
      {
         ErrLog(<< "DNS command failed: " << e);
      }
      catch (const std::exception& e)
      {
         ErrLog(<< "DNS command failed: " << e.what());
      }
   }
   mDns.process();
}

int
DnsStub::getTimeTillNextProcessMS() const
{
   if (!mCommands.empty())
   {
      return 0;
   }
   return mDns.getTimeTillNextProcessMS();
}

} // namespace resip
