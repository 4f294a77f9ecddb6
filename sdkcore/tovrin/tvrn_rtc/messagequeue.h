#pragma once
// A queue of posted messages: a FIFO of ready messages and a heap of delayed
// ones, drained by the one thread that owns the queue.
//
// Threads: any thread may Post, PostAfter, PostAtTime, Quit, HasQuit,
// ClearQuit, Clear and TimeToNext. Only the queue's own thread calls Get,
// Peek and Dispatch. No runtime lock is held while a handler runs, so a
// handler may post to its own queue.

#include "sdkcore/tovrin/tvrn_rtc/event.h"
#include "sdkcore/tovrin/tvrn_rtc/messagedata.h"
#include "sdkcore/tovrin/tvrn_rtc/postsite.h"
#include "sdkcore/tovrin/tvrn_rtc/recursivelock.h"
#include "sdkcore/tovrin/tvrn_rtc/sharedlock.h"
#include "sdkcore/tovrin/tvrn_rtc/socketserver.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace tvrn_rtc
{

class MessageHandler;

// Wildcard id of Clear: matches every message id.
constexpr uint32_t AnyMessageId = 0xFFFFFFFF;
// A message with this id is never delivered; Get deletes its payload.
constexpr uint32_t DisposeMessageId = 0xFFFFFFFE;
// A time-sensitive message is late once it waited longer than this.
constexpr int64_t TimeSensitiveLatencyMs = 150;
// A dispatch that takes at least this long is reported.
constexpr int64_t SlowDispatchMs = 50;

struct QueuedMessage
{
   PostSite origin;
   MessageHandler* handler = nullptr; // not owned
   uint32_t id = 0;
   MessageData* payload = nullptr; // owned by the queue while queued, then by the handler
   int64_t deadline = 0;           // 0, or post time + latency for a time-sensitive message
};

using MessageList = std::list<QueuedMessage>;

struct DelayedEntry
{
   int64_t delay = 0;   // as requested, kept for diagnosis
   int64_t dueTime = 0; // runtime clock, ms
   uint32_t sequence = 0;
   QueuedMessage message;
};

class MessageQueue
{
public:
   // registerNow false: the derived class registers once it is fully built.
   MessageQueue(SocketServer* waiter, bool registerNow = true);
   MessageQueue(std::unique_ptr<SocketServer> ownedWaiter, bool registerNow = true);
   virtual ~MessageQueue();
   MessageQueue(const MessageQueue&) = delete;
   MessageQueue& operator=(const MessageQueue&) = delete;

   // From now on posts are dropped; what is already queued is still delivered.
   virtual void Quit();
   virtual bool HasQuit();
   virtual void ClearQuit();

   // Waits up to waitMs (InfiniteWait: no limit) for the next due message.
   // False when the queue has quit and nothing is due, or the wait ran out.
   virtual bool Get(QueuedMessage* msg, int waitMs = InfiniteWait, bool serveInputOutput = true);
   // As Get, but the message stays for the next Get or Peek.
   virtual bool Peek(QueuedMessage* msg, int waitMs = 0);

   // Takes ownership of payload; a post to a queue that has quit deletes it.
   virtual void Post(const PostSite& site, MessageHandler* handler, uint32_t id, MessageData* payload = nullptr,
                     bool timeSensitive = false);
   virtual void PostAfter(const PostSite& site, int delayMs, MessageHandler* handler, uint32_t id,
                          MessageData* payload = nullptr);
   // Absolute time on the runtime clock (NowMs).
   virtual void PostAtTime(const PostSite& site, int64_t timeMs, MessageHandler* handler, uint32_t id,
                           MessageData* payload = nullptr);
   // The low 32 bits of a runtime clock time; read as the nearest such time.
   virtual void PostAtTime(const PostSite& site, uint32_t timeMs, MessageHandler* handler, uint32_t id,
                           MessageData* payload = nullptr);

   // Removes pending messages of handler (null: every handler) with id
   // (AnyMessageId: every id). Removed messages go to removed, or their
   // payloads are deleted when removed is null.
   virtual void Clear(MessageHandler* handler, uint32_t id = AnyMessageId, MessageList* removed = nullptr);

   virtual void Dispatch(QueuedMessage* msg);
   virtual void HandlePendingSends();

   // 0 with a ready message; ms until the next delayed one; else InfiniteWait.
   virtual int TimeToNext();

protected:
   // Registration with the process-wide queue list, and the teardown that
   // undoes it; each runs once. A derived class calls DoDestroy in its own
   // destructor so that no other thread reaches a half-destroyed object.
   void DoInit();
   void DoDestroy();

private:
   struct LaterFirst
   {
      bool operator()(const DelayedEntry& a, const DelayedEntry& b) const
      {
         if (a.dueTime != b.dueTime)
         {
            return a.dueTime > b.dueTime;
         }
         return a.sequence > b.sequence;
      }
   };

   void pushDelayed(const PostSite& site, int64_t delay, int64_t dueTime, MessageHandler* handler, uint32_t id,
                    MessageData* payload);
   void wakeWaiter();

   bool mHasPeeked = false;
   QueuedMessage mPeeked;
   MessageList mReadyList;
   std::vector<DelayedEntry> mDelayedHeap;
   uint32_t mNextSequence = 0;
   RecursiveLock mListLock;
   bool mRegistered = false;
   bool mDestroyed = false;
   std::atomic<int> mQuitFlag{0};
   SocketServer* mWaiter = nullptr;
   std::unique_ptr<SocketServer> mOwnedWaiter;
   SharedLock mWaiterLock;
   bool mWarnSlowDispatch = true;
};

} // namespace tvrn_rtc
