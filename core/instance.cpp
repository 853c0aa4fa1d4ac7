// Running copies of the GUI program: the pid file (changed under a lock and
// replaced by rename, so two copies starting together both keep their line)
// and the hand-over of a file to a running copy over a Unix socket in the
// user's private runtime folder.
#include "core/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/paths.h>

#include "core/varlist.h"
#include "core/vemzo.h"
#include "windows/viewers.h"

namespace {

int sequence_number = 0;
std::string binary_path;

// The program name live copies are known by.
constexpr const char *PROGRAM_NAME = "vemzo";

// A request is a path and a newline; longer ones are refused, never cut.
constexpr size_t REQUEST_MAX = 4096;

struct PidLine {
  long pid = 0;
  int seq = 0;
  std::string text; // the line as read, without its newline
};

std::string pid_file_path() {
  return std::string(vemzo_dotdir()) + "vemzo.pid";
}

// Whether pid is another running copy of this user: its /proc entry is ours
// and its executable's file name is exactly the program's.
bool is_live_copy(long pid) {
  if (pid <= 0 || pid == static_cast<long>(getpid())) {
    return false;
  }
  char dir[64];
  snprintf(dir, sizeof dir, "/proc/%ld", pid);
  struct stat st;
  if (stat(dir, &st) != 0 || st.st_uid != geteuid()) {
    return false;
  }
  char exe[80];
  snprintf(exe, sizeof exe, "/proc/%ld/exe", pid);
  char target[4096];
  ssize_t n = readlink(exe, target, sizeof target - 1);
  if (n <= 0) {
    return false; // a zombie, or not ours to read
  }
  target[n] = '\0';
  const char *base = strrchr(target, '/');
  base = base != nullptr ? base + 1 : target;
  return strcmp(base, PROGRAM_NAME) == 0;
}

// Holds the pid file's lock (a separate file: the pid file itself is
// replaced by rename, which would leave a lock on it behind).
class PidLock {
public:
  PidLock() {
    std::string path = std::string(vemzo_dotdir()) + "vemzo.pid.lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    } else {
      fprintf(stderr, "vemzo: cannot lock the pid file: %s\n", g_strerror(errno));
    }
  }
  ~PidLock() {
    if (fd_ >= 0) {
      close(fd_); // releases the lock
    }
  }
  PidLock(const PidLock &) = delete;
  PidLock &operator=(const PidLock &) = delete;
  bool ok() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// The lines of the pid file; false when there is none.
bool read_pid_file(std::vector<PidLine> &lines) {
  std::ifstream in(pid_file_path());
  if (!in) {
    return false;
  }
  std::string s;
  while (std::getline(in, s)) {
    PidLine l;
    l.text = s;
    if (sscanf(s.c_str(), "%ld %d", &l.pid, &l.seq) < 1) {
      l.pid = 0;
    }
    lines.push_back(l);
  }
  return true;
}

// Replaces the pid file with the lines, through a fresh file renamed into
// place. 0 or E_PIDFILE (reported on standard error).
int replace_pid_file(const std::vector<PidLine> &lines) {
  std::string tmp = std::string(vemzo_dotdir()) + "vemzopid.tmp.XXXXXX";
  int fd = g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    fprintf(stderr, "vemzo: cannot write the pid file: %s\n", g_strerror(errno));
    return E_PIDFILE;
  }
  std::string body;
  for (const auto &l : lines) {
    body += l.text;
    body += '\n';
  }
  bool ok = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ok = close(fd) == 0 && ok;
  if (!ok || g_rename(tmp.c_str(), pid_file_path().c_str()) != 0) {
    fprintf(stderr, "vemzo: cannot write the pid file: %s\n", g_strerror(errno));
    g_unlink(tmp.c_str());
    return E_PIDFILE;
  }
  return 0;
}

// ---- The hand-over socket ------------------------------------------------------

// The private folder of the sockets, "$XDG_RUNTIME_DIR/vemzo", made 0700 when
// missing; "" when there is no runtime folder or the folder is not a plain
// folder of this user closed to everyone else.
std::string socket_folder(bool make) {
  const char *rt = getenv("XDG_RUNTIME_DIR");
  if (rt == nullptr || *rt != '/') {
    return "";
  }
  std::string dir = std::string(rt) + "/vemzo";
  if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return "";
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    return "";
  }
  return dir;
}

// The socket address of copy pid; false when it does not fit.
bool socket_address(long pid, bool make, sockaddr_un &addr, std::string *path = nullptr) {
  std::string dir = socket_folder(make);
  if (dir.empty()) {
    return false;
  }
  char name[32];
  snprintf(name, sizeof name, "/open-%ld", pid);
  std::string p = dir + name;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (p.size() >= sizeof addr.sun_path) {
    return false;
  }
  memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  if (path != nullptr) {
    *path = p;
  }
  return true;
}

bool peer_uid(int fd, uid_t &uid, pid_t *pid = nullptr) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return false;
  }
  uid = cred.uid;
  if (pid != nullptr) {
    *pid = cred.pid;
  }
  return true;
}

// Reads one request line within timeout_ms. False unless it ends with its
// newline within REQUEST_MAX bytes and holds no NUL.
bool read_line(int fd, std::string &line, int timeout_ms) {
  line.clear();
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
  char buf[512];
  for (;;) {
    int left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
    struct pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      return false;
    }
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false; // closed before the newline: not whole
    }
    line.append(buf, static_cast<size_t>(n));
    size_t nl = line.find('\n');
    if (nl != std::string::npos) {
      if (nl + 1 != line.size() || line.find('\0') != std::string::npos) {
        return false;
      }
      line.pop_back();
      return true;
    }
    if (line.size() > REQUEST_MAX) {
      return false;
    }
  }
}

void send_all(int fd, const std::string &s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    off += static_cast<size_t>(n);
  }
}

int listen_fd = -1;
guint listen_source = 0;
std::string listen_path;
OpenRequestHandler open_handler = nullptr;

// Whether a received line is a request to take: "none", or the absolute
// name of an existing regular file (followed if a link).
bool acceptable_request(const std::string &line, std::string &path) {
  if (line == "none") {
    path.clear();
    return true;
  }
  struct stat st;
  if (line.empty() || line[0] != '/' || stat(line.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  path = line;
  return true;
}

gboolean incoming_callback(gint fd, GIOCondition, gpointer) {
  int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) {
    return G_SOURCE_CONTINUE;
  }
  uid_t uid = 0;
  std::string line;
  std::string path;
  bool taken = false;
  // Only this user's own copies may hand over; anyone else gets no answer.
  if (peer_uid(c, uid) && uid == geteuid() && read_line(c, line, 2000)) {
    taken = acceptable_request(line, path) && open_handler != nullptr && open_handler(path);
    send_all(c, taken ? "ok\n" : "no\n");
  }
  close(c);
  return G_SOURCE_CONTINUE;
}

// ---- The main window's side -----------------------------------------------------

bool main_window_takes_handover() {
  if (mdata == nullptr || mdata->window == nullptr) {
    return false;
  }
  const char *title = gtk_window_get_title(GTK_WINDOW(mdata->window));
  return title != nullptr &&
         (strcmp(title, "vemzo") == 0 || g_str_has_prefix(title, "vemzo: session "));
}

gboolean open_received(gpointer data) {
  char *path = static_cast<char *>(data);
  if (mdata != nullptr && mdata->window != nullptr) {
    gtk_window_present(GTK_WINDOW(mdata->window));
  }
  if (*path != '\0' && set_tryfile(path) == 0) {
    open_tryfile(FALSE, FALSE);
  }
  g_free(path);
  return G_SOURCE_REMOVE;
}

bool gui_open_request(const std::string &path) {
  if (!main_window_takes_handover() || path.size() >= static_cast<size_t>(MAXLEN)) {
    return false;
  }
  // Answered first, opened afterwards: the sender need not wait for
  // whatever questions opening the file asks.
  g_idle_add(open_received, g_strdup(path.c_str()));
  return true;
}

} // namespace

long vemzo_prior_instance(void) {
  PidLock lock;
  std::vector<PidLine> lines;
  if (!lock.ok() || !read_pid_file(lines)) {
    return 0;
  }
  std::vector<PidLine> live;
  for (const auto &l : lines) {
    if (is_live_copy(l.pid)) {
      live.push_back(l);
    }
  }
  if (live.empty()) {
    g_unlink(pid_file_path().c_str());
    return 0;
  }
  if (live.size() != lines.size()) {
    replace_pid_file(live);
  }
  return live.back().pid;
}

int write_pid_to_file(void) {
  PidLock lock;
  if (!lock.ok()) {
    return E_PIDFILE;
  }
  std::vector<PidLine> lines;
  std::vector<PidLine> keep;
  int last = 0;
  if (read_pid_file(lines)) {
    for (const auto &l : lines) {
      if (is_live_copy(l.pid)) {
        keep.push_back(l);
        last = l.seq;
      }
    }
  }
  PidLine me;
  me.pid = static_cast<long>(getpid());
  me.seq = last + 1;
  me.text = std::to_string(me.pid) + " " + std::to_string(me.seq);
  keep.push_back(me);
  int err = replace_pid_file(keep);
  if (err == 0) {
    sequence_number = me.seq;
  }
  return err;
}

void delete_pid_from_file(void) {
  sequence_number = 0; // no longer listed
  PidLock lock;
  std::vector<PidLine> lines;
  if (!lock.ok() || !read_pid_file(lines)) {
    return;
  }
  std::vector<PidLine> keep;
  for (const auto &l : lines) {
    if (l.pid != static_cast<long>(getpid())) {
      keep.push_back(l);
    }
  }
  if (keep.empty()) {
    g_unlink(pid_file_path().c_str());
  } else if (keep.size() != lines.size()) {
    replace_pid_file(keep);
  }
}

int vemzo_sequence_number(void) {
  return sequence_number;
}

int forward_open_request(long pid, const char *path, int timeout_ms) {
  const std::string want = path != nullptr && *path != '\0' ? path : "none";
  sockaddr_un addr;
  if (pid <= 0 || want.find('\n') != std::string::npos || want.size() > REQUEST_MAX ||
      !socket_address(pid, false, addr)) {
    return 0;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return 0;
  }
  int ret = 0;
  uid_t uid = 0;
  pid_t peer = 0;
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      peer_uid(fd, uid, &peer) && uid == geteuid() && static_cast<long>(peer) == pid) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    send_all(fd, want + "\n");
    ret = read_line(fd, answer, timeout_ms) && answer == "ok" ? 1 : 0;
  }
  close(fd);
  return ret;
}

int instance_listen(OpenRequestHandler handler) {
  instance_stop_listening();
  sockaddr_un addr;
  std::string path;
  if (!socket_address(static_cast<long>(getpid()), true, addr, &path)) {
    fprintf(stderr, "vemzo: no private runtime folder: files cannot be handed to this copy\n");
    return 1;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    g_unlink(path.c_str()); // left by an earlier process of this id
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    fprintf(stderr, "vemzo: cannot listen at %s: %s\n", path.c_str(), g_strerror(errno));
    if (fd >= 0) {
      close(fd);
    }
    return 1;
  }
  listen_fd = fd;
  listen_path = path;
  open_handler = handler;
  listen_source = g_unix_fd_add(fd, G_IO_IN, incoming_callback, nullptr);
  return 0;
}

void instance_stop_listening(void) {
  if (listen_source != 0) {
    g_source_remove(listen_source);
    listen_source = 0;
  }
  if (listen_fd >= 0) {
    close(listen_fd);
    listen_fd = -1;
    g_unlink(listen_path.c_str());
    listen_path.clear();
  }
  open_handler = nullptr;
}

void install_open_handler(void) {
  if (instance_listen(gui_open_request) == 0) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      atexit(instance_stop_listening);
    }
  }
}

void record_vemzo_binary_path(const char *argv0) {
  if (argv0 == nullptr || *argv0 == '\0') {
    return;
  }
  char *found = nullptr;
  if (strchr(argv0, '/') == nullptr) {
    found = g_find_program_in_path(argv0);
  }
  char *canon = g_canonicalize_filename(found != nullptr ? found : argv0, nullptr);
  binary_path = canon;
  g_free(canon);
  g_free(found);
}

const char *get_vemzo_binary_path(void) {
  return binary_path.c_str();
}
