#pragma once
// A receiver of notices: whatever is posted to it becomes its own (it
// deletes the message when done with it).
//
// Threads: each implementation says which threads may post; the DUM's
// listener lists post from the DUM thread.

namespace resip
{

class Message;

class Postable
{
public:
   virtual ~Postable() = default;
   // Takes ownership of msg.
   virtual void post(Message* msg) = 0;
};

} // namespace resip
