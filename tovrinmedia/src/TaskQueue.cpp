#include "tovrinmedia/src/TaskQueue.h"

namespace tovrinmedia {

TaskQueue::TaskQueue(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {
  worker_ = std::thread([s = state_] { run(s); });
  workerId_ = worker_.get_id();
}

TaskQueue::~TaskQueue() {
  stop();
  std::lock_guard<std::mutex> join(joinMutex_);
  if (worker_.joinable()) worker_.detach();  // destroyed on the worker itself: it ends on its own
}

bool TaskQueue::post(uint64_t key, std::function<void()> task, int delayMs) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.stopped) return false;
  auto now = Clock::now();
  auto due = now + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs);
  if (s.lastDue.size() >= kPruneAt) {
    // A key whose last task is due already cannot hold a new task back: forget it, so that a
    // process making connection after connection keeps a bounded table.
    std::erase_if(s.lastDue, [&](const auto& entry) { return entry.second <= now; });
  }
  auto& last = s.lastDue[key];
  if (due < last) due = last;  // keep the key's order
  last = due;
  s.tasks.emplace(std::make_tuple(due, ++s.sequence), std::move(task));
  s.wake.notify_one();
  return true;
}

size_t TaskQueue::trackedKeys() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->lastDue.size();
}

void TaskQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
  }
  std::lock_guard<std::mutex> join(joinMutex_);
  if (worker_.joinable() && !isCurrent()) worker_.join();
}

void TaskQueue::run(std::shared_ptr<State> state) {
  State& s = *state;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (s.tasks.empty()) {
      if (s.stopping) {
        s.stopped = true;
        return;
      }
      s.wake.wait(lock);
      continue;
    }
    auto first = s.tasks.begin();
    auto due = std::get<0>(first->first);
    if (!s.stopping && due > Clock::now()) {
      s.wake.wait_until(lock, due);
      continue;
    }
    auto task = std::move(first->second);
    s.tasks.erase(first);
    lock.unlock();
    task();
    task = nullptr;  // captured references are released on the worker, outside the lock
    lock.lock();
  }
}

}  // namespace tovrinmedia
