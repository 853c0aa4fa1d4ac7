// Passes over the rows of a data set, block by block, on several threads:
// the estimators' long loops (cross-products, residuals, likelihoods) share
// one way of splitting the work, so that results do not depend on how many
// threads ran them (every block's sums are kept apart and added in order).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

// Threads for a pass over the rows: OMP_NUM_THREADS when set (the usual
// way to cap a numerical program's threads), else the machine's cores, at
// most 8 (the passes are bound by memory beyond that).
inline unsigned row_threads() {
  if (const char *s = std::getenv("OMP_NUM_THREADS")) {
    long v = std::strtol(s, nullptr, 10);
    if (v >= 1) {
      return static_cast<unsigned>(std::min(v, 64L));
    }
  }
  unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw, 1u, 8u);
}

// Calls work(b) for b = 0 .. nblocks - 1, each once, from up to
// row_threads() threads (the caller's among them), and returns when all are
// done. Blocks go to whichever thread is free. work must not throw: a
// thread that cannot be started leaves its share to the others.
template <typename Work> void for_row_blocks(int nblocks, unsigned max_threads, Work &&work) {
  std::atomic<int> next{0};
  auto run = [&]() {
    for (int b = next.fetch_add(1); b < nblocks; b = next.fetch_add(1)) {
      work(b);
    }
  };
  const unsigned extra = std::min<unsigned>(max_threads, std::max(nblocks, 1)) - 1;
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < extra; i++) {
    try {
      pool.emplace_back(run);
    } catch (...) {
      break;
    }
  }
  run();
  for (std::thread &t : pool) {
    t.join();
  }
}

template <typename Work> void for_row_blocks(int nblocks, Work &&work) {
  for_row_blocks(nblocks, row_threads(), work);
}
