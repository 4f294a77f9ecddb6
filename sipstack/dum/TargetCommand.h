#pragma once
// A Target is somewhere a message can be delivered, such as the fifo of a
// DialogUsageManager (DialogUsageManager::getIncomingTarget). A
// TargetCommand is a DUM command that, when it runs, hands the message it
// carries to its target, so a message can travel through a fifo or a timer
// queue that only takes commands.
//
// Threads: Target::post may be called from any thread, per the target's own
// contract. A TargetCommand belongs to the thread that made it until it is
// posted, then to the thread that runs it; the target must outlive it.

#include <memory>

#include "sipstack/dum/DumCommand.h"

namespace resip
{

class TargetCommand : public DumCommand
{
public:
   class Target
   {
   public:
      virtual ~Target();
      // Takes ownership of message.
      virtual void post(std::unique_ptr<Message> message) = 0;
   };

   TargetCommand(Target& target, std::unique_ptr<Message> message);
   ~TargetCommand() override;

   // Posts the message to the target (once; a second run does nothing).
   void executeCommand() override;

   // A copy carries a clone of the message; null when the message cannot be
   // cloned.
   Message* clone() const override;
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override;

private:
   Target& mTarget;
   std::unique_ptr<Message> mMessage;
};

} // namespace resip
