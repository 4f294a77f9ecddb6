#pragma once
// Base of everything that travels through the stack's and the DUM's fifos:
// SIP messages, application commands, stack notices.
//
// Threads: a message belongs to one thread at a time; posting it into a fifo
// hands it to the fifo's reader.

#include <ostream>

#include "sipstack/stack/EncodeStream.h"

namespace resip
{

class Message
{
public:
   virtual ~Message() = default;

   // A new copy, or nullptr for a message that cannot be copied.
   virtual Message* clone() const = 0;
   virtual EncodeStream& encode(EncodeStream& str) const = 0;
   // One line for the log.
   virtual EncodeStream& encodeBrief(EncodeStream& str) const = 0;

   // Streamable wrapper: `log << msg.brief()` writes encodeBrief.
   class Brief
   {
   public:
      explicit Brief(const Message& source) : mSource(source) {}
      const Message& source() const noexcept { return mSource; }

   private:
      const Message& mSource;
   };
   Brief brief() const { return Brief(*this); }

protected:
   Message() = default;
   Message(const Message&) = default;
   Message& operator=(const Message&) = default;
};

inline EncodeStream& operator<<(EncodeStream& str, const Message::Brief& brief)
{
   return brief.source().encodeBrief(str);
}

inline EncodeStream& operator<<(EncodeStream& str, const Message& msg)
{
   return msg.encode(str);
}

} // namespace resip
