/*
 * Checks how BatchInbox runs work pushed onto an executor. A burst of pushes posts one drain, and
 * that drain hands each item on as its own handler, in push order. An item pushed while its batch
 * is running still gets a drain. On a pool, an item that blocks does not stall the others from its
 * burst. Pushes from several threads at once each run exactly once.
 */
#include "shared/batch_inbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

using veltrin_lib::shared::BatchInbox;
namespace asio = boost::asio;

TEST(BatchInbox, ABurstIsOneDrainAndRunsInOrder) {
  asio::io_context context;
  auto inbox = BatchInbox::create();
  std::vector<int> ran;
  for (int i = 1; i <= 3; ++i) inbox->push(context.get_executor(), [&ran, i] { ran.push_back(i); });
  EXPECT_TRUE(ran.empty());
  // run_one runs a single handler, which here is the drain; it posts the three items instead of
  // calling them, so ran stays empty until the next run.
  EXPECT_EQ(context.run_one(), 1u);  // one drain for the three items, which it hands on
  EXPECT_TRUE(ran.empty());
  // The three handed-on items are the only handlers left, so run reports 3 and they ran in the
  // order they were pushed.
  EXPECT_EQ(context.run(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

  // After the drain, the next item starts a burst of its own.
  inbox->push(context.get_executor(), [&ran] { ran.push_back(4); });
  // run returned because the queue emptied, which leaves the context stopped; without restart the
  // next run would return 0 at once.
  context.restart();
  EXPECT_EQ(context.run(), 1u);  // alone, it runs in the drain
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(BatchInbox, AnItemPushedWhileItsBatchRunsIsNotLost) {
  asio::io_context context;
  auto inbox = BatchInbox::create();
  std::vector<int> ran;
  inbox->push(context.get_executor(), [&] {
    ran.push_back(1);
    // This push lands while the first batch is running; the expected count of 2 means it gets a
    // drain of its own rather than being dropped.
    inbox->push(context.get_executor(), [&ran] { ran.push_back(2); });
  });
  EXPECT_EQ(context.run(), 2u);  // two drains, each running its one item
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(BatchInbox, AnItemThatBlocksHoldsUpNoOtherOfItsBurst) {
  asio::thread_pool pool(2);
  auto inbox = BatchInbox::create();
  std::promise<void> release;
  std::promise<void> second_ran;
  inbox->push(pool.get_executor(), [waiting = release.get_future().share()] { waiting.wait(); });
  inbox->push(pool.get_executor(), [&] { second_ran.set_value(); });
  // With two pool threads, the second item can finish while the first waits only if each item runs
  // as a separate handler; the 10 second bound turns a hang into a failure.
  EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
  pool.join();
}

TEST(BatchInbox, EveryItemFromManyThreadsRunsOnce) {
  asio::thread_pool pool(4);
  auto inbox = BatchInbox::create();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::atomic<int> ran{0};
  std::promise<void> all;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        inbox->push(pool.get_executor(), [&] {
          // fetch_add returns the old value, so the sum reaches 8000 (4 threads times 2000) only
          // in the last item, and the promise is set exactly once.
          if (ran.fetch_add(1) + 1 == kThreads * kEach) all.set_value();
        });
      }
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // join lets any remaining handlers finish before the count is checked.
  pool.join();
  EXPECT_EQ(ran.load(), kThreads * kEach);
}
