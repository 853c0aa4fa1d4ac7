// Outside programs run so that the user's Stop reaches them (childrun.h).
#include "vemzo/childrun.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <glib.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/hooks.h"

namespace {

// What goes beyond the limit is dropped from the front, so the end of the
// output (where results and errors are) is kept.
constexpr size_t output_keep = 8u << 20;
constexpr gint64 check_every = G_USEC_PER_SEC / 10;

void child_setup(gpointer) {
  // its errors go with its output, in the order they came. It stays in our
  // process group: a Ctrl-C, or the editor's stop of the vemzocli running
  // us, reaches it as it reaches us.
  dup2(STDOUT_FILENO, STDERR_FILENO);
}

void stop_program(GPid pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 20; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      return;
    }
    g_usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Lets events through and tells whether the user asked to stop.
bool stop_asked(gint64 *next) {
  gint64 now = g_get_monotonic_time();
  if (now < *next) {
    return false;
  }
  *next = now + check_every;
  vemzo_show_activity(); // a Stop button must be able to reach us
  return get_vemzo_stop() != 0;
}

void finish(ChildRun *run, std::string &out, bool cut) {
  if (out.size() > output_keep) {
    out.erase(0, out.size() - output_keep);
    cut = true;
  }
  run->len = out.size();
  run->output = static_cast<char *>(g_malloc(out.size() + 1));
  out.copy(run->output, out.size());
  run->output[out.size()] = '\0';
  run->cut = cut ? 1 : 0;
}

} // namespace

int vemzo_run_child(const char *const *argv, const char *wd, ChildRun *run) {
  *run = ChildRun{nullptr, 0, 0, 0};
  std::string out;
  GPid pid = 0;
  int fd = -1;
  GError *gerr = nullptr;
  const auto flags =
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL);
  if (!g_spawn_async_with_pipes(wd, const_cast<char **>(argv), nullptr, flags, child_setup, nullptr,
                                &pid, nullptr, &fd, nullptr, &gerr)) {
    vemzo_errmsg_sprintf("Couldn't start %s: %s", argv[0], gerr != nullptr ? gerr->message : "");
    g_clear_error(&gerr);
    finish(run, out, false);
    return E_EXTERNAL;
  }
  bool cut = false;
  bool stopped = false;
  gint64 next = g_get_monotonic_time() + check_every;
  char buf[65536];
  // a program printing without pause is still stopped: the request is read
  // between reads too
  while (!(stopped = stop_asked(&next))) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int k = poll(&pfd, 1, 100);
    if (k < 0 && errno != EINTR) {
      break;
    }
    if (k <= 0) {
      continue;
    }
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break; // end of output
    }
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > 2 * output_keep) {
      out.erase(0, out.size() - output_keep);
      cut = true;
    }
  }
  close(fd);
  // the output ended: the program has ended, or closed its output and goes
  // on, when Stop still ends it
  while (!stopped) {
    pid_t w = waitpid(pid, &run->status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) {
      break;
    }
    stopped = stop_asked(&next);
    if (!stopped) {
      g_usleep(20000);
    }
  }
  finish(run, out, cut);
  if (stopped) {
    stop_program(pid);
    g_spawn_close_pid(pid);
    return E_STOP;
  }
  g_spawn_close_pid(pid);
  return 0;
}

void vemzo_child_run_clear(ChildRun *run) {
  if (run != nullptr) {
    g_free(run->output);
    *run = ChildRun{nullptr, 0, 0, 0};
  }
}
