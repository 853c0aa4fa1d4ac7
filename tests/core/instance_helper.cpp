// A stand-in copy of the GUI program for the single-instance tests: built
// under the program's own name so that other copies count it as live, it
// keeps a pid-file line, receives hand-overs, sends them, or connects to a
// hand-over socket as another user would.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib-unix.h>
#include <glib.h>

#include "core/instance.h"

namespace {

GMainLoop *loop = nullptr;

bool print_request(const std::string &path) {
  printf("got [%s]\n", path.c_str());
  fflush(stdout);
  return true;
}

gboolean stdin_closed(gint, GIOCondition, gpointer) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

// Runs until the test closes our standard input.
void wait_for_stdin_eof() {
  loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), stdin_closed, nullptr);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

// Connects to a socket path (as uid when given) and sends line as it stands;
// prints the answer ("answer [...]"), or "closed" when there was none.
int raw_send(const char *sockpath, const char *line, const char *uid) {
  if (uid != nullptr) {
    uid_t u = static_cast<uid_t>(atol(uid));
    if (setgid(u) != 0 || setuid(u) != 0) {
      perror("setuid");
      return 2;
    }
  }
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  g_strlcpy(addr.sun_path, sockpath, sizeof addr.sun_path);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    perror("connect");
    return 3;
  }
  // A receiver that refuses may close before the line is written.
  if (send(fd, line, strlen(line), MSG_NOSIGNAL) < 0) {
    perror("send");
  }
  shutdown(fd, SHUT_WR);
  char buf[64] = "";
  ssize_t n = read(fd, buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    buf[strcspn(buf, "\n")] = '\0';
    printf("answer [%s]\n", buf);
    fflush(stdout);
  } else {
    printf("closed\n");
    fflush(stdout);
  }
  close(fd);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "hold") {
    // A copy that starts and keeps its line until told to stop.
    int err = write_pid_to_file();
    printf("seq %d err %d\n", vemzo_sequence_number(), err);
    fflush(stdout);
    wait_for_stdin_eof();
    delete_pid_from_file();
    return 0;
  }
  if (cmd == "receive") {
    int err = write_pid_to_file();
    err = err != 0 ? err : instance_listen(print_request);
    printf("ready %d\n", err);
    fflush(stdout);
    wait_for_stdin_eof();
    instance_stop_listening();
    delete_pid_from_file();
    return 0;
  }
  if (cmd == "send" && argc >= 3) {
    long pid = vemzo_prior_instance();
    int sent = pid > 0 ? forward_open_request(pid, argv[2], argc > 3 ? atoi(argv[3]) : 3000) : 0;
    printf("prior %ld sent %d\n", pid, sent);
    return 0;
  }
  if (cmd == "raw" && argc >= 4) {
    return raw_send(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
  }
  return 2;
}
