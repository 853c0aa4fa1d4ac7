// Worker threads kept for the library's short row passes (series formulas,
// random fills): a pass shares its blocks between the caller and whichever
// kept threads are free, and returns once every block is done, without
// waiting for a thread the system has not run yet; on a busy machine,
// starting and joining threads for each pass costs more than the pass.
#pragma once

#include <functional>

// Calls work(b, slot) for b = 0 .. nblocks - 1, each once, on the caller's
// thread and up to max_threads - 1 kept threads, and returns when all calls
// are done. slot (0 for the caller, below min(max_threads, nblocks)) tells
// apart the threads taking part in this pass, for scratch room of their own.
// work must not throw. A pass started while another is running (from
// another thread, or from inside work) runs on its caller alone.
void pool_for_blocks(int nblocks, unsigned max_threads, const std::function<void(int, int)> &work);
