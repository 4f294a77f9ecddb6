#include "tovrinmedia/src/TaskQueue.h"

namespace tovrinmedia {

TaskQueue::TaskQueue(std::string name) : name_(std::move(name)) { worker_ = std::thread([this] { run(); }); }

TaskQueue::~TaskQueue() { stop(); }

bool TaskQueue::post(uint64_t key, std::function<void()> task, int delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return false;
  auto due = Clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs);
  auto& last = lastDue_[key];
  if (due < last) due = last;  // keep the key's order
  last = due;
  tasks_.emplace(std::make_tuple(due, ++sequence_), std::move(task));
  wake_.notify_one();
  return true;
}

void TaskQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  std::lock_guard<std::mutex> join(joinMutex_);
  if (worker_.joinable() && !isCurrent()) worker_.join();
}

void TaskQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopping_) {
        stopped_ = true;
        return;
      }
      wake_.wait(lock);
      continue;
    }
    auto first = tasks_.begin();
    auto due = std::get<0>(first->first);
    if (!stopping_ && due > Clock::now()) {
      wake_.wait_until(lock, due);
      continue;
    }
    auto task = std::move(first->second);
    tasks_.erase(first);
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace tovrinmedia
