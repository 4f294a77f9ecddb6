#pragma once
// Thread-safe queues of owned messages between the stack's threads.
//
// Fifo<Msg> and TimeLimitFifo<Msg> hold heap messages they own: add() takes
// ownership, getNext() hands it back to the caller, clear() and the
// destructor delete what is left. Optionally an AsyncProcessHandler is told
// after every add, so that a post wakes the consuming thread's poll.
//
// Threads: any number of producer threads may add; one consumer thread takes
// (several work too, each message goes to one of them). The handler is set
// before the producers start.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sipstack/rutil/AsyncProcessHandler.h"
#include "stackext/Log.h"

namespace resip
{

template <class Msg>
class AbstractFifo
{
public:
   using MessagePtr = std::unique_ptr<Msg>;
   using Batch = std::vector<MessagePtr>;

   explicit AbstractFifo(AsyncProcessHandler* handler = nullptr) : mHandler(handler) {}
   virtual ~AbstractFifo() = default;
   AbstractFifo(const AbstractFifo&) = delete;
   AbstractFifo& operator=(const AbstractFifo&) = delete;

   // Told (outside the fifo's lock) after every add; null for none.
   void setAsyncProcessHandler(AsyncProcessHandler* handler) { mHandler = handler; }
   AsyncProcessHandler* getAsyncProcessHandler() const { return mHandler; }

   // Blocks until a message is there; the caller owns it.
   Msg* getNext()
   {
      std::unique_lock<std::mutex> lk(mMutex);
      mCond.wait(lk, [this] { return !mQueue.empty(); });
      return popLocked();
   }

   // Waits up to ms (0 or less: does not wait); null when none came in time.
   Msg* getNext(int ms)
   {
      std::unique_lock<std::mutex> lk(mMutex);
      if (ms > 0)
      {
         mCond.wait_for(lk, std::chrono::milliseconds(ms), [this] { return !mQueue.empty(); });
      }
      return mQueue.empty() ? nullptr : popLocked();
   }

   // Everything queued now, in order, without waiting.
   Batch getAll()
   {
      std::lock_guard<std::mutex> lk(mMutex);
      Batch all;
      all.reserve(mQueue.size());
      for (auto& m : mQueue)
      {
         all.push_back(std::move(m));
      }
      mQueue.clear();
      return all;
   }

   // Moves a whole batch in under one lock, keeping its order; the batch is
   // left empty. A batch is never refused.
   void addMultiple(Batch& batch)
   {
      if (batch.empty())
      {
         return;
      }
      {
         std::lock_guard<std::mutex> lk(mMutex);
         for (auto& m : batch)
         {
            if (m)
            {
               mQueue.push_back(std::move(m));
            }
         }
      }
      batch.clear();
      notify();
   }

   bool messageAvailable() const
   {
      std::lock_guard<std::mutex> lk(mMutex);
      return !mQueue.empty();
   }
   bool empty() const { return !messageAvailable(); }
   std::size_t size() const
   {
      std::lock_guard<std::mutex> lk(mMutex);
      return mQueue.size();
   }

   // Deletes every queued message.
   void clear()
   {
      std::deque<MessagePtr> doomed;
      {
         std::lock_guard<std::mutex> lk(mMutex);
         doomed.swap(mQueue);
      }
   }

protected:
   // Caller holds mMutex.
   void pushLocked(MessagePtr msg) { mQueue.push_back(std::move(msg)); }
   std::size_t sizeLocked() const { return mQueue.size(); }

   // Wakes a blocked getNext and tells the handler; called without the lock.
   void notify()
   {
      mCond.notify_all();
      if (AsyncProcessHandler* h = mHandler)
      {
         h->handleProcessNotification();
      }
   }

   mutable std::mutex mMutex;

private:
   Msg* popLocked()
   {
      Msg* m = mQueue.front().release();
      mQueue.pop_front();
      return m;
   }

   std::condition_variable mCond;
   std::deque<MessagePtr> mQueue;
   AsyncProcessHandler* mHandler;
};

// Unbounded fifo.
template <class Msg>
class Fifo : public AbstractFifo<Msg>
{
public:
   using typename AbstractFifo<Msg>::MessagePtr;

   explicit Fifo(AsyncProcessHandler* handler = nullptr) : AbstractFifo<Msg>(handler) {}
   ~Fifo() override = default;

   // Takes ownership; a null message is ignored. Returns the depth after adding.
   std::size_t add(Msg* msg) { return add(MessagePtr(msg)); }
   std::size_t add(MessagePtr msg)
   {
      if (!msg)
      {
         return this->size();
      }
      std::size_t depth;
      {
         std::lock_guard<std::mutex> lk(this->mMutex);
         this->pushLocked(std::move(msg));
         depth = this->sizeLocked();
      }
      this->notify();
      return depth;
   }
};

// Fifo whose posts say where they come from. The stack's fifos keep no time
// limit (a message is never refused for how long the queue would take to
// drain), so EnforceTimeDepth and IgnoreTimeDepth differ only in name; an
// optional size limit refuses external posts once the queue is that deep,
// while internal elements (the stack's own follow-up work, which must never
// be lost) are always accepted.
template <class Msg>
class TimeLimitFifo : public AbstractFifo<Msg>
{
public:
   using typename AbstractFifo<Msg>::MessagePtr;

   enum DepthUsage
   {
      EnforceTimeDepth,
      IgnoreTimeDepth,
      InternalElement
   };

   // maxSize 0: no size limit.
   explicit TimeLimitFifo(std::size_t maxSize = 0, AsyncProcessHandler* handler = nullptr)
      : AbstractFifo<Msg>(handler), mMaxSize(maxSize)
   {
   }
   ~TimeLimitFifo() override = default;

   // True when taken (the fifo owns it). False when refused for the size
   // limit: the message is NOT taken and the caller still owns it. A null
   // message is refused.
   bool add(Msg* msg, DepthUsage usage)
   {
      if (!msg)
      {
         return false;
      }
      {
         std::lock_guard<std::mutex> lk(this->mMutex);
         if (!acceptsLocked(usage))
         {
            WarningLog(<< "TimeLimitFifo: full at " << this->sizeLocked() << ", post refused");
            return false;
         }
         this->pushLocked(MessagePtr(msg));
      }
      this->notify();
      return true;
   }

   // Whether a post of this kind would be taken right now.
   bool wouldAccept(DepthUsage usage) const
   {
      std::lock_guard<std::mutex> lk(this->mMutex);
      return acceptsLocked(usage);
   }

   std::size_t getMaxSize() const { return mMaxSize; }

private:
   bool acceptsLocked(DepthUsage usage) const
   {
      return usage == InternalElement || mMaxSize == 0 || this->sizeLocked() < mMaxSize;
   }

   const std::size_t mMaxSize;
};

// Producer-side batch in front of a fifo: add() only collects, flush() moves
// the whole batch into the fifo under one lock (one wake-up instead of one
// per message). Flushes by itself once it holds bufferSize messages, and on
// destruction.
//
// Threads: one producer thread owns a ProducerFifoBuffer; the fifo behind it
// may be shared as usual.
template <class Msg>
class ProducerFifoBuffer
{
public:
   using MessagePtr = std::unique_ptr<Msg>;

   // bufferSize 0 or 1: every add goes straight through.
   ProducerFifoBuffer(AbstractFifo<Msg>& fifo, std::size_t bufferSize)
      : mFifo(fifo), mBufferSize(bufferSize == 0 ? 1 : bufferSize)
   {
      mBuffer.reserve(mBufferSize);
   }
   ~ProducerFifoBuffer() { flush(); }
   ProducerFifoBuffer(const ProducerFifoBuffer&) = delete;
   ProducerFifoBuffer& operator=(const ProducerFifoBuffer&) = delete;

   // Takes ownership; a null message is ignored.
   void add(Msg* msg) { add(MessagePtr(msg)); }
   void add(MessagePtr msg)
   {
      if (!msg)
      {
         return;
      }
      mBuffer.push_back(std::move(msg));
      if (mBuffer.size() >= mBufferSize)
      {
         flush();
      }
   }

   void flush() { mFifo.addMultiple(mBuffer); }

   std::size_t getBufferSize() const { return mBufferSize; }
   std::size_t pending() const { return mBuffer.size(); }

private:
   AbstractFifo<Msg>& mFifo;
   const std::size_t mBufferSize;
   typename AbstractFifo<Msg>::Batch mBuffer;
};

} // namespace resip
