// The library's folders and file helpers: UTF-8 paths, path joining, script
// lookup and atomic replacement of files.
#include "vemzo/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "vemzo/errors.h"
#include "vemzo/version.h"

namespace {

// Callers join a folder and a name by plain concatenation, which relies on this final slash. "a"
// becomes "a/", "a/" is left alone, and an empty string becomes "/".
std::string with_trailing_sep(std::string dir) {
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  return dir;
}

// Expands only the caller's own home: "~" and "~/x" are changed, while "~name/x" comes back as it
// stands. The path must not be null.
std::string expand_tilde(const char *path) {
  if (path[0] == '~' && (path[1] == '/' || path[1] == '\0')) {
    std::string out = g_get_home_dir();
    out += path + 1;
    return out;
  }
  return path;
}

// Guards the two pointers below. Since the strings are interned, a caller may go on using a
// returned pointer after the lock is released and the setting has changed.
std::mutex g_dirs_mutex;
const char *g_workdir = nullptr;   // interned: pointers handed out stay valid
const char *g_scriptdir = nullptr; // interned

// Joins parts with one separator at each join; see vemzo_build_path.
std::string join_parts(const std::vector<const char *> &parts) {
  std::string out;
  for (const char *p : parts) {
    // Null and empty parts are skipped, so they add no separator.
    if (p == nullptr || *p == '\0') {
      continue;
    }
    if (out.empty()) {
      out = p;
      continue;
    }
    // Slashes are trimmed on both sides of the join, then one is put back. "/", "usr/", "/lib"
    // goes from "/" to "/usr/" to "/usr/lib"; the size test keeps a lone root slash from being
    // removed.
    while (*p == '/') {
      p++;
    }
    while (out.size() > 1 && out.back() == '/') {
      out.pop_back();
    }
    if (out.back() != '/') {
      out += '/';
    }
    out += p;
  }
  // Only a run of slashes at the very end is shortened, so "a/b//" gives "a/b/" and the mark of a
  // folder survives.
  while (out.size() > 1 && out.back() == '/' && out[out.size() - 2] == '/') {
    out.pop_back();
  }
  return out;
}

// Copies the whole path or nothing: a path that does not fit leaves an empty string, not a
// shortened name. With size 10, 9 bytes fit beside the terminator and 10 are refused.
int store_path(char *buf, size_t size, const std::string &path) {
  if (buf == nullptr || size == 0) {
    return E_INVARG;
  }
  if (path.size() + 1 > size) {
    buf[0] = '\0';
    vemzo_errmsg_sprintf("Path too long (%zu bytes, at most %zu): %.64s...", path.size(), size - 1,
                         path.c_str());
    return E_INVARG;
  }
  memcpy(buf, path.c_str(), path.size() + 1);
  return 0;
}

// Gathers the arguments up to the terminating null pointer, which the caller must supply. A null
// first part is an error and empties the buffer, whereas an empty first part is merely skipped by
// join_parts.
int vbuild_path(char *buf, size_t size, const char *first, va_list ap) {
  std::vector<const char *> parts;
  if (first == nullptr) {
    if (buf != nullptr && size > 0) {
      buf[0] = '\0';
    }
    return E_INVARG;
  }
  parts.push_back(first);
  const char *p;
  while ((p = va_arg(ap, const char *)) != nullptr) {
    parts.push_back(p);
  }
  return store_path(buf, size, join_parts(parts));
}

bool is_regular_file(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

// The error number is passed in rather than read from errno here, so callers can save it before
// other calls change it.
void set_file_error(const char *what, const char *path, int errnum) {
  vemzo_errmsg_sprintf("%s %s: %s", what, path, g_strerror(errnum));
}

// The effective group is tested by itself because the list from getgroups need not contain it. The
// first getgroups call asks only for the count, the second fills the list; if that one fails, n is
// negative and the loop does not run.
bool caller_in_group(gid_t gid) {
  if (getegid() == gid) {
    return true;
  }
  int n = getgroups(0, nullptr);
  if (n <= 0) {
    return false;
  }
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; i++) {
    if (groups[static_cast<size_t>(i)] == gid) {
      return true;
    }
  }
  return false;
}

// Whether the mode bits of st let the caller write the file. Root is not
// excused from a file with no write bit at all: its owner made it read-only.
bool mode_lets_caller_write(const struct stat &st) {
  // The first class that fits the caller decides, as in the system's own permission check. With
  // mode 0466 the owner is refused although group and others may write. The check matters because
  // a rename needs write permission on the folder, not on the file it replaces.
  uid_t uid = geteuid();
  if (uid == st.st_uid) {
    return (st.st_mode & S_IWUSR) != 0;
  }
  if (uid == 0) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  }
  if (caller_in_group(st.st_gid)) {
    return (st.st_mode & S_IWGRP) != 0;
  }
  return (st.st_mode & S_IWOTH) != 0;
}

// The check of vemzo_check_write_target on what stat (or lstat) found:
// 0, or the errno to refuse with (EISDIR/EINVAL mean "not a regular file").
int write_target_refusal(const struct stat &st) {
  if (!S_ISREG(st.st_mode)) {
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  return mode_lets_caller_write(st) ? 0 : EACCES;
}

// Sets the message first and errno last, so that errno still holds the reason when the caller
// looks at it. The result is E_FOPEN for either kind of refusal.
int refuse_write(const char *path, int why) {
  if (why == EACCES) {
    set_file_error("Couldn't write", path, EACCES);
  } else {
    vemzo_errmsg_sprintf("Couldn't write %s: not a regular file", path);
  }
  errno = why;
  return E_FOPEN;
}

// Modes of the files the writers make.
constexpr mode_t DATA_FILE_MODE = 0644;
constexpr mode_t PRIVATE_FILE_MODE = 0600;

} // namespace

const char *vemzo_home(void) {
  // Read each time, so that a changed VEMZO_SHAREDIR (tests of installations
  // of their own) is followed; interned, so every returned pointer stays valid.
  const char *env = g_getenv("VEMZO_SHAREDIR");
  std::string home = with_trailing_sep(env != nullptr && *env != '\0' ? env : VEMZO_SHAREDIR);
  return g_intern_string(home.c_str());
}

const char *vemzo_dotdir(void) {
  // The initializer runs once, on the first call, so the folder is created and its permissions
  // checked then and not again. If that fails, the problem is printed and cleared, and the path is
  // returned all the same.
  static const std::string dotdir = [] {
    char *dir = g_build_filename(g_get_user_config_dir(), "vemzo", nullptr);
    std::string out = with_trailing_sep(dir);
    // Private: the folder holds the history, session files, pid files and
    // temporary scripts.
    if (vemzo_make_private_dir(dir) != 0) {
      g_printerr("vemzo: %s\n", vemzo_errmsg_get());
      vemzo_error_clear();
    }
    g_free(dir);
    return out;
  }();
  return dotdir.c_str();
}

const char *vemzo_bindir(void) {
  // Found once from the running executable's link under /proc; where the link cannot be read, the
  // current folder "./" stands in.
  static const std::string bindir = [] {
    std::string out = "./";
    char *exe = g_file_read_link("/proc/self/exe", nullptr);
    if (exe != nullptr) {
      char *dir = g_path_get_dirname(exe);
      out = with_trailing_sep(dir);
      g_free(dir);
      g_free(exe);
    }
    return out;
  }();
  return bindir.c_str();
}

const char *vemzo_workdir(void) {
  std::lock_guard<std::mutex> lock(g_dirs_mutex);
  // The default is set on first use, unless vemzo_set_workdir came earlier. The folder is neither
  // created nor tested here.
  if (g_workdir == nullptr) {
    std::string dir = with_trailing_sep(std::string(g_get_home_dir()) + "/vemzo");
    g_workdir = g_intern_string(dir.c_str());
  }
  return g_workdir;
}

// The new folder is checked and made absolute before the lock is taken, so a refused path leaves
// the former setting in force. Being absolute, the setting does not shift when the process later
// changes its current folder.
int vemzo_set_workdir(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("The working directory cannot be empty");
    return E_INVARG;
  }
  std::string dir = expand_tilde(path);
  if (!g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR)) {
    vemzo_errmsg_sprintf("'%s': no such directory", dir.c_str());
    return E_FOPEN;
  }
  if (!g_path_is_absolute(dir.c_str())) {
    char *abs = g_canonicalize_filename(dir.c_str(), nullptr);
    dir = abs;
    g_free(abs);
  }
  dir = with_trailing_sep(dir);
  std::lock_guard<std::mutex> lock(g_dirs_mutex);
  g_workdir = g_intern_string(dir.c_str());
  return 0;
}

int vemzo_set_path_by_name(const char *name, const char *path) {
  if (name != nullptr && strcmp(name, "workdir") == 0) {
    return vemzo_set_workdir(path);
  }
  vemzo_errmsg_sprintf("Unknown path setting '%s'", name != nullptr ? name : "");
  return E_INVARG;
}

// Takes the path of a script, not of a folder: "/a/b.inp" stores "/a/". Null or empty clears the
// setting, and vemzo_script_dir then returns an empty string, which get_full_filename takes as no
// script folder.
void vemzo_set_script_dir(const char *script_path) {
  std::lock_guard<std::mutex> lock(g_dirs_mutex);
  if (script_path == nullptr || *script_path == '\0') {
    g_scriptdir = nullptr;
    return;
  }
  char *dir = g_path_get_dirname(script_path);
  std::string d = with_trailing_sep(dir);
  g_free(dir);
  g_scriptdir = g_intern_string(d.c_str());
}

const char *vemzo_script_dir(void) {
  std::lock_guard<std::mutex> lock(g_dirs_mutex);
  return g_scriptdir != nullptr ? g_scriptdir : "";
}

// The result is newly allocated, and the caller releases it with g_free. Plain concatenation works
// because vemzo_dotdir ends in a slash.
char *vemzo_make_dotpath(const char *name) {
  return g_strdup_printf("%s%s", vemzo_dotdir(), name != nullptr ? name : "");
}

// The buffer must have room for FILENAME_MAX bytes, since no size is passed. The argument list
// must end with a null pointer.
int vemzo_build_path(char *buf, const char *first, ...) {
  va_list ap;
  va_start(ap, first);
  int err = vbuild_path(buf, FILENAME_MAX, first, ap);
  va_end(ap);
  return err;
}

int vemzo_build_path_n(char *buf, size_t size, const char *first, ...) {
  va_list ap;
  va_start(ap, first);
  int err = vbuild_path(buf, size, first, ap);
  va_end(ap);
  return err;
}

// Works in place on a buffer of FILENAME_MAX bytes. A name containing any slash, "./x" included,
// is left alone. The full path is built in a separate string before fname is overwritten; if it is
// too long, fname ends up empty.
int vemzo_maybe_prepend_dir(char *fname) {
  if (fname == nullptr || *fname == '\0' || strchr(fname, '/') != nullptr) {
    return 0;
  }
  std::string full = std::string(vemzo_workdir()) + fname;
  return store_path(fname, FILENAME_MAX, full);
}

FILE *vemzo_fopen(const char *path, const char *mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // UTF-8 is the file-name encoding here; g_fopen converts where it is not.
  return g_fopen(path, mode);
}

int vemzo_test_fopen(const char *path, const char *mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return E_FOPEN;
  }
  // A "+" counts as writing too, so "r+" is tested for write access.
  bool writes = strpbrk(mode, "wa+") != nullptr;
  // Non-blocking: a test of a FIFO must not wait for its other end.
  if (!writes) {
    int fd = g_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      return E_FOPEN;
    }
    close(fd);
    return 0;
  }
  // Never truncate: an existing file is opened for update, a new one is
  // created exclusively and removed again.
  int fd = g_open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  // Only a missing file leads on to the trial creation; any other failure, such as a denied
  // permission, is the answer itself.
  if (errno != ENOENT) {
    return E_FOPEN;
  }
  // O_EXCL makes the call fail if something has appeared at the path meanwhile, so the unlink
  // below follows only a creation done here.
  fd = g_open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return E_FOPEN;
  }
  close(fd);
  g_unlink(path);
  return 0;
}

int vemzo_remove(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return E_FOPEN;
  }
  return g_remove(path) == 0 ? 0 : E_FOPEN;
}

int vemzo_rename(const char *oldpath, const char *newpath) {
  if (oldpath == nullptr || newpath == nullptr) {
    return E_INVARG;
  }
  if (g_rename(oldpath, newpath) != 0) {
    // errno is saved first, because building the message could change it.
    int e = errno;
    vemzo_errmsg_sprintf("Couldn't rename %s to %s: %s", oldpath, newpath, g_strerror(e));
    return E_FOPEN;
  }
  return 0;
}

// The copy goes through the atomic writer, so dest keeps its old contents until the commit, and a
// failed copy leaves it as it was. Permissions are not taken from src: they come from the file
// being replaced or from the writer's default.
int vemzo_copy_file(const char *src, const char *dest) {
  if (src == nullptr || dest == nullptr) {
    return E_INVARG;
  }
  FILE *in = vemzo_fopen(src, "rb");
  if (in == nullptr) {
    set_file_error("Couldn't open", src, errno);
    return E_FOPEN;
  }
  int err = 0;
  AtomicFile *af = vemzo_atomic_file_open(dest, &err);
  if (af == nullptr) {
    fclose(in);
    return err;
  }
  FILE *out = vemzo_atomic_file_stream(af);
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
    if (fwrite(chunk, 1, n, out) != n) {
      err = E_FOPEN;
      break;
    }
  }
  // fread returns 0 both at the end of the file and on an error; only this test tells them apart,
  // and it has to come before the stream is closed.
  if (ferror(in)) {
    set_file_error("Couldn't read", src, errno);
    err = E_FOPEN;
  }
  fclose(in);
  if (err) {
    if (!vemzo_errmsg_is_set()) {
      set_file_error("Couldn't write", dest, errno);
    }
    vemzo_atomic_file_abort(af);
    return err;
  }
  return vemzo_atomic_file_commit(af);
}

// Missing parents are created as well, and a folder that already exists counts as success. The
// mode is still reduced by the umask.
int vemzo_mkdir(const char *path) {
  if (path == nullptr || *path == '\0') {
    return E_INVARG;
  }
  if (g_mkdir_with_parents(path, 0755) != 0) {
    set_file_error("Couldn't create folder", path, errno);
    return E_FOPEN;
  }
  return 0;
}

// The mode 0700 applies only to folders made by this call, so one that existed already is examined
// afterwards: it must be a folder and belong to the effective user.
int vemzo_make_private_dir(const char *path) {
  if (path == nullptr || *path == '\0') {
    return E_INVARG;
  }
  if (g_mkdir_with_parents(path, 0700) != 0) {
    set_file_error("Couldn't create folder", path, errno);
    return E_FOPEN;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    set_file_error("Couldn't create folder", path, errno);
    return E_FOPEN;
  }
  if (!S_ISDIR(st.st_mode)) {
    vemzo_errmsg_sprintf("%s is not a folder", path);
    return E_FOPEN;
  }
  if (st.st_uid != geteuid()) {
    vemzo_errmsg_sprintf("The folder %s belongs to another user", path);
    return E_FOPEN;
  }
  // Only the group and other bits are removed: 0755 becomes 0700 and 0500 stays 0500. chmod is not
  // called when those bits are clear already.
  if ((st.st_mode & 077) != 0 && chmod(path, st.st_mode & 0700) != 0) {
    set_file_error("Couldn't make private the folder", path, errno);
    return E_FOPEN;
  }
  return 0;
}

// Tests the target without opening or creating it. stat follows links, so the file a link points
// to is the one judged. On refusal errno holds the reason, restored after the message is built.
int vemzo_check_write_target(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("No file name was given");
    errno = EINVAL;
    return E_INVARG;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) {
      return 0; // nothing there (or a dangling link): the writer makes the file
    }
    int e = errno;
    set_file_error("Couldn't write", path, e);
    errno = e;
    return E_FOPEN;
  }
  int why = write_target_refusal(st);
  return why != 0 ? refuse_write(path, why) : 0;
}

// Checks existence and kind before anything is opened, since opening a FIFO could wait for its
// other end. Whether the caller may read the file shows only at the open.
int vemzo_check_input_file(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_FOPEN;
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    set_file_error("Couldn't open", path, errno);
    return E_FOPEN;
  }
  if (!S_ISREG(st.st_mode)) {
    vemzo_errmsg_sprintf("%s: not a regular file", path);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return E_FOPEN;
  }
  return 0;
}

int vemzo_chdir(const char *path) {
  if (path == nullptr || g_chdir(path) != 0) {
    set_file_error("Couldn't change to folder", path != nullptr ? path : "", errno);
    return E_FOPEN;
  }
  return 0;
}

FILE *vemzo_mktemp(char *tmpl, const char *mode) {
  if (tmpl == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // The template must contain XXXXXX, which is overwritten in the caller's buffer with the name
  // chosen; the caller needs that name to delete the file later. The descriptor is open for
  // reading and writing, so the stream mode may ask for either.
  int fd = g_mkstemp_full(tmpl, O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    return nullptr;
  }
  FILE *fp = fdopen(fd, mode);
  // Without a stream the caller has nothing to close, so the descriptor and the new file are
  // removed here, and the errno of fdopen is put back afterwards.
  if (fp == nullptr) {
    int e = errno;
    close(fd);
    g_unlink(tmpl);
    errno = e;
  }
  return fp;
}

int vemzo_file_exists(const char *path) {
  return path != nullptr && g_file_test(path, G_FILE_TEST_EXISTS) ? 1 : 0;
}

// A bare name is searched for in PATH. A name with a slash is tested directly, and must be a
// regular file because folders carry execute bits too.
int check_for_program(const char *prog) {
  if (prog == nullptr || *prog == '\0') {
    return 0;
  }
  if (strchr(prog, G_DIR_SEPARATOR) != nullptr) {
    // a path names the program itself: it must be an executable regular file
    return g_file_test(prog, G_FILE_TEST_IS_REGULAR) && g_file_test(prog, G_FILE_TEST_IS_EXECUTABLE)
               ? 1
               : 0;
  }
  char *found = g_find_program_in_path(prog);
  int ok = found != nullptr ? 1 : 0;
  g_free(found);
  return ok;
}

// ASCII case is ignored, so "A.INP" ends in ".inp". A name equal to the suffix matches; an empty
// suffix does not.
int has_suffix(const char *name, const char *suffix) {
  if (name == nullptr || suffix == nullptr) {
    return 0;
  }
  size_t n = strlen(name), s = strlen(suffix);
  if (s == 0 || s > n) {
    return 0;
  }
  return g_ascii_strcasecmp(name + n - s, suffix) == 0 ? 1 : 0;
}

// targ must have room for FILENAME_MAX bytes and may be the same buffer as src, because src is
// copied before targ is written. A null or empty ext just removes the old extension.
char *switch_ext(char *targ, const char *src, const char *ext) {
  if (targ == nullptr || src == nullptr) {
    return targ;
  }
  std::string out = src;
  size_t base = out.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  // The last dot may lie in a folder name. In "data/a.b/file" the base starts at 9 and the dot is
  // at 6, so nothing is cut and the new extension is simply appended.
  size_t dot = out.rfind('.');
  // A dot that starts the base name (".profile") is not an extension.
  if (dot != std::string::npos && dot > base) {
    out.erase(dot);
  }
  if (ext != nullptr) {
    // Leading dots are dropped, so "inp" and ".inp" give the same result.
    while (*ext == '.') {
      ext++;
    }
    if (*ext != '\0') {
      out += '.';
      out += ext;
    }
  }
  if (out.size() + 1 > FILENAME_MAX) {
    // Never hand back a cut name that could point at another file.
    vemzo_errmsg_sprintf("File name too long: %.64s...", src);
    targ[0] = '\0';
    return targ;
  }
  memcpy(targ, out.c_str(), out.size() + 1);
  return targ;
}

// Returns the direct subfolders as full paths ending in a separator, or an empty list when the
// folder cannot be opened. The order matters: get_full_filename takes the first match it meets.
std::vector<std::string> vemzo_collection_dirs(const std::string &folder) {
  std::vector<std::string> subs;
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (dir == nullptr) {
    return subs;
  }
  while (const char *name = g_dir_read_name(dir)) {
    char *path = g_build_filename(folder.c_str(), name, nullptr);
    if (g_file_test(path, G_FILE_TEST_IS_DIR)) {
      subs.push_back(name);
    }
    g_free(path);
  }
  g_dir_close(dir);
  // Directory order is unspecified, so the names are sorted while still bare, with "vemzo" put
  // first: b, vemzo, a becomes vemzo, a, b. When both or neither side is "vemzo" the plain
  // comparison applies, which keeps the ordering consistent for std::sort.
  std::sort(subs.begin(), subs.end(), [](const std::string &a, const std::string &b) {
    return (a == "vemzo") != (b == "vemzo") ? a == "vemzo" : a < b;
  });
  for (std::string &s : subs) {
    char *path = g_build_filename(folder.c_str(), s.c_str(), nullptr);
    s = std::string(path) + G_DIR_SEPARATOR_S;
    g_free(path);
  }
  return subs;
}

// Resolves a script name by trying each place in turn, first as given and then with ".inp" added.
// fullname must hold FILENAME_MAX bytes and is emptied before any check, so an error return leaves
// no stale name in it.
int get_full_filename(const char *fname, char *fullname, int opt) {
  if (fullname == nullptr) {
    return E_INVARG;
  }
  fullname[0] = '\0';
  if (fname == nullptr || *fname == '\0') {
    vemzo_errmsg_set("No file name was given");
    return E_INVARG;
  }
  std::string name = expand_tilde(fname);
  if (name.size() + 1 > FILENAME_MAX) {
    vemzo_errmsg_sprintf("File name too long: %.64s...", fname);
    return E_INVARG;
  }

  // The places are listed in order of precedence: the current folder, the script's folder, the
  // working directory, the dot directory, the shared scripts, their subfolders and, for includes,
  // the function folders. An empty entry means the name is used unchanged.
  std::vector<std::string> places;
  if (g_path_is_absolute(name.c_str())) {
    places.push_back("");
  } else {
    places.push_back("");
    const char *sdir = vemzo_script_dir();
    if (*sdir != '\0') {
      places.push_back(sdir);
    }
    places.push_back(vemzo_workdir());
    places.push_back(vemzo_dotdir());
    std::string scripts = std::string(vemzo_home()) + "scripts/";
    places.push_back(scripts);
    for (const std::string &sub : vemzo_collection_dirs(scripts)) {
      places.push_back(sub);
    }
    if (opt & VEMZO_FIND_INCLUDE) {
      places.push_back(std::string(vemzo_dotdir()) + "functions/");
      places.push_back(std::string(vemzo_home()) + "functions/");
    }
  }
  bool try_inp = !has_suffix(name.c_str(), ".inp");
  // Both spellings are tried in one place before moving to the next, so "x.inp" in the current
  // folder wins over "x" in the working directory. A candidate too long for the buffer is passed
  // over and the search goes on.
  for (const std::string &dir : places) {
    std::string cand = dir + name;
    if (cand.size() + 1 <= FILENAME_MAX && is_regular_file(cand)) {
      store_path(fullname, FILENAME_MAX, cand);
      return 0;
    }
    if (try_inp) {
      cand += ".inp";
      if (cand.size() + 1 <= FILENAME_MAX && is_regular_file(cand)) {
        store_path(fullname, FILENAME_MAX, cand);
        return 0;
      }
    }
  }
  // Nothing was found, yet the result is still 0: the caller gets the name with its tilde
  // expanded, and a missing file shows when it is opened. The length was checked above, so the
  // name fits.
  store_path(fullname, FILENAME_MAX, name);
  return 0;
}

// One pending replacement. Opening creates the temporary file, the caller writes to the stream,
// and then exactly one of commit or abort must follow; each closes the stream and frees this
// object, so neither pointer may be used afterwards.
struct AtomicFile {
  std::string path; // the file to replace (a symbolic link resolved unless private)
  // Lies in the same folder as path, because a rename can replace a file atomically only within
  // one file system.
  std::string tmp;
  // Owned by this object: callers write to it but must not close it.
  FILE *fp = nullptr;
  bool is_private = false;
};

namespace {

// The check made again just before the rename: what now stands at the
// target must still be something the writer may replace.
int target_refusal_now(const AtomicFile &af) {
  struct stat st;
  // When lstat finds nothing there is nothing to protect. lstat is used instead of stat so that a
  // link is seen as a link, the thing a rename would replace.
  if (lstat(af.path.c_str(), &st) != 0) {
    return 0;
  }
  if (af.is_private && S_ISLNK(st.st_mode)) {
    return 0; // the rename replaces the link itself
  }
  return write_target_refusal(st);
}

AtomicFile *real_atomic_file_open(const char *path, bool is_private, int *err) {
  // Callers may pass a null err; the reference then points at this local, and the code below can
  // set e without testing.
  int dummy;
  int &e = err != nullptr ? *err : dummy;
  e = 0;
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("No file name was given");
    e = E_INVARG;
    return nullptr;
  }
  auto af = std::make_unique<AtomicFile>();
  af->path = path;
  // Whatever is written into the dot directory is the user's private file.
  af->is_private = is_private || g_str_has_prefix(path, vemzo_dotdir());
  // A data file's link is the user's own: replace what it points to.
  if (!af->is_private && g_file_test(path, G_FILE_TEST_IS_SYMLINK)) {
    char *real = realpath(path, nullptr);
    if (real != nullptr) {
      af->path = real;
      free(real);
    }
  }
  int why = target_refusal_now(*af);
  if (why != 0) {
    e = refuse_write(path, why);
    return nullptr;
  }
  // Built from the resolved path, so for a linked data file the temporary file sits beside the
  // real file, not beside the link.
  af->tmp = af->path + ".tmp-XXXXXX";
  // g_mkstemp_full rewrites the template in place, so it needs a writable copy with its own
  // terminator.
  std::vector<char> tmpl(af->tmp.begin(), af->tmp.end());
  tmpl.push_back('\0');
  int fd = g_mkstemp_full(tmpl.data(), O_WRONLY | O_CLOEXEC,
                          af->is_private ? PRIVATE_FILE_MODE : DATA_FILE_MODE);
  if (fd < 0) {
    set_file_error("Couldn't write", path, errno);
    e = E_FOPEN;
    return nullptr;
  }
  af->tmp = tmpl.data();
  af->fp = fdopen(fd, "wb");
  if (af->fp == nullptr) {
    int saved = errno;
    set_file_error("Couldn't write", path, saved);
    // The unique_ptr frees the object on an early return but knows nothing of the descriptor or
    // the temporary file, so both are dealt with by hand.
    close(fd);
    g_unlink(af->tmp.c_str());
    errno = saved;
    e = E_FOPEN;
    return nullptr;
  }
  return af.release();
}

} // namespace

AtomicFile *vemzo_atomic_file_open(const char *path, int *err) {
  return real_atomic_file_open(path, false, err);
}

// Differs from the plain open in two ways: the file has mode 0600 whatever stood there before, and
// a symbolic link at the path is itself replaced, not followed.
AtomicFile *vemzo_atomic_file_open_private(const char *path, int *err) {
  return real_atomic_file_open(path, true, err);
}

FILE *vemzo_atomic_file_stream(AtomicFile *af) {
  return af != nullptr ? af->fp : nullptr;
}

// Discards the new contents; the target is not touched. Null is accepted and ignored.
void vemzo_atomic_file_abort(AtomicFile *af) {
  if (af == nullptr) {
    return;
  }
  if (af->fp != nullptr) {
    fclose(af->fp);
  }
  g_unlink(af->tmp.c_str());
  delete af;
}

// The order is what makes the replacement reliable: flush, set permissions, sync, close, check the
// target again, rename. Until the rename succeeds the old file is intact, and each failure before
// that removes the temporary file. The object is freed on success and failure alike.
int vemzo_atomic_file_commit(AtomicFile *af) {
  if (af == nullptr) {
    return E_INVARG;
  }
  FILE *fp = af->fp;
  af->fp = nullptr;
  int fd = fileno(fp);
  int failed_errno = 0;
  // ferror also catches an earlier failed write that the caller did not test. errno may be zero by
  // then, so EIO serves as the reason.
  if (fflush(fp) != 0 || ferror(fp)) {
    failed_errno = errno != 0 ? errno : EIO;
  } else {
    // A data file keeps the permissions of the file being replaced; a
    // private one stays 0600.
    struct stat st;
    if (!af->is_private && lstat(af->path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      (void)fchmod(fd, st.st_mode & 0777);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. EINVAL is let pass, as it means the file does not support syncing.
    if (fsync(fd) != 0 && errno != EINVAL) {
      failed_errno = errno;
    }
  }
  // The stream is closed even after a failure, and close errors count because some file systems
  // report write errors only then. The first error found is the one kept.
  if (fclose(fp) != 0 && failed_errno == 0) {
    failed_errno = errno;
  }
  int refusal = failed_errno == 0 ? target_refusal_now(*af) : 0;
  if (refusal != 0) {
    refuse_write(af->path.c_str(), refusal);
    g_unlink(af->tmp.c_str());
    delete af;
    errno = refusal;
    return E_FOPEN;
  }
  if (failed_errno == 0 && g_rename(af->tmp.c_str(), af->path.c_str()) != 0) {
    failed_errno = errno;
  }
  if (failed_errno != 0) {
    set_file_error("Couldn't write", af->path.c_str(), failed_errno);
    g_unlink(af->tmp.c_str());
    delete af;
    errno = failed_errno;
    return E_FOPEN;
  }
  // Make the rename itself durable.
  char *dir = g_path_get_dirname(af->path.c_str());
  // The new name lives in the folder's own data, so the folder is synced as well. A failure here
  // is not reported, since the file is already in place.
  int dfd = g_open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    (void)fsync(dfd);
    close(dfd);
  }
  g_free(dir);
  delete af;
  return 0;
}

namespace {

// Writes a whole buffer in one call. With len 0 data is not read and an empty file results.
// sys_errno is optional; it is zeroed at the start and receives the system error on failure.
int real_write_file(const char *path, bool is_private, const void *data, size_t len,
                    int *sys_errno) {
  if (sys_errno != nullptr) {
    *sys_errno = 0;
  }
  int err = 0;
  AtomicFile *af = real_atomic_file_open(path, is_private, &err);
  if (af == nullptr) {
    if (sys_errno != nullptr) {
      *sys_errno = errno;
    }
    return err;
  }
  if (len > 0 && fwrite(data, 1, len, af->fp) != len) {
    // errno is saved before the message and the abort, either of which could change it.
    int e = errno != 0 ? errno : EIO;
    set_file_error("Couldn't write", path, e);
    vemzo_atomic_file_abort(af);
    if (sys_errno != nullptr) {
      *sys_errno = e;
    }
    return E_FOPEN;
  }
  err = vemzo_atomic_file_commit(af);
  if (err && sys_errno != nullptr) {
    *sys_errno = errno;
  }
  return err;
}

} // namespace

int vemzo_write_file_atomic(const char *path, const void *data, size_t len, int *sys_errno) {
  return real_write_file(path, false, data, len, sys_errno);
}

int vemzo_write_file_private(const char *path, const void *data, size_t len, int *sys_errno) {
  return real_write_file(path, true, data, len, sys_errno);
}
