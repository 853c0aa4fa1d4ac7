// The GUI program's settings: the table of every preference (rc_vars), the system-wide and user
// configuration files, handing the values to libvemzo, the --dump file and single-setting
// accessors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vemzo/corepaths.h>

typedef struct _GtkWidget GtkWidget;

// Kind and behaviour bits of a settings row.
enum ConfigVarFlags : uint32_t {
  CFG_STRING = 0x1,        // string shown in an entry (the kind of any row that is not a number)
  CFG_BOOL = 0x2,          // int, 0 or 1; check box
  CFG_INT = 0x4,           // int; with CFG_LIST the index of the chosen item
  CFG_DOUBLE = 0x8,        // double
  CFG_LIST = 0x10,         // chosen from a fixed list
  CFG_HIDDEN = 0x40,       // no widget in the preferences dialog
  CFG_FIXED = 0x80,        // run time: the system-wide file gave the value, nothing may change it
  CFG_MACHINE = 0x100,     // a program or directory path, looked up on PATH when no file gave it
  CFG_BROWSE = 0x200,      // the entry has a "Browse..." button
  CFG_RESTART = 0x400,     // takes effect after a restart
  CFG_SET_FROM_RC = 0x800, // run time: the user file gave the value
  CFG_SKIP_EMPTY = 0x1000, // not written while empty
  CFG_SPIN = 0x2000,       // integer in a spin button
  CFG_FONT = 0x4000,       // font chosen with a font button
};

// Pages of the preferences dialog.
enum PrefsTab : int16_t {
  TAB_NONE = 0,
  TAB_GENERAL = 1,
  TAB_PLOTS = 2,
  TAB_PROGRAMS = 3,
  TAB_EDITOR = 4,
  TAB_NETWORK = 5,
  TAB_HCCME = 6,
  TAB_MPI = 7,
};

// One row of the settings table. `value` points at an int (bool, int), a double, or a char
// buffer of `length` bytes (string). For the bool row `useproxy`, length 1 marks that its check
// box governs the previous row.
struct ConfigVar {
  const char *key;
  const char *description;
  void *value;
  uint32_t flags;
  int32_t length;
  int16_t tab;
  GtkWidget *widget;
};

// The settings table, 66 rows in file order, ended by a row whose key is NULL.
extern ConfigVar rc_vars[];

// Directory and program paths, handed whole to the core library (the record is the library's).
extern CorePaths paths;

// Setting variables other modules read and write directly (the table points at them).
extern int usecwd;
extern int keep_folder;
extern int swallow_pref; // the `swallow_console` setting
extern int swallow;      // the console is embedded in the main window (read at start-up)
extern double graph_scale;
extern char langpref[32];
extern char themepref[16];
extern char Rcommand[260];
extern char latex[260];
extern char calculator[260];
extern char Fixed_font[512];
extern char App_font[512];
extern char default_fixedfont[64]; // the built-in monospaced font, for "Reset to default"
// Editor settings (text views and completion).
extern int tabwidth;
extern int smarttab;
extern int script_line_numbers;
extern int script_auto_bracket;
extern int tolmo_completion;
extern int console_completion;
// Main-window geometry, kept by the main window's configure-event handler (-1 = unknown).
extern int mainwin_width;
extern int mainwin_height;
extern int main_x;
extern int main_y;
// Option N (0x2000) selects the English help files when the paths are updated.
extern int update_paths_opt;

// Bits for write_rc: do not hand the paths to the core library afterwards.
constexpr int RC_NO_PATHS_UPDATE = 0x2000;

// Reads the configuration at start-up: locale font defaults, the system-wide file (its values
// become fixed), the user's file unless skip_user_file, program paths from PATH for rows no
// file gave, then hands the values to the core library. Malformed lines are reported on
// standard error and skipped. Returns 0 or the core library's error code.
int read_win32_config(int debug, int skip_user_file);

// Hands the robust-covariance settings (the HC variants by kind of data and the normal
// p-values) to the core library, as reading the configuration does, so that the preferences
// dialog's choices take effect at once. A variant the library refuses is reported.
void push_hccme_config_to_lib(void);

// Sets one setting from a key and value as the user file does: a fixed row keeps its value, an
// unknown key is ignored. Returns 0 when stored, 1 when the key is unknown or the row is fixed,
// 2 when the value is refused (over-long or not valid UTF-8; reported on standard error).
int find_and_set_rc_var(const char *key, const char *value);

// Sets a row fixed by the system-wide file for this run only (a list choice the preferences
// may change); the same returns as find_and_set_rc_var.
int rc_var_set_for_run(ConfigVar *row, const char *value);

// Hands the settings the preferences change at once to the core library: shell commands, plot
// collection, the MPI variant, the robust-covariance choices and the proxy.
void push_prefs_to_lib(void);

// Writes the user's configuration file atomically (temporary file in the same folder, then
// rename), keeping the recent-file lines. With RC_NO_PATHS_UPDATE in flags the paths are not
// handed to the core library afterwards. Returns 0, or 11 after a file-error box.
int write_rc(int flags);

// Writes "config-dump.txt" in the working directory (a proxy's user and password masked) and
// says where on standard output. Returns 0 or 11.
int dump_rc(void);

// Full path of the user's configuration file (empty when there is no configuration folder).
const char *get_rcfile(void);
// Path of the system-wide file: $VEMZO_SYSTEM_RC when set (empty: none), else
// /etc/vemzo/vemzo.rc.
std::string get_system_rcfile(void);

// Restores every setting to its built-in default and clears the run-time flags (CFG_FIXED,
// CFG_SET_FROM_RC) and the kept recent-file lines: for a second reading and for tests.
void rc_vars_reset(void);

// The table row for a key, or NULL.
ConfigVar *rc_var_lookup(const char *key);
// The row's value as the file writes it ("true"/"false", the number in the C locale, the text).
std::string rc_var_value_string(const ConfigVar &row);

// The recent-file lines of the configuration file (section name, slot, blank, path) as the
// recent-file lists (core/filelists.h) now hold them; setting them fills those lists.
const std::vector<std::string> &rc_recent_lines(void);
void rc_set_recent_lines(const std::vector<std::string> &lines);

// Program status of X-13ARIMA and TRAMO (found at their configured paths).
void set_x12a_status(void);
void set_tramo_status(void);
int get_x12a_ok(void);
int get_tramo_ok(void);

// Selects the English help files (for --english): option N in update_paths_opt, then the
// paths are handed to the core library again.
void force_english_help(void);

// After a command changed the core library's path of "tramo" or "x12a": copies it into the
// settings, rewrites the user file (without handing the paths back) and says that the change
// takes effect at the next start. Any other name is reported on standard error.
void sync_path_from_lib(const char *name);

// Applies the lcnumeric setting for the language of langpref (the number format of displayed
// numbers); start-up calls it again once GTK has set the locale from the environment.
void apply_lcnumeric(void);

// The working-directory hook registered with the core library: makes path the working folder
// and shows it in the main window's label. The workdir setting itself is not changed.
// Returns 0 or the core library's error code (shown with gui_errmsg).
int gui_set_working_dir(const char *path);

// Name of the default robust covariance variant for a command code.
const char *get_default_hc_string(int ci);

// Steps through the graph scales 0.8 ... 2.0; NaN when x is not one of them or at either end.
double next_graph_scale(double x, int dir);
constexpr double min_graph_scale = 0.8;

// Single-setting accessors.
int using_hc_by_default(void);
int get_manpref(void);
const char *get_datapage(void);
void set_datapage(const char *name);
const char *get_scriptpage(void);
void set_scriptpage(const char *name);
const char *get_author_mail(void);
void set_author_mail(const char *text); // NULL or 32 characters or more empties it
const char *get_sourceview_style(void);
int autoicon_on(void);
int dark_theme_active(void);
const char *blue_for_text(void);
int get_icon_sizing(void);
int use_tabbed_editor(void);
int use_tabbed_model_viewer(void);
int session_prompt_on(void);
void set_session_prompt(int on);
int get_keep_folder(void);
int get_script_output_policy(void);
// Stores the policy (a value outside 0 to 3 as 1) and hands policy and window (a ViewerWindow
// or NULL) to set_reuseable_output_window.
void set_script_output_policy(int policy, void *window);
void get_model_table_prefs(int *colheads, int *tstats, int *pvalues, int *asterisks, int *digits,
                           char *format);
void set_model_table_prefs(int colheads, int tstats, int pvalues, int asterisks, int digits,
                           char format);
const char *get_app_fontname(void);
// The proxy setting as the dump shows it: a "user:pass@" part becomes "****@".
std::string mask_proxy_credentials(const char *proxy);
