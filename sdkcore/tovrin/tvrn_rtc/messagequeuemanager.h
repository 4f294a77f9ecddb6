#pragma once
// The process-wide list of live queues, so that a handler being destroyed
// can withdraw its messages from all of them.
//
// Threads: any thread. Its lock is taken before any queue's list lock.

#include <cstdint>

namespace tvrn_rtc
{

class MessageHandler;
class MessageQueue;

class MessageQueueManager
{
public:
   static void Add(MessageQueue* queue);
   static void Remove(MessageQueue* queue);
   // Removes every message for handler from every queue, deleting payloads.
   static void Clear(MessageHandler* handler);
};

} // namespace tvrn_rtc
