#pragma once
// Work for the DUM thread: a command is posted into the DUM's fifo from any
// thread and run exactly once by DialogUsageManager::process, which deletes
// it afterwards.
//
// clone() decides whether a command may wait in the stack's timer queue: a
// delayed post queues a clone, so a command whose clone() answers nullptr
// must never be given to a delayed post.
//
// Threads: the posting thread builds it; after the post it belongs to the
// DUM thread.

#include "sipstack/stack/ApplicationMessage.h"

namespace resip
{

class DumCommand : public ApplicationMessage
{
public:
   ~DumCommand() override;

   // Runs on the DUM thread, once.
   virtual void executeCommand() = 0;

   EncodeStream& encodeBrief(EncodeStream& str) const override;

protected:
   DumCommand() = default;
   DumCommand(const DumCommand&) = default;
   DumCommand& operator=(const DumCommand&) = default;
};

// The usual base of the application's commands: not copyable through
// clone() (so never delayed, unless a subclass overrides clone again), and
// its full encoding is its one-line brief.
class DumCommandAdapter : public DumCommand
{
public:
   ~DumCommandAdapter() override;

   Message* clone() const override { return nullptr; }
   EncodeStream& encode(EncodeStream& str) const override { return encodeBrief(str); }

protected:
   DumCommandAdapter() = default;
   DumCommandAdapter(const DumCommandAdapter&) = default;
   DumCommandAdapter& operator=(const DumCommandAdapter&) = default;
};

} // namespace resip
