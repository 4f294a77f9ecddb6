#pragma once
// How a queue's thread sleeps until there is work and how posters wake it.
//
// Threads: Wait runs on the queue's thread; Wake on any thread.

namespace tvrn_rtc
{

class MessageQueue;

class SocketServer
{
public:
   virtual ~SocketServer() = default;
   virtual void AttachQueue(MessageQueue* queue) = 0;
   // Sleeps at most ms (InfiniteWait: no limit); false ends the caller's Get.
   virtual bool Wait(int ms, bool serveInputOutput) = 0;
   virtual void Wake() = 0;
};

} // namespace tvrn_rtc
