// Program lookup, child processes, opening files, addresses and PDF documents, diagnostics:
// the operating-system services of the GUI program on GLib/GIO/POSIX.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <gio/gio.h>
#include <glib.h>
#include <sys/wait.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>

namespace {

// A unique_ptr skips its deleter when it holds NULL, so a guard can take a GError pointer that was
// never set, although g_error_free itself needs a real error.
struct GErrorFree {
  void operator()(GError *e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Strings that GLib hands over come from its own allocator and must go back through g_free, not
// delete.
struct GFreeDeleter {
  void operator()(void *p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

bool debug_on = false;

// Callers may pass a NULL err when they want only the return code; each function here reports
// through this helper, so none of them tests err itself.
void set_err(std::string *err, const std::string &msg) {
  if (err != nullptr) {
    *err = msg;
  }
}

// argv[0] as a full path: kept when it names a file (holds a '/'), else looked up on PATH.
std::string resolve_program(const std::string &prog) {
  // One '/' anywhere makes the name a path: "./tool" is tested relative to the current directory
  // and never looked up on PATH, while "tool" goes to the search below.
  if (prog.find('/') != std::string::npos) {
    // Folders usually carry the execute bit too, so the second test is needed to keep a directory
    // from passing as a program.
    return g_file_test(prog.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
                   !g_file_test(prog.c_str(), G_FILE_TEST_IS_DIR)
               ? prog
               : std::string();
  }
  return platform_find_program(prog.c_str());
}

// A NULL-terminated vector over the strings of argv, with argv[0] replaced by the full path.
std::vector<char *> c_argv(std::vector<std::string> &argv) {
  // The result only borrows the characters of argv: that vector must outlive it and must not be
  // changed while it is in use.
  std::vector<char *> ret;
  ret.reserve(argv.size() + 1);
  for (auto &s : argv) {
    ret.push_back(s.data());
  }
  // GLib finds the end of the arguments by this NULL; it gets no count.
  ret.push_back(nullptr);
  return ret;
}

// Checks and resolves the program of a command; 0 or an error code with *err filled.
int prepare_argv(const std::vector<std::string> &in, std::vector<std::string> &out,
                 std::string *err) {
  if (in.empty() || in[0].empty()) {
    set_err(err, "no program given");
    return E_INVARG;
  }
  // Looking the program up before any spawn is what lets callers tell E_NOPROG (not found) from
  // E_EXTERNAL (found but not started).
  std::string path = resolve_program(in[0]);
  if (path.empty()) {
    set_err(err, "Couldn't find the program " + in[0]);
    return E_NOPROG;
  }
  // The caller's vector stays as it was; only the copy gets the full path. On an error out is left
  // untouched.
  out = in;
  out[0] = path;
  return 0;
}

const char *const log_domains[] = {"Gtk",      "Gdk",   "GLib",         "GLib-GObject",
                                   "GLib-GIO", "Pango", "GtkSourceView"};

void debug_log_handler(const char *domain, GLogLevelFlags level, const char *message, void *) {
  // The level can arrive combined with the fatal or recursion flag, so the warning bit is tested
  // instead of comparing the whole value.
  if (domain != nullptr && strcmp(domain, "Gtk") == 0 && (level & G_LOG_LEVEL_WARNING)) {
    return;
  }
  fprintf(stderr, "%s : %s\n", domain != nullptr ? domain : "vemzo", message);
}

// GLib falls back to its default handler when none is set for a domain and level, so dropping a
// message takes a handler that does nothing.
void discard_log_handler(const char *, GLogLevelFlags, const char *, void *) {}

// The handlers installed by the last platform_debug_init, by domain (the
// default domain last), so that a second call replaces rather than stacks.
std::vector<std::pair<const char *, guint>> log_handler_ids;

// GLib removes a handler only by the same domain and id it was registered with, hence the pairs.
// The list is emptied afterwards so that no id is removed twice.
void remove_log_handlers(void) {
  for (const auto &h : log_handler_ids) {
    g_log_remove_handler(h.first, h.second);
  }
  log_handler_ids.clear();
}

} // namespace

std::string platform_find_program(const char *name) {
  if (name == nullptr || *name == '\0') {
    return std::string();
  }
  char *path = g_find_program_in_path(name);
  std::string ret = path != nullptr ? path : "";
  g_free(path);
  return ret;
}

// The order of names is the order of preference: the search stops at the first hit.
std::string platform_find_first_program(const std::vector<std::string> &names) {
  for (const auto &n : names) {
    std::string p = platform_find_program(n.c_str());
    if (!p.empty()) {
      return p;
    }
  }
  return std::string();
}

bool platform_split_command(const char *cmd, std::vector<std::string> &argv, std::string *err) {
  // Cleared before any check, so a failed call leaves no words of an earlier command behind.
  argv.clear();
  if (cmd == nullptr) {
    set_err(err, "empty command");
    return false;
  }
  int argc = 0;
  char **words = nullptr;
  GError *gerr = nullptr;
  // Only quoting is interpreted: prog "a b" $HOME gives the three words prog, a b and $HOME, with
  // no variable or wildcard expanded. On failure words is not allocated, so that path has only the
  // error to free.
  if (!g_shell_parse_argv(cmd, &argc, &words, &gerr)) {
    GErrorPtr guard(gerr);
    set_err(err, gerr != nullptr ? gerr->message : "bad command");
    return false;
  }
  for (int i = 0; i < argc; i++) {
    argv.emplace_back(words[i]);
  }
  g_strfreev(words);
  return !argv.empty();
}

int platform_spawn_async(const std::vector<std::string> &argv, const char *workdir,
                         std::string *err) {
  std::vector<std::string> args;
  int ret = prepare_argv(argv, args, err);
  if (ret != 0) {
    return ret;
  }
  // cargv points into args, so args has to stay alive and unchanged until the spawn call returns.
  // args[0] is already resolved, which is why no flag for a PATH search is passed.
  auto cargv = c_argv(args);
  GError *gerr = nullptr;
  platform_debug("spawn (async): %s", args[0].c_str());
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks: no zombie is left behind.
  if (!g_spawn_async(workdir, cargv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &gerr)) {
    GErrorPtr guard(gerr);
    set_err(err, gerr != nullptr ? gerr->message : "spawn failed");
    return E_EXTERNAL;
  }
  return 0;
}

int platform_spawn_sync(const std::vector<std::string> &argv, const char *workdir, PlatformRun &run,
                        std::string *err) {
  // Starting from a fresh PlatformRun means that a run that never started shows empty output and
  // status -1, not the results of a previous one.
  run = PlatformRun();
  std::vector<std::string> args;
  int ret = prepare_argv(argv, args, err);
  if (ret != 0) {
    return ret;
  }
  auto cargv = c_argv(args);
  char *out = nullptr;
  char *errout = nullptr;
  int wait_status = 0;
  GError *gerr = nullptr;
  platform_debug("spawn (sync): %s", args[0].c_str());
  gboolean ok = g_spawn_sync(workdir, cargv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr,
                             nullptr, &out, &errout, &wait_status, &gerr);
  // The buffers get their owners before ok is tested, so they are freed on the failure path as
  // well.
  GCharPtr out_guard(out), err_guard(errout);
  if (!ok) {
    GErrorPtr guard(gerr);
    set_err(err, gerr != nullptr ? gerr->message : "spawn failed");
    return E_EXTERNAL;
  }
  run.out = out != nullptr ? out : "";
  run.err = errout != nullptr ? errout : "";
  // wait_status is the raw value from the system, not the exit code. A program that exits with 3
  // gives 3; one killed by signal 9 gives 128 + 9 = 137, as shells report it.
  if (WIFEXITED(wait_status)) {
    run.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    run.status = 128 + WTERMSIG(wait_status);
  }
  return 0;
}

bool platform_address_ok(const char *address) {
  if (address == nullptr) {
    return false;
  }
  for (const char *p = address; *p; p++) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed, and would be
    // refused as if it were a control character.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c == 0x7f) {
      return false;
    }
  }
  GError *gerr = nullptr;
  GUri *uri = g_uri_parse(address, G_URI_FLAGS_NONE, &gerr);
  if (uri == nullptr) {
    GErrorPtr guard(gerr);
    return false;
  }
  const char *scheme = g_uri_get_scheme(uri);
  const char *host = g_uri_get_host(uri);
  bool ok = scheme != nullptr &&
            (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
            host != nullptr && *host != '\0';
  // scheme and host belong to uri, so ok has to be worked out before this release.
  g_uri_unref(uri);
  return ok;
}

int platform_open_address(const char *address, std::string *err) {
  if (!platform_address_ok(address)) {
    set_err(err, std::string("not a web address: ") + (address != nullptr ? address : "(none)"));
    return E_INVARG;
  }
  GError *gerr = nullptr;
  platform_debug("open address: %s", address);
  if (!g_app_info_launch_default_for_uri(address, nullptr, &gerr)) {
    GErrorPtr guard(gerr);
    set_err(err, gerr != nullptr ? gerr->message : "no browser");
    return E_EXTERNAL;
  }
  return 0;
}

int platform_open_path(const char *path, std::string *err) {
  if (path == nullptr || *path == '\0' || !g_file_test(path, G_FILE_TEST_EXISTS)) {
    set_err(err, std::string("no such file: ") + (path != nullptr ? path : "(none)"));
    return E_FOPEN;
  }
  // GIO launches by URI. Going through GFile makes a relative path absolute and escapes characters
  // that have a meaning in a URI.
  GFile *file = g_file_new_for_path(path);
  GCharPtr uri(g_file_get_uri(file));
  g_object_unref(file);
  GError *gerr = nullptr;
  platform_debug("open file: %s", uri.get());
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &gerr)) {
    GErrorPtr guard(gerr);
    set_err(err, gerr != nullptr ? gerr->message : "no application");
    return E_EXTERNAL;
  }
  return 0;
}

bool platform_pdf_dest_ok(const char *dest) {
  if (dest == nullptr) {
    return false;
  }
  size_t n = strlen(dest);
  if (n == 0 || n > 255) {
    return false;
  }
  // With this character set a destination can be put into an option or after a '#' without any
  // escaping. g_ascii_isalnum ignores the locale, so accented letters are refused everywhere.
  for (size_t i = 0; i < n; i++) {
    char c = dest[i];
    if (!g_ascii_isalnum(c) && c != '_' && c != '.' && c != ':' && c != '-') {
      return false;
    }
  }
  return true;
}

std::string platform_default_program_for_type(const char *content_type) {
  GAppInfo *info = g_app_info_get_default_for_type(content_type, FALSE);
  if (info == nullptr) {
    return std::string();
  }
  // The desktop entry may name a bare program or a path, so the result goes through
  // resolve_program. exe belongs to info and must be used before info is released.
  const char *exe = g_app_info_get_executable(info);
  std::string ret = exe != nullptr ? resolve_program(exe) : std::string();
  g_object_unref(info);
  return ret;
}

std::vector<std::string> platform_pdf_dest_command(const std::string &viewer,
                                                   const std::string &pdf, const char *dest) {
  if (viewer.empty() || pdf.empty() || !platform_pdf_dest_ok(dest)) {
    return {};
  }
  // Viewers are recognised by the exact last part of the path: "/usr/bin/evince" matches, any
  // other file name does not and ends in the empty command.
  GCharPtr base(g_path_get_basename(viewer.c_str()));
  if (strcmp(base.get(), "evince") == 0) {
    return {viewer, std::string("--named-dest=") + dest, pdf};
  }
  if (strcmp(base.get(), "okular") == 0) {
    // As a URI, so that a '#' in the file's own name cannot be read as the destination.
    GCharPtr uri(g_filename_to_uri(pdf.c_str(), nullptr, nullptr));
    if (uri == nullptr) {
      return {};
    }
    return {viewer, std::string(uri.get()) + "#" + dest};
  }
  return {};
}

int platform_open_pdf(const char *pdf, const char *dest, std::string *err) {
  if (pdf == nullptr || !g_file_test(pdf, G_FILE_TEST_IS_REGULAR)) {
    set_err(err, std::string("no such file: ") + (pdf != nullptr ? pdf : "(none)"));
    return E_FOPEN;
  }
  // An absolute name never begins with '-', so a viewer cannot take it for an option.
  GCharPtr abs(g_canonicalize_filename(pdf, nullptr));
  // A refused destination, a viewer without a known command form and a failed start all fall
  // through to the plain open at the end; only a successful start returns early.
  if (dest != nullptr && *dest != '\0') {
    if (!platform_pdf_dest_ok(dest)) {
      fprintf(stderr, "PDF destination refused: '%s'\n", dest);
    } else {
      std::string viewer = platform_default_program_for_type("application/pdf");
      auto cmd = platform_pdf_dest_command(viewer, abs.get(), dest);
      if (!cmd.empty() && platform_spawn_async(cmd, nullptr, err) == 0) {
        return 0;
      }
      platform_debug("PDF viewer '%s' takes no destination: opening at the first page",
                     viewer.c_str());
    }
  }
  return platform_open_path(abs.get(), err);
}

void platform_debug_init(bool on) {
  debug_on = on;
  // The old handlers go first in both modes, so switching debug on or off leaves just the set for
  // the new mode.
  remove_log_handlers();
  if (!on) {
    // The toolkit's chatter is not for users: critical, warning and debug
    // messages of the toolkit domains are dropped (the program's own
    // messages keep GLib's default handling).
    auto quiet =
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_DEBUG);
    for (const char *domain : log_domains) {
      log_handler_ids.emplace_back(domain,
                                   g_log_set_handler(domain, quiet, discard_log_handler, nullptr));
    }
    return;
  }
  // GLib gives a message marked fatal or recursive only to a handler registered with those flags.
  // G_LOG_LEVEL_ERROR is not in the set and keeps its default handling.
  auto levels = static_cast<GLogLevelFlags>(
      G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO |
      G_LOG_LEVEL_DEBUG | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  for (const char *domain : log_domains) {
    log_handler_ids.emplace_back(domain,
                                 g_log_set_handler(domain, levels, debug_log_handler, nullptr));
  }
  // The NULL domain catches messages logged without a domain, which none of the named entries
  // would match.
  log_handler_ids.emplace_back(nullptr,
                               g_log_set_handler(nullptr, levels, debug_log_handler, nullptr));
}

bool platform_debug_on(void) {
  return debug_on;
}

// The newline is added here, so fmt should not end in one. Callers' arguments are evaluated even
// when debug is off.
void platform_debug(const char *fmt, ...) {
  if (!debug_on) {
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
}

int platform_rename_dir(const char *oldpath, const char *newpath) {
  if (oldpath == nullptr || newpath == nullptr) {
    return E_INVARG;
  }
  auto trim = [](const char *s) {
    std::string r(s);
    // Stopping at one character keeps the root: "/tmp/a//" becomes "/tmp/a", while "/" and "//"
    // both end as "/".
    while (r.size() > 1 && r.back() == '/') {
      r.pop_back();
    }
    return r;
  };
  return vemzo_rename(trim(oldpath).c_str(), trim(newpath).c_str());
}

std::string platform_locale_language(const char *locale_name) {
  if (locale_name == nullptr || strcmp(locale_name, "C") == 0 ||
      strcmp(locale_name, "POSIX") == 0) {
    return std::string();
  }
  std::string ret;
  // "de_DE.UTF-8" gives "de" and "English_United States.1252" gives "English". A '@' ends the
  // language part too, and a name with no separator is cut after 30 characters.
  for (const char *p = locale_name; *p && ret.size() < 30; p++) {
    if (*p == ' ' || *p == '-' || *p == '_' || *p == '.' || *p == '@') {
      break;
    }
    ret.push_back(*p);
  }
  return ret;
}
