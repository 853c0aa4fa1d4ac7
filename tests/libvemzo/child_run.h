// Runs a piece of a test in a forked child, to see its peak memory or to
// hold it to a memory limit without risking the test process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// Address-space limits and resident sizes mean nothing under the sanitizers,
// which reserve and touch memory of their own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_checks_possible = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memory_checks_possible = false;
#else
constexpr bool memory_checks_possible = true;
#endif
#else
constexpr bool memory_checks_possible = true;
#endif

struct ChildResult {
  int status = -1;  // exit code, or 128 + signal when killed
  long peak_kb = 0; // the child's peak resident size
};

// Runs fn in a child process (its return value is the exit code). With
// limit_mb > 0 the child's address space may grow by that much only.
inline ChildResult run_in_child(const std::function<int()> &fn, long limit_mb = 0) {
  fflush(nullptr);
  ChildResult res;
  pid_t pid = fork();
  if (pid == 0) {
    if (limit_mb > 0) {
      long pages = 0;
      if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld", &pages) != 1) {
          pages = 0;
        }
        fclose(f);
      }
      rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = now + static_cast<rlim_t>(limit_mb) * 1024 * 1024;
      setrlimit(RLIMIT_AS, &rl);
    }
    int rc = fn();
    fflush(nullptr);
    _exit(rc);
  }
  int st = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) {
    return res;
  }
  res.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  res.peak_kb = ru.ru_maxrss;
  return res;
}
