#pragma once
// A waiting object with no input or output: sleeps on an event until woken
// or until the time runs out.
//
// Threads: Wait on the queue's thread; Wake on any thread.

#include "sdkcore/tovrin/tvrn_rtc/event.h"
#include "sdkcore/tovrin/tvrn_rtc/socketserver.h"

namespace tvrn_rtc
{

class NullSocketServer : public SocketServer
{
public:
   NullSocketServer();
   void AttachQueue(MessageQueue* queue) override;
   // Returns true whether woken or timed out.
   bool Wait(int ms, bool serveInputOutput) override;
   void Wake() override;

private:
   SignalEvent mEvent; // auto reset: a Wake before the Wait is not lost
};

} // namespace tvrn_rtc
