// Passes over blocks on the kept worker threads: every block once, the
// slots of the threads taking part apart from each other, and passes that
// meet (nested, or from two threads) run whole on their callers.
#include "libvemzo/stats/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(WorkPool, EveryBlockRunsOnceOnASlotOfItsOwn) {
  for (unsigned threads : {1u, 3u, 8u, 64u}) {
    for (int nblocks : {0, 1, 2, 7, 500}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << nblocks << " blocks");
      std::vector<std::atomic<int>> runs(nblocks);
      std::vector<std::atomic<int>> busy(64);
      std::atomic<bool> clash{false}, bad_slot{false};
      pool_for_blocks(nblocks, threads, [&](int b, int slot) {
        if (slot < 0 || slot >= (int)std::min<unsigned>(threads, nblocks)) {
          bad_slot = true;
          return;
        }
        if (busy[slot].fetch_add(1) != 0)
          clash = true; // two threads at once on one slot's scratch room
        runs[b]++;
        std::this_thread::sleep_for(std::chrono::microseconds(b % 3 == 0 ? 200 : 0));
        busy[slot]--;
      });
      EXPECT_FALSE(bad_slot);
      EXPECT_FALSE(clash);
      for (int b = 0; b < nblocks; b++)
        ASSERT_EQ(runs[b], 1) << "block " << b;
    }
  }
}

TEST(WorkPool, PassesThatMeetRunOnTheirCallers) {
  // from inside a pass: the inner one on the thread that asked for it
  std::atomic<int> inner{0}, wrong_thread{0};
  pool_for_blocks(4, 4, [&](int, int) {
    const auto me = std::this_thread::get_id();
    pool_for_blocks(5, 4, [&](int, int slot) {
      inner++;
      if (std::this_thread::get_id() != me || slot != 0)
        wrong_thread++;
    });
  });
  EXPECT_EQ(inner, 20);
  EXPECT_EQ(wrong_thread, 0);

  // two callers at once: each pass complete when its call returns
  std::atomic<int> a{0}, b{0};
  std::thread other([&] {
    for (int k = 0; k < 50; k++)
      pool_for_blocks(16, 8, [&](int, int) { a++; });
  });
  for (int k = 0; k < 50; k++) {
    const int before = b;
    pool_for_blocks(16, 8, [&](int, int) { b++; });
    ASSERT_EQ(b - before, 16);
  }
  other.join();
  EXPECT_EQ(a, 800);
  EXPECT_EQ(b, 800);
}

} // namespace
