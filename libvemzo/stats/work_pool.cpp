// The kept worker threads of pool_for_blocks: one pass at a time, published
// under a lock; a thread that wakes after its pass is over finds none.
#include "libvemzo/stats/work_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

struct Pass {
  const std::function<void(int, int)> *work = nullptr;
  int nblocks = 0;
  unsigned slots = 1;             // threads that may take part, the caller's among them
  std::atomic<int> next{0};       // the next block to hand out
  std::atomic<unsigned> taken{1}; // slots given out (the caller holds slot 0)
  int active = 0;                 // kept threads inside the pass (under the pool's lock)
};

struct Pool {
  std::mutex lock;
  std::condition_variable wake; // a pass is published
  std::condition_variable done; // the last kept thread left a pass
  Pass *pass = nullptr;
  uint64_t generation = 0;
  unsigned threads = 0;
};

Pool &pool() {
  static Pool *p = new Pool; // never destroyed: its threads outlive the statics
  return *p;
}

// Set on the kept threads and on a caller while it runs blocks: a pass asked
// for from inside one runs on its caller alone.
thread_local bool in_pass = false;

void run_blocks(Pass &s, int slot) {
  for (int b = s.next.fetch_add(1); b < s.nblocks; b = s.next.fetch_add(1))
    (*s.work)(b, slot);
}

void worker(Pool &p) {
  in_pass = true;
  uint64_t seen = 0;
  std::unique_lock<std::mutex> g(p.lock);
  for (;;) {
    p.wake.wait(g, [&] { return p.pass != nullptr && p.generation != seen; });
    seen = p.generation;
    Pass &s = *p.pass;
    const unsigned slot = s.taken.fetch_add(1);
    if (slot >= s.slots)
      continue;
    s.active++;
    g.unlock();
    run_blocks(s, (int)slot);
    g.lock();
    if (--s.active == 0)
      p.done.notify_all();
  }
}

} // namespace

void pool_for_blocks(int nblocks, unsigned max_threads, const std::function<void(int, int)> &work) {
  if (nblocks <= 0)
    return;
  Pass s;
  s.work = &work;
  s.nblocks = nblocks;
  s.slots = std::clamp<unsigned>(max_threads, 1, (unsigned)nblocks);
  Pool &p = pool();
  bool shared = false;
  if (s.slots > 1 && !in_pass) {
    std::lock_guard<std::mutex> g(p.lock);
    if (p.pass == nullptr) {
      while (p.threads < s.slots - 1) {
        try {
          std::thread(worker, std::ref(p)).detach();
        } catch (...) {
          break; // fewer helpers: the caller takes their blocks
        }
        p.threads++;
      }
      p.pass = &s;
      p.generation++;
      shared = true;
    }
  }
  if (shared)
    p.wake.notify_all();
  const bool nested = in_pass;
  in_pass = true;
  run_blocks(s, 0);
  in_pass = nested;
  if (!shared)
    return;
  // Every block is handed out; wait for those still being worked on.
  std::unique_lock<std::mutex> g(p.lock);
  p.pass = nullptr;
  p.done.wait(g, [&] { return s.active == 0; });
}
