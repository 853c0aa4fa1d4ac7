// The preferences dialog: one page per group of the settings table, a
// widget per setting, applied to the settings and written to the user's
// configuration file.
#pragma once

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
struct ConfigVar;

// Opens the preferences dialog at page (a PrefsTab; a page the program does
// not show opens the first one) over parent, or presents the open one, and
// returns it. The script editor shows the pages Programs, Editor, Network
// and MPI; the GUI program every page. OK applies and closes, Apply applies,
// Cancel closes without a change.
GtkWidget *preferences_dialog(int page, GtkWidget *parent);

// The pages the program shows, in order (PrefsTab values), ended by 0.
const int *preferences_pages(void);

// Applies the dialog's widgets to the settings and writes the user's
// configuration file. A value the settings refuse is named in an error box
// and nothing is written. Returns 0 or an error code.
int apply_prefs_changes(GtkWidget *dialog);

// The console's own preferences (its completion, auto-brackets and highlighting style) over
// the console's window (the main window when the console is embedded in it), or the open one
// presented. Opening either preferences dialog closes the other. Returns the dialog.
GtkWidget *console_prefs_dialog(GtkWidget *console);

// The same dialogs for callers that wait: each opens its dialog (or presents the open one and
// returns 0 at once) and returns once it has closed: 1 when it was cancelled (Cancel or its
// window closed), else 0.
int run_preferences_dialog(int page, GtkWidget *parent);
int run_console_prefs_dialog(GtkWidget *console);

// Handler of the path choosers of the Browse buttons: the entry of the row whose storage is
// the given one takes the path; nothing happens while that row has no widget.
void set_path_callback(char *storage, const char *path);

// What one row's widget holds when the user applies the dialog.
enum PrefInputKind {
  PREF_CHECK,        // "1" or "0"
  PREF_NUMBER,       // a spin button's integer
  PREF_TEXT,         // an entry's or font button's text, trimmed here
  PREF_CHOICE_INDEX, // the index of the chosen item of an integer list
  PREF_CHOICE_TEXT,  // the text of the chosen item of a text or number list
};
struct PrefInput {
  ConfigVar *row;
  PrefInputKind kind;
  std::string text;
};

// Stores the inputs as Apply does: a value that differs from the stored one replaces it; an
// empty text keeps the stored one, except for the MPI hosts file and the proxy, which become
// empty; a row fixed by the system-wide file keeps its value unless it is a list (changed for
// this run only); "Use HTTP proxy" goes off when no proxy address is left. A text longer than
// its setting holds refuses the whole apply (nothing is changed) with *msg naming the setting.
// *level: 0 nothing changed, 1 changed, 2 a change that needs a restart. Returns 0, E_TOOLONG
// or E_DATA (a value the setting refuses; *msg names it).
int store_pref_inputs(const std::vector<PrefInput> &inputs, int *level, std::string *msg);

// Whether a change level asks for the restart notice.
bool pref_inputs_need_restart(int level);
