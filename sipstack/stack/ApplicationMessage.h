#pragma once
// Base of messages an application makes for itself (commands, timers) and
// posts through the stack or the DUM's fifo. The default brief names the
// message's class.
//
// Threads: as Message; the creating thread until posted, then the reader.

#include "sipstack/stack/Message.h"

namespace resip
{

class ApplicationMessage : public Message
{
public:
   ApplicationMessage() = default;
   ~ApplicationMessage() override;

   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override;

protected:
   ApplicationMessage(const ApplicationMessage&) = default;
   ApplicationMessage& operator=(const ApplicationMessage&) = default;
};

} // namespace resip
