#include "sdkcore/tovrin/tvrn_rtc/messagequeuemanager.h"

#include "sdkcore/tovrin/tvrn_rtc/messagequeue.h"
#include "sdkcore/tovrin/tvrn_rtc/recursivelock.h"

#include <algorithm>
#include <vector>

namespace tvrn_rtc
{

namespace
{
// Lives for the whole process, so that queues and handlers destroyed during
// process exit still find it; an empty list stands for "no instance".
struct QueueList
{
   RecursiveLock lock;
   std::vector<MessageQueue*> queues;
};

QueueList& queueList()
{
   static QueueList* list = new QueueList();
   return *list;
}
} // namespace

void MessageQueueManager::Add(MessageQueue* queue)
{
   QueueList& list = queueList();
   RecursiveLockScope scope(list.lock);
   list.queues.push_back(queue);
}

void MessageQueueManager::Remove(MessageQueue* queue)
{
   QueueList& list = queueList();
   RecursiveLockScope scope(list.lock);
   auto found = std::find(list.queues.begin(), list.queues.end(), queue);
   if (found != list.queues.end())
   {
      list.queues.erase(found);
   }
   if (list.queues.empty())
   {
      list.queues.shrink_to_fit();
   }
}

void MessageQueueManager::Clear(MessageHandler* handler)
{
   QueueList& list = queueList();
   RecursiveLockScope scope(list.lock);
   for (MessageQueue* queue : list.queues)
   {
      queue->Clear(handler, AnyMessageId, nullptr);
   }
}

} // namespace tvrn_rtc
