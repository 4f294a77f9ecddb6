#pragma once
// A queue of things that become due after a delay in whole milliseconds on
// a monotonic clock. Entries with the same deadline come out in the order
// they were added. The clock is a seam: the stack uses the system's
// monotonic clock, tests pass a clock they move by hand.
//
// The payload is any movable type: the stack keeps one queue of
// TimerMessage for the transactions and one of (clone, receiving TU) pairs
// for delayed application messages. Payloads still waiting when the queue
// is destroyed or cleared are destroyed without being handed out.
//
// Threads: one queue belongs to the stack thread; the clock it reads must
// outlive it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

namespace resip
{

class TimerClock
{
public:
   virtual ~TimerClock() = default;
   // Milliseconds on a clock that never goes back.
   virtual std::uint64_t nowMs() const = 0;
};

// ResipClock::getTimeMs.
class SystemTimerClock : public TimerClock
{
public:
   std::uint64_t nowMs() const override;
   static const SystemTimerClock& instance();
};

template <class T>
class TimerQueue
{
public:
   static constexpr std::uint64_t NoTimer = std::numeric_limits<std::uint64_t>::max();

   explicit TimerQueue(const TimerClock& clock = SystemTimerClock::instance()) : mClock(clock) {}
   TimerQueue(const TimerQueue&) = delete;
   TimerQueue& operator=(const TimerQueue&) = delete;

   // Due delayMs after now.
   void add(std::uint64_t delayMs, T payload)
   {
      const std::uint64_t now = mClock.nowMs();
      const std::uint64_t deadline =
         delayMs > NoTimer - now ? NoTimer - 1 : now + delayMs;
      mEntries.emplace(Key{deadline, mNextSequence++}, std::move(payload));
   }

   std::size_t size() const noexcept { return mEntries.size(); }
   bool empty() const noexcept { return mEntries.empty(); }
   void clear() { mEntries.clear(); }

   // Milliseconds until the earliest entry is due (0 when one is due now);
   // NoTimer when the queue is empty.
   std::uint64_t msTillNextTimer() const
   {
      if (mEntries.empty())
      {
         return NoTimer;
      }
      const std::uint64_t deadline = mEntries.begin()->first.deadline;
      const std::uint64_t now = mClock.nowMs();
      return deadline <= now ? 0 : deadline - now;
   }

   // Hands every entry due now to onDue(T&&), earliest first, equal
   // deadlines in post order. Entries that onDue adds wait for the next
   // call, even with delay 0, so a handler that re-arms cannot loop.
   // Returns how many were handed out.
   template <class F>
   std::size_t process(F&& onDue)
   {
      const std::uint64_t now = mClock.nowMs();
      const std::uint64_t limit = mNextSequence;
      std::size_t count = 0;
      // One at a time, so a handler that throws loses nothing that is
      // still queued.
      while (!mEntries.empty() && mEntries.begin()->first.deadline <= now &&
             mEntries.begin()->first.sequence < limit)
      {
         auto node = mEntries.extract(mEntries.begin());
         ++count;
         onDue(std::move(node.mapped()));
      }
      return count;
   }

private:
   struct Key
   {
      std::uint64_t deadline;
      std::uint64_t sequence;
      bool operator<(const Key& other) const noexcept
      {
         return deadline != other.deadline ? deadline < other.deadline
                                           : sequence < other.sequence;
      }
   };

   const TimerClock& mClock;
   std::uint64_t mNextSequence = 0;
   std::map<Key, T> mEntries;
};

} // namespace resip
