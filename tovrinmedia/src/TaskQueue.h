#pragma once
// One worker thread running timed tasks. Tasks posted under the same key run in
// the order they were posted, whatever their delays.
// Thread ownership: post from any thread; tasks run on the worker only. The
// queue may be destroyed on its own worker (by a task dropping the last
// reference to its owner): the worker then finishes the queued tasks and ends
// on its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

namespace tovrinmedia {

class TaskQueue {
 public:
  explicit TaskQueue(std::string name);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Returns false once stopped; the task is then dropped.
  bool post(uint64_t key, std::function<void()> task, int delayMs = 0);
  bool isCurrent() const { return std::this_thread::get_id() == workerId_; }
  // Runs every queued task at once (delays ignored), then ends the worker. Idempotent.
  void stop();
  // Keys whose order is still remembered; bounded by the keys with tasks pending.
  size_t trackedKeys() const;
  static constexpr size_t kPruneAt = 256;

 private:
  using Clock = std::chrono::steady_clock;
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::tuple<Clock::time_point, uint64_t>, std::function<void()>> tasks;
    std::map<uint64_t, Clock::time_point> lastDue;
    uint64_t sequence = 0;
    bool stopping = false;
    bool stopped = false;
  };
  static void run(std::shared_ptr<State> state);

  std::string name_;
  std::shared_ptr<State> state_;
  std::mutex joinMutex_;
  std::thread worker_;
  std::thread::id workerId_;
};

}  // namespace tovrinmedia
