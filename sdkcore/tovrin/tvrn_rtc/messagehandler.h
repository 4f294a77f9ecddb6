#pragma once
// The receiver of posted messages.
//
// Threads: handleMessage runs on the thread of the queue the message was
// posted to, with no runtime lock held. Destroy a handler on any thread but
// not while one of its messages is being dispatched: the destructor removes
// every message still queued for it (deleting their payloads), so none
// reaches it afterwards.

#include "sdkcore/tovrin/tvrn_rtc/messagequeue.h"

namespace tvrn_rtc
{

class MessageHandler
{
public:
   MessageHandler() = default;
   virtual ~MessageHandler();
   MessageHandler(const MessageHandler&) = delete;
   MessageHandler& operator=(const MessageHandler&) = delete;

   // Owns msg->payload and deletes it when done.
   virtual void handleMessage(QueuedMessage* msg) = 0;
};

} // namespace tvrn_rtc
