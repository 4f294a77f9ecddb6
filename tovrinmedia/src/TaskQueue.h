#pragma once
// One worker thread running timed tasks. Tasks posted under the same key run in
// the order they were posted, whatever their delays.
// Thread ownership: post from any thread; tasks run on the worker only.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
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
  bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }
  // Runs every queued task at once (delays ignored), then ends the worker. Idempotent.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  void run();

  std::string name_;
  std::mutex mutex_;
  std::mutex joinMutex_;
  std::condition_variable wake_;
  std::map<std::tuple<Clock::time_point, uint64_t>, std::function<void()>> tasks_;
  std::map<uint64_t, Clock::time_point> lastDue_;
  uint64_t sequence_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread worker_;
};

}  // namespace tovrinmedia
