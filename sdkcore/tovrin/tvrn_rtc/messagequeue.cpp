/*
 * Messages come in through Post or the delayed variants, are stored under mListLock and wake the
 * waiter; the owning thread takes them out with Get and hands them on with Dispatch. Get moves
 * delayed messages to the ready list once they are due, so both kinds leave through the same FIFO.
 * Quit only raises a flag, which makes later posts drop their payload and lets Get finish once no
 * ready message is left. Peek parks one message outside both containers, so Get, Peek and Clear
 * look there too.
 */
#include "sdkcore/tovrin/tvrn_rtc/messagequeue.h"

#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/tvrn_rtc/messagehandler.h"
#include "sdkcore/tovrin/tvrn_rtc/messagequeuemanager.h"
#include "sdkcore/tovrin/tvrn_rtc/timeutils.h"

#include <algorithm>

namespace tvrn_rtc
{

namespace
{
bool matches(const QueuedMessage& msg, MessageHandler* handler, uint32_t id)
{
   return (handler == nullptr || msg.handler == handler) && (id == AnyMessageId || msg.id == id);
}

// With a list, the payload passes to the list's owner undeleted; without one it is deleted here.
void removeOrDelete(QueuedMessage& msg, MessageList* removed)
{
   if (removed)
   {
      removed->push_back(msg);
   }
   else
   {
      delete msg.payload;
      msg.payload = nullptr;
   }
}
} // namespace

MessageQueue::MessageQueue(SocketServer* waiter, bool registerNow) : mWaiter(waiter)
{
   if (mWaiter)
   {
      mWaiter->AttachQueue(this);
   }
   if (registerNow)
   {
      DoInit();
   }
}

// Delegates with registration off, so the queue is registered only after it owns its waiter.
MessageQueue::MessageQueue(std::unique_ptr<SocketServer> ownedWaiter, bool registerNow)
   : MessageQueue(ownedWaiter.get(), false)
{
   mOwnedWaiter = std::move(ownedWaiter);
   if (registerNow)
   {
      DoInit();
   }
}

MessageQueue::~MessageQueue()
{
   DoDestroy();
}

void MessageQueue::DoInit()
{
   if (mRegistered)
   {
      return;
   }
   mRegistered = true;
   MessageQueueManager::Add(this);
}

void MessageQueue::DoDestroy()
{
   if (mDestroyed)
   {
      return;
   }
   // A derived destructor may have run this already; the flag turns the base destructor's call
   // into a no-op.
   mDestroyed = true;
   if (mRegistered)
   {
      MessageQueueManager::Remove(this);
      mRegistered = false;
   }
   // Runs after the removal from the manager, and deletes the payloads of everything still
   // pending.
   Clear(nullptr, AnyMessageId, nullptr);
   {
      SharedScope waiterScope(mWaiterLock);
      if (mWaiter)
      {
         mWaiter->AttachQueue(nullptr);
      }
   }
}

void MessageQueue::Quit()
{
   // The flag is raised before the wake, so a Get that wakes up finds it set instead of going back
   // to sleep.
   mQuitFlag.store(1);
   wakeWaiter();
}

bool MessageQueue::HasQuit()
{
   return mQuitFlag.load() != 0;
}

void MessageQueue::ClearQuit()
{
   mQuitFlag.store(0);
}

void MessageQueue::wakeWaiter()
{
   SharedScope waiterScope(mWaiterLock);
   if (mWaiter)
   {
      mWaiter->Wake();
   }
}

bool MessageQueue::Get(QueuedMessage* msg, int waitMs, bool serveInputOutput)
{
   {
      RecursiveLockScope listScope(mListLock);
      // A peeked message was taken off the list earlier, so it is returned first to keep the
      // order.
      if (mHasPeeked)
      {
         *msg = mPeeked;
         mHasPeeked = false;
         return true;
      }
   }

   const int64_t start = NowMs();
   int64_t now = start;
   int64_t elapsed = 0;
   while (true)
   {
      HandlePendingSends();

      int64_t nextDelay = InfiniteWait;
      {
         // Every delayed message that is due moves to the FIFO in one pass.
         RecursiveLockScope listScope(mListLock);
         while (!mDelayedHeap.empty())
         {
            const DelayedEntry& top = mDelayedHeap.front();
            if (now < top.dueTime)
            {
               // The heap's front is the earliest entry, so the rest are not due either and this
               // gap limits the sleep.
               nextDelay = top.dueTime - now;
               break;
            }
            mReadyList.push_back(top.message);
            std::pop_heap(mDelayedHeap.begin(), mDelayedHeap.end(), LaterFirst());
            mDelayedHeap.pop_back();
         }
      }

      while (true)
      {
         QueuedMessage next;
         {
            RecursiveLockScope listScope(mListLock);
            if (mReadyList.empty())
            {
               break;
            }
            next = mReadyList.front();
            // The lock is dropped before the message is returned, so its handler can post without
            // holding it.
            mReadyList.pop_front();
         }
         if (next.deadline != 0)
         {
            // Posted at 1000, a time-sensitive message has deadline 1150. Taken at 1200 it is 50
            // late, and the log adds the 150 back to show the full 200ms.
            const int64_t lateness = now - next.deadline;
            if (lateness > 0)
            {
               TVRN_LOG(Tovrin::LogLevel::Warning)
                  << "id: " << next.id << "  delay: " << lateness + TimeSensitiveLatencyMs << "ms";
            }
         }
         if (next.id == DisposeMessageId)
         {
            delete next.payload;
            continue;
         }
         *msg = next;
         return true;
      }

      // Tested only once the ready list is empty, so messages queued before Quit still come out.
      // Delayed ones not yet due do not hold the queue open.
      if (HasQuit())
      {
         return false;
      }

      int64_t waitFor = 0;
      if (waitMs == InfiniteWait)
      {
         waitFor = nextDelay;
      }
      else
      {
         // The sleep ends at the caller's limit or the next due time, whichever is nearer: with
         // waitMs 100, elapsed 30 and nextDelay 20, the limit leaves 70, so waitFor is 20.
         waitFor = std::max<int64_t>(0, waitMs - elapsed);
         if (nextDelay != InfiniteWait && nextDelay < waitFor)
         {
            waitFor = nextDelay;
         }
      }

      {
         // wakeWaiter enters the same scope from other threads while this one sleeps, so the lock
         // must admit both at once.
         SharedScope waiterScope(mWaiterLock);
         if (!mWaiter || !mWaiter->Wait(static_cast<int>(std::min<int64_t>(waitFor, INT32_MAX)), serveInputOutput))
         {
            return false;
         }
      }

      now = NowMs();
      elapsed = now - start;
      if (waitMs != InfiniteWait && elapsed >= waitMs)
      {
         return false;
      }
   }
}

bool MessageQueue::Peek(QueuedMessage* msg, int waitMs)
{
   {
      RecursiveLockScope listScope(mListLock);
      if (mHasPeeked)
      {
         *msg = mPeeked;
         return true;
      }
   }
   if (!Get(msg, waitMs))
   {
      return false;
   }
   {
      // Get ran without mListLock held, so its wait did not block posters; the lock is taken again
      // just to park the copy.
      RecursiveLockScope listScope(mListLock);
      mPeeked = *msg;
      mHasPeeked = true;
   }
   return true;
}

void MessageQueue::Post(const PostSite& site, MessageHandler* handler, uint32_t id, MessageData* payload,
                        bool timeSensitive)
{
   // Ownership was taken with the call, so a dropped post must delete the payload.
   if (HasQuit())
   {
      delete payload;
      return;
   }
   {
      RecursiveLockScope listScope(mListLock);
      QueuedMessage msg;
      msg.origin = site;
      msg.handler = handler;
      msg.id = id;
      msg.payload = payload;
      msg.deadline = timeSensitive ? NowMs() + TimeSensitiveLatencyMs : 0;
      mReadyList.push_back(msg);
   }
   wakeWaiter();
}

void MessageQueue::pushDelayed(const PostSite& site, int64_t delay, int64_t dueTime, MessageHandler* handler,
                               uint32_t id, MessageData* payload)
{
   if (HasQuit())
   {
      delete payload;
      return;
   }
   {
      RecursiveLockScope listScope(mListLock);
      DelayedEntry entry;
      entry.delay = delay;
      entry.dueTime = dueTime;
      // Numbers the entries so that equal due times leave in posting order: at due time 500,
      // sequence 3 goes before 4.
      entry.sequence = mNextSequence++;
      entry.message.origin = site;
      entry.message.handler = handler;
      entry.message.id = id;
      entry.message.payload = payload;
      mDelayedHeap.push_back(entry);
      std::push_heap(mDelayedHeap.begin(), mDelayedHeap.end(), LaterFirst());
   }
   wakeWaiter();
}

void MessageQueue::PostAfter(const PostSite& site, int delayMs, MessageHandler* handler, uint32_t id,
                             MessageData* payload)
{
   pushDelayed(site, delayMs, NowMs() + delayMs, handler, id, payload);
}

void MessageQueue::PostAtTime(const PostSite& site, int64_t timeMs, MessageHandler* handler, uint32_t id,
                              MessageData* payload)
{
   pushDelayed(site, timeMs - NowMs(), timeMs, handler, id, payload);
}

void MessageQueue::PostAtTime(const PostSite& site, uint32_t timeMs, MessageHandler* handler, uint32_t id,
                              MessageData* payload)
{
   // The signed 32-bit difference picks the nearest full time, past or future.
   const int64_t now = NowMs();
   // Works across the 32-bit wrap: with now 4294967290 and timeMs 10 the difference is 16, so the
   // message is due at 4294967306.
   const int64_t delay = static_cast<int32_t>(timeMs - static_cast<uint32_t>(now));
   pushDelayed(site, delay, now + delay, handler, id, payload);
}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id, MessageList* removed)
{
   // One hold covers the peeked slot and both containers, so a message can't slip from one to
   // another between the passes. Removed messages arrive in that order, the delayed ones in heap
   // storage order, not by due time.
   RecursiveLockScope listScope(mListLock);

   if (mHasPeeked && matches(mPeeked, handler, id))
   {
      removeOrDelete(mPeeked, removed);
      mHasPeeked = false;
   }

   for (auto it = mReadyList.begin(); it != mReadyList.end();)
   {
      if (matches(*it, handler, id))
      {
         removeOrDelete(*it, removed);
         it = mReadyList.erase(it);
      }
      else
      {
         ++it;
      }
   }

   auto kept = mDelayedHeap.begin();
   for (auto it = mDelayedHeap.begin(); it != mDelayedHeap.end(); ++it)
   {
      if (matches(it->message, handler, id))
      {
         removeOrDelete(it->message, removed);
      }
      else
      {
         *kept++ = *it;
      }
   }
   mDelayedHeap.erase(kept, mDelayedHeap.end());
   // Closing the gaps breaks the heap order, which push_heap and pop_heap rely on, so it is
   // rebuilt.
   std::make_heap(mDelayedHeap.begin(), mDelayedHeap.end(), LaterFirst());
}

void MessageQueue::Dispatch(QueuedMessage* msg)
{
   const int64_t start = NowMs();
   if (msg->handler)
   {
      msg->handler->handleMessage(msg);
   }
   else
   {
      // Nobody to take the payload: it would leak.
      TVRN_LOG(Tovrin::LogLevel::Warning) << "Message without handler dropped, id: " << msg->id;
      delete msg->payload;
      msg->payload = nullptr;
   }
   // Only reports after the fact: a slow handler is not interrupted, and the queue's other
   // messages wait meanwhile.
   const int64_t took = NowMs() - start;
   if (took >= SlowDispatchMs && mWarnSlowDispatch)
   {
      TVRN_LOG(Tovrin::LogLevel::Info) << "Message took " << took << "ms to dispatch.";
   }
}

// Does nothing in this class; Get calls it on each pass before it looks for messages, so an
// override runs there.
void MessageQueue::HandlePendingSends()
{
}

int MessageQueue::TimeToNext()
{
   RecursiveLockScope listScope(mListLock);
   if (!mReadyList.empty())
   {
      return 0;
   }
   if (!mDelayedHeap.empty())
   {
      const int64_t left = mDelayedHeap.front().dueTime - NowMs();
      // An overdue entry gives a negative difference, which becomes 0; left as -1 it would read as
      // InfiniteWait.
      return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
   }
   return InfiniteWait;
}

} // namespace tvrn_rtc
