// The framework's worker queue: per-key order under delays, and a bounded order table in a
// process that makes object after object.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "tovrinmedia/src/TaskQueue.h"

namespace {

using tovrinmedia::TaskQueue;

void drain(TaskQueue& q) {
  std::promise<void> done;
  q.post(0, [&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(TaskQueueTest, ManyKeysKeepABoundedTableAndPendingKeysKeepTheirOrder) {
  TaskQueue q("test");
  std::mutex m;
  std::vector<int> order;
  auto record = [&](int v) {
    return [&, v] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(v);
    };
  };
  // A key with a late task pending, then thousands of short-lived keys.
  const uint64_t held = 1'000'000;
  q.post(held, record(1), 300);
  for (uint64_t key = 1; key <= 20000; ++key) q.post(key, [] {});
  drain(q);
  for (uint64_t key = 20001; key <= 20000 + TaskQueue::kPruneAt; ++key) q.post(key, [] {});
  drain(q);
  EXPECT_LE(q.trackedKeys(), TaskQueue::kPruneAt + 2);
  // The pending key was not forgotten: its next task still waits for the first.
  q.post(held, record(2));
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (order.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
