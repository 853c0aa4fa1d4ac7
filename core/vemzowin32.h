// Operating-system services of the GUI program: starting programs, the clipboard, opening files,
// addresses and PDF documents, debug output, the default font and locale (on the platform layer).
#pragma once

#include <vemzo/print.h>

// Starts a program without waiting. The program text is split into words as a shell would
// (no shell runs); opts (split the same way) and arg (one word, kept whole) follow it. With
// bit 1 in flags a failure is shown with gui_errmsg. Returns 0 or the core library's error
// code (40 when the program cannot be found).
int real_create_child_process(const char *prog, const char *arg, const char *opts, int flags);
// real_create_child_process with no options and failures shown.
int win32_run_async(const char *prog, const char *arg);
// Starts GNU R interactively (the Rcommand setting, else R found on PATH in a terminal).
int win32_start_R_async(void);
// Finds R on PATH and stores the interactive command in Rcommand; 0 or 40.
int get_Rgui_path(void);

// Plain text to the clipboard. An empty text shows "Copy buffer was empty" and gives 0; a
// failure shows "Cannot open the clipboard" and gives 1.
int buf_to_clipboard(const char *buf);
// Takes the text out of a growing-text PrintBuffer (which stays the caller's, left empty) and
// puts it on the clipboard: the RTF formats (VEMZO_FORMAT_RTF, VEMZO_FORMAT_RTF_TXT) as
// "text/rtf", any other format as UTF-8 text. Results as for buf_to_clipboard.
int prn_to_clipboard(PrintBuffer *prn, int fmt);
// Puts a plot on the clipboard as PNG and SVG images, from files written for the plot (either
// may be NULL, not both). The Windows build copies an enhanced metafile here. 0 or 1.
int plot_to_clipboard(const char *pngname, const char *svgname);

// Opens a file or an http/https address with the desktop's default handler; 0, or 1 (with a
// line on standard error) when refused or nothing handles it.
int win32_open_arg(const char *arg, const char *ext);
// Opens an http or https address in the browser; anything else is refused. 0 or 1.
int browser_open(const char *url);
// Opens a file with its default application; 0 or 1.
int win32_open_file(const char *fname);
// Opens a PDF document at a named destination when the viewer takes one on its command line
// (evince, okular), else at its first page. A destination outside [A-Za-z0-9_.:-] is
// refused (first page). 0 or 1.
int win32_open_pdf(const char *fname, const char *dest);
// A stand-in for the desktop's handlers, for tests: while set, browser_open, win32_open_file
// and win32_open_pdf check their argument as usual and then hand it to the hook (kind "url",
// "file" or "pdf"; dest NULL but for "pdf") instead of starting anything, returning its
// result. NULL puts the desktop back.
using DesktopOpenHook = int (*)(const char *kind, const char *arg, const char *dest);
void set_desktop_open_hook(DesktopOpenHook hook);

// Full path of the program that opens files of the given extension (".pdf"), newly allocated
// with g_malloc, or NULL.
char *get_exe_for_type(const char *ext);

// With debug, sends GLib, GTK, GDK, Pango and GtkSourceView messages and the program's own
// diagnostics to standard error ("domain : message"). Call before the core library starts.
void vemzo_win32_debug_init(int debug);
// Reads the configuration (read_win32_config). Returns its result.
int vemzo_win32_init(int debug, int ignore);
// Nothing to allocate on Linux: diagnostics already go to standard error.
void redirect_io_to_console(void);
// Writes the desktop's interface font ("Name Size") into a buffer of 64 bytes.
void get_default_windows_app_font(char *fontspec);
// Keeps a copy of the locale name returned by setlocale at start-up (NULL clears it).
void record_win32_locale(const char *s);
// The recorded locale name, or NULL.
const char *get_recorded_locale(void);
// The core library's language code for the recorded locale's language ("de_DE.UTF-8" gives
// the code of German); 0 when no locale was recorded, for "C" and "POSIX", and for a language
// the library does not know.
int win32_lang_id_from_locale(void);
// Renames a folder (a trailing separator is dropped first); the core library's error code.
int win32_rename_dir(const char *oldpath, const char *newpath);
