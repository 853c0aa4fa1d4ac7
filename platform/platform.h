// Services a Windows build takes from Win32, given here on GLib/GIO/POSIX: program lookup,
// child processes started from argument vectors, opening files and web addresses, PDF viewers
// at a named destination, diagnostics on standard error. No GTK here (see platform_gui.h).
#pragma once

#include <string>
#include <vector>

// Full path of a program found on PATH (or the name itself when it is already a
// path to an executable file); empty when it cannot be found.
std::string platform_find_program(const char *name);

// The full path of the first of the names found on PATH; empty when none is.
std::string platform_find_first_program(const std::vector<std::string> &names);

// Splits a command text into words the way a shell would (quotes, backslashes) without
// running a shell. Returns false (and a message in *err, which may be NULL) for unbalanced
// quotes or an empty text.
bool platform_split_command(const char *cmd, std::vector<std::string> &argv, std::string *err);

// Starts argv[0] (looked up on PATH when it holds no '/') with the given arguments and does
// not wait; the child's output goes where ours does. workdir may be NULL. Returns 0,
// E_NOPROG (40) when the program cannot be found, E_EXTERNAL (20) when it cannot be started,
// E_INVARG for an empty vector; *err (may be NULL) gets a message.
int platform_spawn_async(const std::vector<std::string> &argv, const char *workdir,
                         std::string *err);

// What a finished child process wrote and how it ended.
struct PlatformRun {
  std::string out; // standard output
  std::string err; // standard error
  int status = -1; // exit status (128 + signal number when killed by a signal)
};

// Runs argv[0] (looked up on PATH) and waits, with its standard output and error piped
// into run; standard input is /dev/null. workdir may be NULL. Returns 0 when the program ran
// (whatever its exit status), E_NOPROG when it cannot be found, E_EXTERNAL when it cannot be
// started; *err (may be NULL) gets a message.
int platform_spawn_sync(const std::vector<std::string> &argv, const char *workdir, PlatformRun &run,
                        std::string *err);

// True for an address this program hands to a browser: "http://" or "https://" (any case)
// followed by a host, with no control characters or blanks.
bool platform_address_ok(const char *address);

// Opens an http(s) address with the desktop's default handler (GIO). Other schemes are
// refused with E_INVARG; a failing handler gives E_EXTERNAL. *err (may be NULL) gets why.
int platform_open_address(const char *address, std::string *err);

// Opens an existing file or folder with the desktop's default application (GIO). E_FOPEN when
// it does not exist, E_EXTERNAL when no handler opens it.
int platform_open_path(const char *path, std::string *err);

// True for a PDF named destination made only of ASCII letters, digits and "_.:-" (1 to 255
// characters): the only destinations handed to a viewer.
bool platform_pdf_dest_ok(const char *dest);

// The executable of the desktop's default application for a content type (e.g.
// "application/pdf"), as a full path; empty when there is none.
std::string platform_default_program_for_type(const char *content_type);

// The command that opens pdf (an absolute path) in viewer at dest: evince "--named-dest=DEST",
// okular "file:///...#DEST". Empty when the viewer takes no destination on its command line or
// dest is not safe (the caller then opens the document at its first page).
std::vector<std::string> platform_pdf_dest_command(const std::string &viewer,
                                                   const std::string &pdf, const char *dest);

// Opens a PDF at a named destination with the default PDF viewer when it takes one, else at
// its first page with the default handler. A destination that is not safe is not used (and
// reported on standard error). Returns 0 or the error code of the open.
int platform_open_pdf(const char *pdf, const char *dest, std::string *err);

// With on, GLib's (and GTK's, GDK's, Pango's, GtkSourceView's) critical, warning, message,
// info and debug messages go to standard error as "domain : message" (GTK's own warnings are
// dropped) and platform_debug writes; without, the critical, warning and debug messages of
// those toolkit domains are discarded (other domains keep GLib's default handling). A later
// call replaces the handlers of an earlier one.
void platform_debug_init(bool on);
bool platform_debug_on(void);
// printf-style diagnostic line on standard error, written only with debug on.
void platform_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Renames a folder; a trailing '/' of either name (other than "/" itself) is dropped first.
// 0 or E_FOPEN (message set).
int platform_rename_dir(const char *oldpath, const char *newpath);

// The language part of a locale name: the leading characters up to the first blank, '-',
// '_' or '.' (at most 30); empty for NULL, "C" and "POSIX".
std::string platform_locale_language(const char *locale_name);
