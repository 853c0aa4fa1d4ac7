// The GUI program's operating-system services (the names a Windows build gives its Win32
// layer), on the platform layer: child processes, clipboard, default handlers, PDF viewers.
#include "core/vemzowin32.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gi18n.h>
#include <gio/gio.h>

#include <vemzo/errors.h>
#include <vemzo/foreign.h>
#include <vemzo/lang.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>

#include "core/dialogs.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/platform_gui.h"

namespace {

// Starts child programs, fills the clipboard and opens files, addresses and PDF documents by
// passing each request to the platform layer and turning its error code into a message box, a line
// on standard error or a plain result. Program text becomes an argument vector, to which options
// and one last argument are added before the spawn; starting R builds on the same path. Opening
// goes to the desktop or, while one is set, to a hook. The locale recorded at start-up lives in
// two variables, so that a cleared record differs from an empty name.
std::string recorded_locale;
bool have_recorded_locale = false;

// The words of a program setting: one word when the whole text names a program (a path may
// hold blanks), else the text split as a shell would (no shell runs).
bool program_words(const char *prog, std::vector<std::string> &argv, std::string *err) {
  argv.clear();
  if (prog == nullptr || *prog == '\0') {
    *err = "no program given";
    return false;
  }
  // The whole text is tried as one program first, so a path with a blank in it stays one word.
  // "xterm -e R" names no program as a whole and falls through to the splitter, which gives three
  // words. A leading quote skips the lookup, because the quote marks are not part of the name.
  if (prog[0] != '"' && !platform_find_program(prog).empty()) {
    argv.emplace_back(prog);
    return true;
  }
  return platform_split_command(prog, argv, err);
}

// Common end of the clipboard functions. E_DATA gives a notice but the result 0, so callers do not
// treat an empty buffer as a failure.
int clipboard_result(int err) {
  if (err == E_DATA) {
    errbox(_("Copy buffer was empty"));
    return 0;
  }
  if (err) {
    errbox(_("Cannot open the clipboard"));
    return 1;
  }
  return 0;
}

// Text for the clipboard as UTF-8: converted from the locale's encoding when it is not.
std::string clipboard_utf8(const char *buf) {
  if (g_utf8_validate(buf, -1, nullptr)) {
    return buf;
  }
  char *conv = g_locale_to_utf8(buf, -1, nullptr, nullptr, nullptr);
  if (conv == nullptr) {
    // Last resort for bytes the locale's encoding cannot explain: GLib puts replacement characters
    // in their place. The result is not null, which the std::string below depends on.
    conv = g_utf8_make_valid(buf, -1);
  }
  std::string ret = conv;
  g_free(conv);
  return ret;
}

} // namespace

// Builds the vector in the order program, options, argument: "xterm -e R" with the options "-a -b"
// and one argument gives six words. The first step that fails sets err, the later ones are
// skipped, and msg keeps the reason.
int real_create_child_process(const char *prog, const char *arg, const char *opts, int flags) {
  std::vector<std::string> argv;
  std::string msg;
  int err = 0;
  if (!program_words(prog, argv, &msg)) {
    err = E_INVARG;
  } else {
    if (opts != nullptr && *opts != '\0') {
      std::vector<std::string> words;
      if (!platform_split_command(opts, words, &msg)) {
        err = E_INVARG;
      }
      argv.insert(argv.end(), words.begin(), words.end());
    }
    if (!err && arg != nullptr) {
      argv.emplace_back(arg);
    }
    if (!err) {
      err = platform_spawn_async(argv, nullptr, &msg);
    }
  }
  if (err) {
    platform_debug("real_create_child_process: '%s': %s", prog != nullptr ? prog : "", msg.c_str());
    // Without this bit a failure leaves just the debug line and the return code, which lets
    // win32_start_R_async try quietly and then fall back.
    if (flags & 1) {
      vemzo_errmsg_set(msg.c_str());
      gui_errmsg(err);
    }
  }
  return err;
}

int win32_run_async(const char *prog, const char *arg) {
  return real_create_child_process(prog, arg, nullptr, 1);
}

int get_Rgui_path(void) {
  std::string r = platform_find_program("R");
  std::string term = platform_find_first_program({"x-terminal-emulator", "xterm"});
  if (r.empty() || term.empty()) {
    return E_NOPROG;
  }
  std::string cmd = term + " -e " + r;
  // The comparison is >= because the terminating zero needs a byte too. A command cut short would
  // be a different command, so Rcommand is left as it was.
  if (cmd.size() >= sizeof Rcommand) {
    return E_TOOLONG;
  }
  g_strlcpy(Rcommand, cmd.c_str(), sizeof Rcommand);
  return 0;
}

int win32_start_R_async(void) {
  const char *opts = "--no-init-file --no-restore-data";
  // R reads the start-up file that hands it the data as its site profile
  // (the user's own profile is skipped by --no-init-file); only the child
  // sees the variable.
  const char *profile = vemzo_R_profile_path();
  bool have_profile = g_file_test(profile, G_FILE_TEST_EXISTS);
  // A copy is needed, since g_setenv may invalidate the string that g_getenv returned.
  char *old_profile = g_strdup(g_getenv("R_PROFILE"));
  if (have_profile) {
    g_setenv("R_PROFILE", profile, TRUE);
  }
  // The first attempt shows no box, because a failure here still has the search on PATH to fall
  // back on.
  int err = real_create_child_process(Rcommand, nullptr, opts, 0);
  if (err) {
    // A successful search overwrites Rcommand, so the retry below and later starts use the command
    // just found.
    if (get_Rgui_path() != 0) {
      err = E_NOPROG;
      vemzo_errmsg_set(_("R: program missing (install R or set the \"Command to launch GNU R\")"));
      gui_errmsg(err);
    } else {
      err = real_create_child_process(Rcommand, nullptr, opts, 1);
    }
  }
  // Put back after both attempts, since the retry needs the variable as well. A variable that was
  // unset before is removed again rather than left empty.
  if (have_profile) {
    if (old_profile != nullptr) {
      g_setenv("R_PROFILE", old_profile, TRUE);
    } else {
      g_unsetenv("R_PROFILE");
    }
  }
  g_free(old_profile);
  return err;
}

int buf_to_clipboard(const char *buf) {
  if (buf == nullptr || *buf == '\0') {
    return clipboard_result(E_DATA);
  }
  return clipboard_result(platform_clipboard_set_text(clipboard_utf8(buf).c_str()));
}

int prn_to_clipboard(PrintBuffer *prn, int fmt) {
  // Stealing makes the text ours, so both the empty exit and the normal end must free it.
  char *text = prn != nullptr ? vemzo_print_steal_buffer(prn) : nullptr;
  if (text == nullptr || *text == '\0') {
    g_free(text);
    return clipboard_result(E_DATA);
  }
  int err;
  // RTF text is passed on byte for byte; the conversion to UTF-8 is for plain text.
  if (fmt == VEMZO_FORMAT_RTF || fmt == VEMZO_FORMAT_RTF_TXT) {
    err = platform_clipboard_set_rtf(text);
  } else {
    err = platform_clipboard_set_text(clipboard_utf8(text).c_str());
  }
  g_free(text);
  return clipboard_result(err);
}

int plot_to_clipboard(const char *pngname, const char *svgname) {
  int err = platform_clipboard_set_images(pngname, svgname);
  if (err == E_FOPEN) {
    errbox("Couldn't get handle to graphic metafile");
    return 1;
  }
  if (err) {
    errbox("Failed to put data on clipboard");
    return 1;
  }
  return 0;
}

int win32_open_arg(const char *arg, const char *ext) {
  (void)ext; // the desktop picks the handler from the file itself
  if (arg == nullptr || *arg == '\0') {
    return 1;
  }
  std::string msg;
  // The marks count wherever they stand in the text, not just after a leading scheme.
  int err = strstr(arg, "://") != nullptr ? platform_open_address(arg, &msg)
                                          : platform_open_path(arg, &msg);
  if (err) {
    fprintf(stderr, "win32_open_arg: %s\n", msg.c_str());
    return 1;
  }
  return 0;
}

namespace {
DesktopOpenHook desktop_open_hook = nullptr;
}

void set_desktop_open_hook(DesktopOpenHook hook) {
  desktop_open_hook = hook;
}

int browser_open(const char *url) {
  // Only web addresses: a local path or another scheme never reaches the desktop from here.
  if (url == nullptr || (g_ascii_strncasecmp(url, "http://", 7) != 0 &&
                         g_ascii_strncasecmp(url, "https://", 8) != 0)) {
    fprintf(stderr, "browser_open: not a web address: %s\n", url != nullptr ? url : "(none)");
    return 1;
  }
  if (desktop_open_hook != nullptr) {
    return desktop_open_hook("url", url, nullptr);
  }
  return win32_open_arg(url, ".htm");
}

int win32_open_file(const char *fname) {
  if (desktop_open_hook != nullptr && fname != nullptr && strstr(fname, "://") == nullptr) {
    // Existence is enough here: a folder passes as well, which the working-directory dialog relies
    // on when it opens its folder.
    if (!g_file_test(fname, G_FILE_TEST_EXISTS)) {
      fprintf(stderr, "win32_open_file: no such file: %s\n", fname);
      return 1;
    }
    return desktop_open_hook("file", fname, nullptr);
  }
  return win32_open_arg(fname, nullptr);
}

int win32_open_pdf(const char *fname, const char *dest) {
  std::string msg;
  if (desktop_open_hook != nullptr) {
    // Stricter than win32_open_file: a folder is refused, since the viewer needs a document.
    if (fname == nullptr || !g_file_test(fname, G_FILE_TEST_IS_REGULAR)) {
      fprintf(stderr, "win32_open_pdf: no such file: %s\n", fname != nullptr ? fname : "(none)");
      return 1;
    }
    return desktop_open_hook("pdf", fname, dest);
  }
  if (platform_open_pdf(fname, dest, &msg) != 0) {
    fprintf(stderr, "win32_open_pdf: %s\n", msg.c_str());
    return 1;
  }
  return 0;
}

char *get_exe_for_type(const char *ext) {
  if (ext == nullptr || *ext == '\0') {
    return nullptr;
  }
  // The type is guessed from a made-up file name, as no content is given: both "pdf" and ".pdf"
  // become "x.pdf".
  std::string name = std::string("x") + (ext[0] == '.' ? "" : ".") + ext;
  char *type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  std::string exe = type != nullptr ? platform_default_program_for_type(type) : std::string();
  g_free(type);
  if (exe.empty()) {
    fprintf(stderr, "couldn't determine exe for type %s\n", ext);
    return nullptr;
  }
  return g_strdup(exe.c_str());
}

void vemzo_win32_debug_init(int debug) {
  platform_debug_init(debug != 0);
  if (debug) {
    const char *charset = nullptr;
    g_get_charset(&charset);
    // Prints "NULL" unless record_win32_locale has run before with a name.
    fprintf(stderr, "Locale = %s\n", have_recorded_locale ? recorded_locale.c_str() : "NULL");
    fprintf(stderr, "charset = %s\n", charset != nullptr ? charset : "NULL");
    fprintf(stderr, "pkgdir = '%s'\n", vemzo_home());
  }
}

int vemzo_win32_init(int debug, int ignore) {
  return read_win32_config(debug, ignore);
}

void redirect_io_to_console(void) {}

void get_default_windows_app_font(char *fontspec) {
  std::string font = platform_default_ui_font();
  // The caller's buffer must hold 64 bytes: up to 63 of text and the terminating zero.
  g_strlcpy(fontspec, font.c_str(), 64);
  vemzo_utf8_truncate(fontspec, 63);
}

void record_win32_locale(const char *s) {
  have_recorded_locale = s != nullptr;
  // A std::string must not be assigned a null pointer, hence the empty text; the flag above keeps
  // the difference.
  recorded_locale = s != nullptr ? s : "";
}

// The pointer leads into recorded_locale, so it holds until the next record_win32_locale.
const char *get_recorded_locale(void) {
  return have_recorded_locale ? recorded_locale.c_str() : nullptr;
}

int win32_lang_id_from_locale(void) {
  if (!have_recorded_locale) {
    return 0;
  }
  std::string lang = platform_locale_language(recorded_locale.c_str());
  return lang.empty() ? 0 : vemzo_lang_id_from_name(lang.c_str());
}

int win32_rename_dir(const char *oldpath, const char *newpath) {
  return platform_rename_dir(oldpath, newpath);
}
