/*
 * Wraps a message and its destination in a command, so that running the command delivers the
 * message.
 */
#include "sipstack/dum/TargetCommand.h"

namespace resip
{

TargetCommand::Target::~Target() = default;

TargetCommand::TargetCommand(Target& target, std::unique_ptr<Message> message)
   : mTarget(target), mMessage(std::move(message))
{
}

TargetCommand::~TargetCommand() = default;

void
TargetCommand::executeCommand()
{
   if (mMessage)
   {
      // The move leaves mMessage null, which is what makes a second run do nothing and encodeBrief
      // print "(delivered)".
      mTarget.post(std::move(mMessage));
   }
}

Message*
TargetCommand::clone() const
{
   std::unique_ptr<Message> copy;
   if (mMessage)
   {
      copy.reset(mMessage->clone());
      // Returning null here avoids a copy that would look already delivered.
      if (!copy)
      {
         return nullptr;
      }
   }
   return new TargetCommand(mTarget, std::move(copy));
}

EncodeStream&
TargetCommand::encode(EncodeStream& str) const
{
   return encodeBrief(str);
}

EncodeStream&
TargetCommand::encodeBrief(EncodeStream& str) const
{
   str << "TargetCommand ";
   if (mMessage)
   {
      mMessage->encodeBrief(str);
   }
   else
   {
      str << "(delivered)";
   }
   return str;
}

} // namespace resip
