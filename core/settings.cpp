// The settings table rc_vars and the configuration files: the system-wide file (fixed values),
// the user's .vemzo2rc, program paths found on PATH, the values handed to libvemzo, the
// user file written back atomically, and the --dump file.
#include "core/settings.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <glib.h>
#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/corepaths.h>
#include <vemzo/errors.h>
#include <vemzo/lang.h>
#include <vemzo/libset.h>
#include <vemzo/mpi.h>
#include <vemzo/netio.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/plotcolor.h>
#include <vemzo/uservar.h>
#include <vemzo/version.h>

#include <vemzo/dataset.h>

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/filelists.h"
#include "core/vemzo.h"
#include "platform/platform.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

// ---- The variables the table points at ---------------------------------

CorePaths paths;

// The variables that rc_vars points at are read and written through a void pointer, so a
// variable's type has to match its row's kind: int for boolean and integer rows, double for
// CFG_DOUBLE, a char array for text. A mismatch would compile and then overwrite memory.
int usecwd;
int keep_folder;
int swallow_pref;
// Not a row itself: real_set_rc_var copies swallow_pref here, so a direct change of swallow_pref,
// such as through rc_var_set_for_run, leaves the state of the running program alone.
int swallow;
double graph_scale;
char langpref[32];
char themepref[16];
// A text buffer's size is repeated by hand as the length in its table row. Change both together,
// because store_value checks new text against the row's length and not against the array.
char Rcommand[260];
char latex[260];
char calculator[260];
char Fixed_font[512];
char App_font[512];
// Not a row and not written to the file: rc_vars_reset puts the plain monospaced font here, and
// apply_locale_font_defaults replaces it under a Chinese or Japanese locale.
char default_fixedfont[64];
int tabwidth;
int smarttab;
int script_line_numbers;
int script_auto_bracket;
int tolmo_completion;
int console_completion;
int mainwin_width;
int mainwin_height;
int main_x;
int main_y;
// Option bits passed with each path update. The English help bit is added with OR and stays until
// rc_vars_reset, so the update made in write_rc keeps the choice.
int update_paths_opt;

namespace {

int lcnumeric;
int shellok;
int autoicon;
int tabmodels;
int session_prompt;
int collect_plots;
int icon_sizing;
char graph_theme[24];
char mpi_pref[8];
char dbproxy[128];
int useproxy;
char DataPage[24];
char ScriptPage[24];
char sview_style[32];
int script_output_policy;
int HC_by_default;
int robust_z;
// Five bytes hold four characters and the terminator, just enough for "HC3a". HC_panel has nine
// because "Arellano" is eight characters long.
char HC_xsect[5];
char HC_tseri[5];
char HC_garch[5];
char HC_panel[9];
int manpref;
int modtab_colheads;
int modtab_tstats;
int modtab_pvalues;
int modtab_asterisks;
int modtab_digits;
int modtab_decimals;
char author_mail[32];
int tabedit;

// Empty until ensure_rcfile builds the path, and still empty afterwards when no configuration
// folder is known or the path does not fit. Readers then skip the user's file and write_rc reports
// a failure.
char rcfile[512];
// The result of the last look for the program. set_program_status compares it with the new result
// to notice a program that has gone.
int x12a_ok;
int tramo_ok;
// Set by read_win32_config; it switches on the messages about unknown settings and about values
// taken from PATH.
int config_debug;

// The kept recent-file lines and the section names that start them.
std::vector<std::string> recent_lines;
// The position of a name here is also its slot in the counts array of keep_recent_line. A new
// section needs the loop bound in recent_section_of and the size of counts changed as well.
const char *const recent_sections[] = {"recent_data_files", "recent_session_files",
                                       "recent_script_files", "recent_vpk_files",
                                       "recent_working_dirs"};
// The limit holds for each section separately, not for the lists together.
constexpr int RECENT_MAX = 6;

} // namespace

// the plot colour chooser keeps its changed colours here
char Gp_extra_colors[24];

// One-letter names keep the flag column of the table narrow. They are undefined right after it,
// since macros this short would otherwise replace the same letters in any code below.
#define B CFG_BOOL
#define I CFG_INT
#define D CFG_DOUBLE
#define S CFG_STRING
#define L CFG_LIST
#define H CFG_HIDDEN
#define M CFG_MACHINE
#define W CFG_BROWSE
#define R CFG_RESTART
#define E CFG_SKIP_EMPTY
#define P CFG_SPIN
#define F CFG_FONT

// Rows without a boolean, integer or double flag hold text, and only for these does the length
// count: it is the buffer size with the terminator. The flags are not constant, because reading a
// file adds CFG_FIXED or CFG_SET_FROM_RC. Row order is the order of the written file, and the null
// key at the end stops every loop over the table.
ConfigVar rc_vars[] = {
    {"vemzodir", "Main vemzo directory", paths.vemzodir, M | W, 512, TAB_GENERAL, nullptr},
    {"workdir", "User's vemzo directory", paths.workdir, H, 512, TAB_GENERAL, nullptr},
    {"lcnumeric", "Use locale setting for decimal point", &lcnumeric, B, 0, TAB_GENERAL, nullptr},
    {"themepref", "Theme preference", themepref, L | R, 16, TAB_GENERAL, nullptr},
    {"shellok", "Allow shell commands", &shellok, B, 0, TAB_GENERAL, nullptr},
    {"autoicon", "Show icon view automatically", &autoicon, B, 0, TAB_GENERAL, nullptr},
    {"tabmodels", "Model viewer uses tabs", &tabmodels, B, 0, TAB_GENERAL, nullptr},
    {"session_prompt", "Prompt to save session", &session_prompt, B, 0, TAB_GENERAL, nullptr},
    {"collect_plots", "Enable collecting plots", &collect_plots, B, 0, TAB_PLOTS, nullptr},
    {"swallow_console", "Main window includes console", &swallow_pref, B | R, 0, TAB_GENERAL,
     nullptr},
    {"icon_sizing", "Toolbar icon size", &icon_sizing, I | L | R, 0, TAB_GENERAL, nullptr},
    {"usecwd", "Set working directory from shell", &usecwd, B | H | R, 0, TAB_NONE, nullptr},
    {"keepfolder", "File selector remembers folder", &keep_folder, B | H, 0, TAB_NONE, nullptr},
    {"langpref", "Language preference", langpref, L | R, 32, TAB_GENERAL, nullptr},
    {"graph_scale", "Default graph scale", &graph_scale, D | L, 0, TAB_PLOTS, nullptr},
    {"graph_theme", "Graph theme", graph_theme, L, 24, TAB_PLOTS, nullptr},
    {"Rcommand", "Command to launch GNU R", Rcommand, M | W, 260, TAB_PROGRAMS, nullptr},
    {"Rbin", "Path to R.exe", paths.rbinpath, M | W, 260, TAB_PROGRAMS, nullptr},
    {"latex", "Command to compile TeX files", latex, M | W, 260, TAB_PROGRAMS, nullptr},
    {"calculator", "Calculator", calculator, S | W, 260, TAB_PROGRAMS, nullptr},
    {"x12a", "Path to x12arima (or x13)", paths.x12a, M | W, 512, TAB_PROGRAMS, nullptr},
    {"tramo", "Path to tramo", paths.tramo, M | W, 512, TAB_PROGRAMS, nullptr},
    {"Rlib", "Path to R library", paths.rlibpath, M | W, 512, TAB_PROGRAMS, nullptr},
    {"ox", "Path to oxl executable", paths.oxlpath, M | W, 512, TAB_PROGRAMS, nullptr},
    {"octave", "Path to octave executable", paths.octpath, M | W, 512, TAB_PROGRAMS, nullptr},
    {"stata", "Path to Stata executable", paths.statapath, M | W, 512, TAB_PROGRAMS, nullptr},
    {"python", "Path to Python executable", paths.pypath, M | W, 512, TAB_PROGRAMS, nullptr},
    {"julia", "Path to Julia executable", paths.jlpath, M | W, 512, TAB_PROGRAMS, nullptr},
    {"mpiexec", "Path to mpiexec", paths.mpiexec, M | W, 512, TAB_MPI, nullptr},
    {"mpi_hosts", "Path to MPI hosts file", paths.mpi_hosts, M | W, 512, TAB_MPI, nullptr},
    {"mpi_pref", "Installed MPI variant", mpi_pref, L, 8, TAB_MPI, nullptr},
    {"dbproxy", "HTTP proxy", dbproxy, S, 128, TAB_NETWORK, nullptr},
    {"useproxy", "Use HTTP proxy", &useproxy, B, 1, TAB_NETWORK, nullptr},
    {"Fixed_font", "Monospaced font", Fixed_font, S, 512, TAB_NONE, nullptr},
    {"App_font", "Menu font", App_font, S, 512, TAB_NONE, nullptr},
    {"DataPage", "Default data page", DataPage, H, 24, TAB_NONE, nullptr},
    {"ScriptPage", "Default script page", ScriptPage, H, 24, TAB_NONE, nullptr},
    {"Png_font", "Graph font", paths.pngfont, S | F, 128, TAB_PLOTS, nullptr},
    {"Gp_extra_colors", "Gnuplot extra colors", Gp_extra_colors, H, 24, TAB_NONE, nullptr},
    {"tabwidth", "Number of spaces per tab", &tabwidth, I | P, 0, TAB_EDITOR, nullptr},
    {"smarttab", "\"Smart\" Tab and Enter", &smarttab, B, 0, TAB_EDITOR, nullptr},
    {"script_line_numbers", "Show line numbers", &script_line_numbers, B, 0, TAB_EDITOR, nullptr},
    {"tabedit", "Script editor uses tabs", &tabedit, B, 0, TAB_EDITOR, nullptr},
    {"tolmo_completion", "Auto-completion", &tolmo_completion, I | L, 0, TAB_EDITOR, nullptr},
    {"console_completion", "Auto-completion", &console_completion, I | L | H, 0, TAB_EDITOR,
     nullptr},
    {"script_auto_bracket", "Enable auto-brackets", &script_auto_bracket, B, 0, TAB_EDITOR,
     nullptr},
    {"sview_style", "Highlighting style", sview_style, L, 32, TAB_EDITOR, nullptr},
    {"main_width", "main window width", &mainwin_width, I | H, 0, TAB_NONE, nullptr},
    {"main_height", "main window height", &mainwin_height, I | H, 0, TAB_NONE, nullptr},
    {"main_x", "main window x position", &main_x, I | H, 0, TAB_NONE, nullptr},
    {"main_y", "main window y position", &main_y, I | H, 0, TAB_NONE, nullptr},
    {"script_output_policy", "stickiness of output", &script_output_policy, I | H, 0, TAB_NONE,
     nullptr},
    {"HC_by_default", "Use robust covariance matrix by default", &HC_by_default, B, 0, TAB_HCCME,
     nullptr},
    {"robust_z", "Use the normal distribution for robust p-values", &robust_z, B, 0, TAB_HCCME,
     nullptr},
    {"HC_xsect", "For cross-sectional data", HC_xsect, L, 5, TAB_HCCME, nullptr},
    {"HC_tseri", "For time-series data", HC_tseri, L, 5, TAB_HCCME, nullptr},
    {"HC_garch", "For GARCH estimation", HC_garch, L, 5, TAB_HCCME, nullptr},
    {"HC_panel", "For panel data", HC_panel, L, 9, TAB_HCCME, nullptr},
    {"manpref", "PDF manual preference", &manpref, I | L, 0, TAB_GENERAL, nullptr},
    {"modtab_colheads", "Model table column heads", &modtab_colheads, I | H, 0, TAB_NONE, nullptr},
    {"modtab_tstats", "Model table t-ratios", &modtab_tstats, B | H, 0, TAB_NONE, nullptr},
    {"modtab_pvalues", "Model table p-values", &modtab_pvalues, B | H, 0, TAB_NONE, nullptr},
    {"modtab_asterisks", "Model table asterisks", &modtab_asterisks, B | H, 0, TAB_NONE, nullptr},
    {"modtab_digits", "Model table digits", &modtab_digits, I | H, 0, TAB_NONE, nullptr},
    {"modtab_decimals", "Model table decimal places", &modtab_decimals, I | H, 0, TAB_NONE,
     nullptr},
    {"author_mail", "Package author email", author_mail, H | E, 32, TAB_NONE, nullptr},
    {nullptr, nullptr, nullptr, 0, 0, TAB_NONE, nullptr},
};

#undef B
#undef I
#undef D
#undef S
#undef L
#undef H
#undef M
#undef W
#undef R
#undef E
#undef P
#undef F

namespace {

// Built-in defaults, in the form the file holds them. Windows programs and fonts are replaced
// by their Linux counterparts; program paths are found on PATH when no file gives them.
struct RcDefault {
  // Has to be spelled as in rc_vars: rc_vars_reset dereferences the row it looks up without a
  // test.
  const char *key;
  // Text that store_value accepts for the row's kind; rc_vars_reset does not look at the result,
  // so a refused default would leave the row at zero or empty.
  const char *value;
};

// Rows not listed here start as false, zero or empty text. For instance shellok is off and
// tolmo_completion is 0 until a file says otherwise.
const RcDefault rc_defaults[] = {
    {"lcnumeric", "true"},
    {"themepref", "Adwaita"},
    {"autoicon", "true"},
    {"session_prompt", "true"},
    {"keepfolder", "true"},
    {"graph_scale", "1"},
    {"graph_theme", "dark2"},
    {"Rcommand", "x-terminal-emulator -e R"},
    {"latex", "pdflatex"},
    {"calculator", "gnome-calculator"},
    {"mpi_pref", "OpenMPI"},
    {"Fixed_font", "Monospace 10"},
    {"DataPage", "Vemzo"},
    {"ScriptPage", "Vemzo"},
    {"tabwidth", "4"},
    {"smarttab", "true"},
    {"tabedit", "true"},
    {"sview_style", "vemzo-classic"},
    {"main_width", "520"},
    {"main_height", "420"},
    {"main_x", "-1"},
    {"main_y", "-1"},
    {"HC_xsect", "HC1"},
    {"HC_tseri", "HAC"},
    {"HC_garch", "QML"},
    {"HC_panel", "Arellano"},
    {"modtab_asterisks", "true"},
    {"modtab_digits", "4"},
};

// Reduces the flags to one kind. List, hidden, browse and similar flags do not matter here:
// icon_sizing is a list but is stored as an integer because it carries CFG_INT, while themepref, a
// list with no number flag, is text.
int row_kind(const ConfigVar &row) {
  if (row.flags & CFG_BOOL) {
    return CFG_BOOL;
  }
  if (row.flags & CFG_INT) {
    return CFG_INT;
  }
  if (row.flags & CFG_DOUBLE) {
    return CFG_DOUBLE;
  }
  return CFG_STRING;
}

void *row_value(const ConfigVar &row) {
  return row.value;
}

// Narrows the range from a up to but not including b, so text of blanks alone ends with a equal to
// b and gives an empty string. The ASCII test ignores the locale and leaves the bytes of UTF-8
// characters alone.
std::string trim(const std::string &s) {
  size_t a = 0;
  size_t b = s.size();
  while (a < b && g_ascii_isspace(s[a])) {
    a++;
  }
  while (b > a && g_ascii_isspace(s[b - 1])) {
    b--;
  }
  return s.substr(a, b - a);
}

// Stores a value in a row by its kind. Returns 0, or an error code with *why saying why the
// value was refused (the setting then keeps its value).
int store_value(const ConfigVar &row, const std::string &value, std::string *why) {
  // Each case checks the whole value before writing through this pointer, which is what lets a
  // refused value leave the setting untouched.
  void *v = row_value(row);
  switch (row_kind(row)) {
  case CFG_BOOL: {
    int b;
    // Digits and words are both taken, the words in any letter case; something like "yes" or an
    // empty value is refused.
    if (value == "1" || g_ascii_strcasecmp(value.c_str(), "true") == 0) {
      b = 1;
    } else if (value == "0" || g_ascii_strcasecmp(value.c_str(), "false") == 0) {
      b = 0;
    } else {
      *why = "not true or false";
      return E_DATA;
    }
    *static_cast<int *>(v) = b;
    return 0;
  }
  case CFG_INT: {
    // Integer rows also take the words of a boolean, stored as 1 and 0, so a line in that form
    // still loads.
    if (g_ascii_strcasecmp(value.c_str(), "true") == 0) {
      *static_cast<int *>(v) = 1;
      return 0;
    }
    if (g_ascii_strcasecmp(value.c_str(), "false") == 0) {
      *static_cast<int *>(v) = 0;
      return 0;
    }
    // strtol sets errno on overflow but never clears it, so a value left from an earlier call
    // would make a good number look out of range.
    errno = 0;
    char *end = nullptr;
    long n = strtol(value.c_str(), &end, 10);
    // Empty text needs its own test, since strtol then leaves end on the terminator as after a
    // full parse. The end test refuses "12px". The limits matter where long has 64 bits:
    // 3000000000 parses without error but exceeds the 2147483647 an int can hold.
    if (value.empty() || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
      *why = "not an integer";
      return E_DATA;
    }
    *static_cast<int *>(v) = static_cast<int>(n);
    return 0;
  }
  case CFG_DOUBLE: {
    char *end = nullptr;
    // Reads a decimal point whatever the locale, matching what rc_var_value_string writes. "1,2"
    // stops at the comma and is refused, and the finite test turns away "inf" and "nan", which do
    // parse.
    double x = g_ascii_strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(x)) {
      *why = "not a number";
      return E_DATA;
    }
    *static_cast<double *>(v) = x;
    return 0;
  }
  default: {
    // A zero byte inside the value is looked for first, because the UTF-8 check and the fixed
    // buffers stop at it and would see only the front part.
    if (value.find('\0') != std::string::npos || !g_utf8_validate(value.c_str(), -1, nullptr)) {
      *why = "not valid UTF-8 text";
      return E_ENCODING;
    }
    // The row's length includes the terminator: with length 5, "HC3a" with four bytes is taken and
    // five bytes are refused. Bytes are counted, not characters, so accented text fills the buffer
    // sooner.
    if (static_cast<long>(value.size()) >= row.length) {
      *why = "longer than " + std::to_string(row.length - 1) + " bytes";
      return E_TOOLONG;
    }
    // One byte more than the size brings the terminator along; the length test above guarantees
    // the room.
    memcpy(v, value.c_str(), value.size() + 1);
    return 0;
  }
  }
}

// One line of a configuration file split at its first '='.
enum LineKind { LINE_SKIP, LINE_SETTING, LINE_MALFORMED };

// key and value mean something only when LINE_SETTING comes back, because a malformed line may
// already have changed them.
LineKind split_line(const std::string &raw, std::string &key, std::string &value) {
  std::string line = trim(raw);
  if (line.empty() || line[0] == '#') {
    return LINE_SKIP;
  }
  // Only the first equals sign separates, so a value may contain others: "latex = prog -x=1" gives
  // the value "prog -x=1".
  size_t eq = line.find('=');
  if (eq == std::string::npos) {
    return LINE_MALFORMED;
  }
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  // Keys of 1 to 31 characters pass, made of ASCII letters, digits and underscores as tested
  // below.
  if (key.empty() || key.size() > 31) {
    return LINE_MALFORMED;
  }
  for (char c : key) {
    if (!g_ascii_isalnum(c) && c != '_') {
      return LINE_MALFORMED;
    }
  }
  return LINE_SETTING;
}

void report_line(const std::string &fname, int lineno, const char *what) {
  fprintf(stderr, "%s:%d: %s\n", fname.c_str(), lineno, what);
}

int recent_section_of(const std::string &line) {
  for (int i = 0; i < 5; i++) {
    // Compares only the beginning of the line, as the entry follows the name. No name is the
    // beginning of another one, so the order of the tests does not affect the result.
    if (line.compare(0, strlen(recent_sections[i]), recent_sections[i]) == 0) {
      return i;
    }
  }
  return -1;
}

// Keeps a recent-file line when it names a section and its list is not full yet.
void keep_recent_line(const std::string &raw, int counts[5]) {
  std::string line = trim(raw);
  int sec = recent_section_of(line);
  // Lines beyond the limit are dropped, so the first six of a section are the ones kept.
  if (sec < 0 || counts[sec] >= RECENT_MAX) {
    return;
  }
  // Something must follow the name and two further characters. "recent_vpk_files =" has 16 + 2 =
  // 18 characters and is dropped, while "recent_vpk_files = x" has 20 and passes. A line dropped
  // here has not been counted, so it takes no place in its section.
  if (line.size() <= strlen(recent_sections[sec]) + 2 ||
      !g_utf8_validate(line.c_str(), static_cast<gssize>(line.size()), nullptr)) {
    return;
  }
  counts[sec]++;
  recent_lines.push_back(line);
}

int real_set_rc_var(const char *key, const char *value, std::string *why);

// Whose file a reading is of: the system-wide file fixes every value it gives; the user's
// sets the rows not fixed and carries the recent-file lists from the first line that
// begins with "recent".
enum class RcSource { System, User };

void read_rc_file(const std::string &fname, RcSource source) {
  // A file that cannot be opened is passed over in silence, which makes both configuration files
  // optional.
  std::ifstream in(fname, std::ios::binary);
  if (!in) {
    return;
  }
  const bool user = source == RcSource::User;
  std::string raw, key, value;
  int lineno = 0;
  bool in_recent = false;
  int counts[5] = {0, 0, 0, 0, 0};
  if (user) {
    recent_lines.clear(); // a second reading replaces the lists, never doubles them
  }
  while (std::getline(in, raw)) {
    lineno++;
    // There is no way back from the list part: each later line is treated as a recent-file line,
    // and a setting placed there is lost. That is why write_rc puts the lists last. The raw line
    // is tested, so an indented "recent" does not start the lists.
    if (user && !in_recent && raw.compare(0, 6, "recent") == 0) {
      in_recent = true;
    }
    if (in_recent) {
      keep_recent_line(raw, counts);
      continue;
    }
    LineKind k = split_line(raw, key, value);
    if (k == LINE_SKIP) {
      continue;
    }
    if (k == LINE_MALFORMED) {
      report_line(fname, lineno, "malformed line skipped");
      continue;
    }
    if (user) {
      // The main directory is not taken from the user's file, and build_date is information
      // without a row. An empty value leaves the row unset, so its default stands and PATH may
      // still fill it.
      if (key == "vemzodir" || key == "build_date" || value.empty()) {
        continue;
      }
      // userdir is accepted as another name of workdir, for the user's file only.
      if (key == "userdir") {
        key = "workdir";
      }
    }
    ConfigVar *row = rc_var_lookup(key.c_str());
    if (row == nullptr) {
      if (config_debug) {
        report_line(fname, lineno, "unknown setting ignored");
      }
      continue;
    }
    std::string why;
    // The user's values go through real_set_rc_var, which leaves fixed rows alone and returns 1
    // for them; that is not a refusal, so nothing is reported. System values are stored directly.
    // An empty one counts there: it fixes a text row as empty, while a boolean or number row
    // refuses it.
    bool refused = user ? real_set_rc_var(key.c_str(), value.c_str(), &why) == 2
                        : store_value(*row, value, &why) != 0;
    if (refused) {
      report_line(fname, lineno, ("value of " + key + " refused: " + why).c_str());
    } else if (!user) {
      // Reached only after the value was accepted, so a system line that is refused leaves its row
      // open to the user.
      row->flags |= CFG_FIXED;
    }
  }
  if (user) {
    // the recent-file lists take the lines over
    rc_read_file_lists(recent_lines);
  }
}

// Program paths a Windows build reads from the registry: found on PATH for the rows that no
// file gave.
struct PathLookup {
  const char *key;
  // Candidates in order of preference, so the order of the names matters.
  std::vector<std::string> names;
};

// Defaults and PATH results set neither flag, so this tells a value given by a file from one the
// program worked out itself.
bool row_set_by_file(const ConfigVar *row) {
  return row != nullptr && (row->flags & (CFG_FIXED | CFG_SET_FROM_RC));
}

// Replaces a default but never a value from a file. An empty result leaves the row as it is:
// without pdflatex on PATH, latex keeps its default.
void set_from_path(const char *key, const std::string &value) {
  ConfigVar *row = rc_var_lookup(key);
  if (row == nullptr || row_set_by_file(row) || value.empty()) {
    return;
  }
  std::string why;
  if (store_value(*row, value, &why) == 0 && config_debug) {
    fprintf(stderr, "PATH: '%s' -> '%s'\n", key, value.c_str());
  }
}

// Has to run after both files were read, since the row flags show what is still open, and before
// push_settings_to_lib hands the paths to the library.
void read_program_paths(void) {
  const PathLookup lookups[] = {
      {"x12a", {"x13as", "x13asv", "x12a"}},
      {"tramo", {"tramo"}},
      {"Rbin", {"R"}},
      {"ox", {"oxl"}},
      {"octave", {"octave-cli", "octave"}},
      {"stata", {"stata-mp", "stata-se", "stata"}},
      {"python", {"python3", "python"}},
      {"julia", {"julia"}},
      {"mpiexec", {"mpiexec"}},
      {"latex", {"pdflatex"}},
      {"calculator", {"gnome-calculator", "kcalc", "mate-calc", "galculator", "xcalc"}},
  };
  for (const auto &lk : lookups) {
    set_from_path(lk.key, platform_find_first_program(lk.names));
  }
  // R interactively: in a terminal, since R itself has no window.
  std::string r = platform_find_program("R");
  std::string term = platform_find_first_program({"x-terminal-emulator", "xterm"});
  if (!r.empty() && !term.empty()) {
    // The finished value is a command line and not a plain path: terminal, "-e", then R. When
    // either program is not found the default command remains.
    set_from_path("Rcommand", term + " -e " + r);
  }
  if (!r.empty()) {
    for (const char *lib :
         {"/usr/lib/R/lib/libR.so", "/usr/lib64/R/lib/libR.so", "/usr/local/lib/R/lib/libR.so"}) {
      if (g_file_test(lib, G_FILE_TEST_EXISTS)) {
        set_from_path("Rlib", lib);
        break;
      }
    }
  }
  // Only the system-wide file can have filled this, as read_rc_file ignores the key in the user's
  // file.
  if (paths.vemzodir[0] == '\0') {
    g_strlcpy(paths.vemzodir, vemzo_home(), sizeof paths.vemzodir);
  }
}

bool locale_starts_with(const char *prefix) {
  // With a null second argument setlocale only reports the current locale. A prefix is enough, so
  // "zh" covers names such as "zh_CN.UTF-8".
  const char *loc = setlocale(LC_CTYPE, nullptr);
  return loc != nullptr && strncmp(loc, prefix, strlen(prefix)) == 0;
}

void apply_locale_font_defaults(void) {
  const char *font = nullptr;
  if (locale_starts_with("zh")) {
    font = "Noto Sans Mono CJK SC 10";
  } else if (locale_starts_with("ja")) {
    font = "Noto Sans Mono CJK JP 10";
  }
  if (font != nullptr) {
    // This runs before the files are read, so a Fixed_font line in one of them still wins.
    // default_fixedfont keeps the locale's font in either case.
    g_strlcpy(Fixed_font, font, sizeof Fixed_font);
    g_strlcpy(default_fixedfont, font, sizeof default_fixedfont);
  }
}

// A failure the user must hear of: in a message box once GTK is up, else (start-up before
// the display is open) on standard error.
void report_lib_error(int err, const char *what) {
  if (gdk_display_get_default() != nullptr) {
    gui_errmsg(err);
  } else {
    fprintf(stderr, "%s: %s\n", what, errmsg_get_with_default(err));
    vemzo_error_clear();
  }
}

void report_hc_error(int err, const char *key) {
  if (err) {
    report_lib_error(err, key);
  }
}

// New plot files take the preferred scale and theme. A theme whose file has gone (the list
// offers only those there are) leaves the plots in the style they had, with a note on
// standard error rather than a box at every start.
void push_plot_defaults_to_lib(void) {
  report_hc_error(set_default_png_scale(graph_scale), "graph_scale");
  if (set_plotstyle(graph_theme) != 0) {
    fprintf(stderr, "graph_theme: %s\n", vemzo_errmsg_get());
    vemzo_error_clear();
  }
}

// Hands the values the core library keeps to it, in the order the library expects them.
// Returns 0 or the code of refused paths.
int push_settings_to_lib(void) {
  libset_set_bool(LIBSET_SHELL_OK, shellok);
  libset_set_bool(LIBSET_USE_CWD, usecwd);
  libset_set_int(LIBSET_PLOT_COLLECTION, collect_plots);
  push_hccme_config_to_lib();
  push_plot_defaults_to_lib();
  // the plot colours kept by the colour choosers: box fill, then shade
  char color0[11] = "", color1[11] = "";
  // The width of 10 leaves room for the terminator in the 11-byte buffers. Both colours must be
  // there; with one or none the library keeps the colours it has.
  if (sscanf(Gp_extra_colors, "%10s %10s", color0, color1) == 2) {
    set_graph_color_from_string(0, color0);
    set_graph_color_from_string(1, color1);
  }
  vemzo_www_init(dbproxy, useproxy);

  // Refused paths do not stop the start: the language and number format are still set below, and
  // the code is returned at the end.
  int err = vemzo_set_paths(&paths);
  if (err) {
    report_lib_error(err, "paths");
  }

  int langid = vemzo_lang_id_from_name(langpref);
  force_language(langid);
  if (langid == VEMZO_LANG_ENGLISH) {
    // English as the chosen language also selects the English help, which means updating the paths
    // a second time with the new bit.
    update_paths_opt |= VEMZO_PATHS_ENGLISH_HELP;
    vemzo_update_paths(&paths, update_paths_opt);
    vemzo_error_clear(); // a refused folder was reported just above
  }
  set_lcnumeric(langid, lcnumeric);
  return err;
}

// "YYYY-MM-DD" from the compiler's build date.
std::string build_date(void) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char *d = __DATE__; // "Mmm dd yyyy"
  // The offset of the month's name divided by its three letters gives the month counted from zero:
  // "Mar" lies at offset 6, so 6 / 3 + 1 = 3.
  int mon = static_cast<int>((strstr(months, std::string(d, 3).c_str()) - months) / 3) + 1;
  // The compiler pads a one-digit day with a blank, which atoi skips, and the format below writes
  // it with two digits: "Mar  5" becomes 03-05.
  int day = atoi(d + 4);
  char buf[32];
  snprintf(buf, sizeof buf, "%.4s-%02d-%02d", d + 7, mon % 100, day % 100);
  return buf;
}

// Writes the description as a comment line, which split_line skips on reading, then "key = value".
// The mask is for the dump only: the user's file must hold the real proxy text or it could not be
// read back.
void append_row(std::string &out, const ConfigVar &row, bool mask) {
  out += "# ";
  out += row.description;
  out += "\n";
  out += row.key;
  out += " = ";
  if (mask && strcmp(row.key, "dbproxy") == 0) {
    out += mask_proxy_credentials(static_cast<const char *>(row.value));
  } else {
    out += rc_var_value_string(row);
  }
  out += "\n";
}

void ensure_rcfile(void) {
  if (rcfile[0] != '\0') {
    return;
  }
  const char *cfg = g_get_user_config_dir();
  if (cfg == nullptr || *cfg == '\0') {
    return;
  }
  char *p = g_build_filename(cfg, "vemzo", ".vemzo2rc", nullptr);
  // Strictly less, to leave room for the terminator. A longer path is reported and not cut, since
  // a shortened one would name a different file.
  if (strlen(p) < sizeof rcfile) {
    g_strlcpy(rcfile, p, sizeof rcfile);
  } else {
    fprintf(stderr, "configuration path too long: %s\n", p);
  }
  g_free(p);
}

// The position is the number the library uses for the variant, as get_default_hc_string indexes
// with it; the order must not change.
const char *const hc_list[] = {"HC0", "HC1", "HC2", "HC3", "HC3a", "HAC"};
const char *const panel_list[] = {"Arellano", "PCSE", "SCC"};
// Kept in ascending order, because next_graph_scale steps to the neighbouring entry.
const double graph_scales[] = {0.8, 1.0, 1.1, 1.2, 1.4, 1.6, 1.8, 2.0};

} // namespace

// ---- Table access ------------------------------------------------------

ConfigVar *rc_var_lookup(const char *key) {
  if (key == nullptr) {
    return nullptr;
  }
  // Keys are matched exactly, letter case included. The row returned is the table's own, so
  // callers can change its flags and value.
  for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    if (strcmp(row->key, key) == 0) {
      return row;
    }
  }
  return nullptr;
}

// The reverse of store_value: what it returns for a row can be stored in that row again, which
// writing and rereading the file depend on.
std::string rc_var_value_string(const ConfigVar &row) {
  const void *v = row_value(row);
  switch (row_kind(row)) {
  case CFG_BOOL:
    return *static_cast<const int *>(v) ? "true" : "false";
  case CFG_INT:
    return std::to_string(*static_cast<const int *>(v));
  case CFG_DOUBLE: {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    // snprintf follows the locale's decimal sign, so under a comma locale 1.2 would come out as
    // "1,2", which store_value refuses. "%g" keeps six significant digits.
    vemzo_push_c_numeric_locale();
    snprintf(buf, sizeof buf, "%g", *static_cast<const double *>(v));
    vemzo_pop_c_numeric_locale();
    return buf;
  }
  default:
    return static_cast<const char *>(v);
  }
}

void rc_vars_reset(void) {
  for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    // Without clearing these, a row fixed by an earlier reading would stay closed to the user's
    // file and to PATH.
    row->flags &= ~(CFG_FIXED | CFG_SET_FROM_RC);
    void *v = row_value(*row);
    switch (row_kind(*row)) {
    case CFG_BOOL:
    case CFG_INT:
      *static_cast<int *>(v) = 0;
      break;
    case CFG_DOUBLE:
      *static_cast<double *>(v) = 0.0;
      break;
    default:
      static_cast<char *>(v)[0] = '\0';
    }
  }
  // Runs after the loop above, which would otherwise wipe the defaults again.
  for (const auto &d : rc_defaults) {
    std::string why;
    store_value(*rc_var_lookup(d.key), d.value, &why);
  }
  memset(paths.further, 0, sizeof paths.further);
  g_strlcpy(default_fixedfont, "Monospace 10", sizeof default_fixedfont);
  swallow = 0;
  update_paths_opt = 0;
  x12a_ok = tramo_ok = 0;
  recent_lines.clear();
  clear_file_lists();
}

const std::vector<std::string> &rc_recent_lines(void) {
  // The lists themselves are kept elsewhere and this copy is refreshed on each call, so the
  // contents behind a returned reference change with the next one.
  recent_lines = rc_save_file_lists();
  return recent_lines;
}

void rc_set_recent_lines(const std::vector<std::string> &lines) {
  rc_read_file_lists(lines);
  // Read back from the lists and not copied from the argument, so the copy shows what the lists
  // really hold.
  recent_lines = rc_save_file_lists();
}

const char *get_rcfile(void) {
  ensure_rcfile();
  return rcfile;
}

std::string get_system_rcfile(void) {
  const char *env = g_getenv("VEMZO_SYSTEM_RC");
  // A variable that is set but empty counts as set: the empty name makes read_win32_config skip
  // the system-wide file altogether.
  if (env != nullptr) {
    return env;
  }
  return "/etc/vemzo/vemzo.rc";
}

// ---- Reading -------------------------------------------------------------

namespace {

// Sets a row from the user's file: 0 stored, 1 unknown key or fixed row, 2 value refused
// (*why says why).
int real_set_rc_var(const char *key, const char *value, std::string *why) {
  ConfigVar *row = rc_var_lookup(key);
  if (row == nullptr || value == nullptr) {
    return 1;
  }
  int ret = 1;
  if (!(row->flags & CFG_FIXED)) {
    if (store_value(*row, value, why) != 0) {
      ret = 2;
    } else {
      row->flags |= CFG_SET_FROM_RC;
      // Tells the row by the address of its storage. The library learns of this setting at once,
      // without waiting for the next push of all settings.
      if (row->value == &collect_plots) {
        libset_set_int(LIBSET_PLOT_COLLECTION, collect_plots);
      }
      if (row->value == mpi_pref) {
        // the options the mpi block gives mpiexec follow the flavour; the
        // list holds only names the library knows
        set_mpi_variant(mpi_pref);
      }
      ret = 0;
    }
  }
  // Stands outside the branch above, so it also runs when the row is fixed or the value was
  // refused; swallow then takes the value the preference already has.
  if (row->value == &swallow_pref) {
    swallow = swallow_pref;
  }
  return ret;
}

// Puts every row at its default before anything reads the table.
struct TableDefaults {
  // Runs during static initialisation, before main. It has to stay below the table and
  // recent_lines, because objects in one source file are set up in the order they are defined.
  TableDefaults() { rc_vars_reset(); }
} table_defaults;

} // namespace

int find_and_set_rc_var(const char *key, const char *value) {
  std::string why;
  // Gives back the code of real_set_rc_var: 0 stored, 1 unknown or fixed, 2 refused. Only a
  // refusal is reported.
  int ret = real_set_rc_var(key, value, &why);
  if (ret == 2) {
    fprintf(stderr, "%s: value refused, %s\n", key, why.c_str());
  }
  return ret;
}

int rc_var_set_for_run(ConfigVar *row, const char *value) {
  if (row == nullptr || value == nullptr) {
    return 1;
  }
  std::string why;
  // Goes straight to the storage, past CFG_FIXED, and adds no flag. Nothing is passed to the
  // library either, so a caller that needs this calls push_prefs_to_lib afterwards.
  if (store_value(*row, value, &why) != 0) {
    fprintf(stderr, "%s: value refused, %s\n", row->key, why.c_str());
    return 2;
  }
  return 0;
}

// The part of push_settings_to_lib that can be repeated while the program runs: it leaves paths,
// language and the working-directory option alone, and adds the MPI variant.
void push_prefs_to_lib(void) {
  libset_set_bool(LIBSET_SHELL_OK, shellok);
  libset_set_int(LIBSET_PLOT_COLLECTION, collect_plots);
  set_mpi_variant(mpi_pref);
  push_plot_defaults_to_lib();
  push_hccme_config_to_lib();
  vemzo_www_init(dbproxy, useproxy);
}

void push_hccme_config_to_lib(void) {
  libset_set_bool(LIBSET_ROBUST_Z, robust_z);
  report_hc_error(set_xsect_hccme(HC_xsect), "HC_xsect");
  // The time-series variant is its own: an HC choice here does not borrow the
  // cross-section one.
  report_hc_error(set_tseries_hccme(HC_tseri), "HC_tseri");
  report_hc_error(set_panel_hccme(HC_panel), "HC_panel");
  report_hc_error(set_garch_alt_vcv(HC_garch), "HC_garch");
}

int read_win32_config(int debug, int skip_user_file) {
  config_debug = debug;
  // The order of the steps sets the precedence. The locale's font comes first so that files can
  // replace it, the system-wide file next so that its fixed rows hold against the user's, and PATH
  // last for rows neither file gave.
  apply_locale_font_defaults();
  ensure_rcfile();

  std::string sysfile = get_system_rcfile();
  if (!sysfile.empty()) {
    read_rc_file(sysfile, RcSource::System);
  }
  if (!skip_user_file && rcfile[0] != '\0') {
    read_rc_file(rcfile, RcSource::User);
  }
  read_program_paths();

  int err = push_settings_to_lib();
  // Follows the push, as both status checks ask the library for its program paths and not the
  // table.
  set_x12a_status();
  set_tramo_status();
  if (debug) {
    fprintf(stderr, "read_win32_config: returning %d\n", err);
  }
  return err;
}

// ---- Writing ---------------------------------------------------------------

int write_rc(int flags) {
  ensure_rcfile();
  std::string out = "# vemzo config file\n# build date\nbuild_date = " + build_date() + "\n";
  for (const ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    // Left out because read_rc_file ignores this key in the user's file.
    if (strcmp(row->key, "vemzodir") == 0) {
      continue;
    }
    // With an empty value such a row gets no line at all, where other empty text rows are written
    // as "key = ".
    if ((row->flags & CFG_SKIP_EMPTY) && row_kind(*row) == CFG_STRING &&
        static_cast<const char *>(row->value)[0] == '\0') {
      continue;
    }
    append_row(out, *row, false);
  }
  // Must come after the settings: the reader takes everything from the first "recent" line on as
  // list entries.
  for (const auto &line : rc_save_file_lists()) {
    out += line;
    out += "\n";
  }

  // Starts as a failure, so an empty path or a folder that cannot be made ends in the error box
  // without a branch of its own.
  int err = E_FOPEN;
  if (rcfile[0] != '\0') {
    char *dir = g_path_get_dirname(rcfile);
    // The folder is made on first use, open to its owner only.
    if (g_mkdir_with_parents(dir, 0700) == 0) {
      err = vemzo_write_file_atomic(rcfile, out.data(), out.size(), nullptr);
    }
    g_free(dir);
  }
  if (err) {
    file_write_errbox(rcfile);
    return E_FOPEN;
  }
  // A problem with the paths is shown but the result stays 0, because the file itself has been
  // written by then.
  if (!(flags & RC_NO_PATHS_UPDATE)) {
    int perr = vemzo_update_paths(&paths, update_paths_opt);
    if (perr) {
      report_lib_error(perr, "paths");
    }
  }
  return 0;
}

std::string mask_proxy_credentials(const char *proxy) {
  if (proxy == nullptr) {
    return std::string();
  }
  std::string s(proxy);
  // The last at sign is the one that counts, so a password that contains one is hidden as a whole.
  // Text without any is returned unchanged.
  size_t at = s.rfind('@');
  if (at == std::string::npos) {
    return s;
  }
  size_t start = s.find("://");
  start = (start == std::string::npos || start > at) ? 0 : start + 3;
  return s.substr(0, start) + "****" + s.substr(at);
}

int dump_rc(void) {
  std::string out = std::string("vemzo version ") + VEMZO_VERSION + "\n";
  out += "built with GTK " + std::to_string(GTK_MAJOR_VERSION) + "." +
         std::to_string(GTK_MINOR_VERSION) + "." + std::to_string(GTK_MICRO_VERSION) + "\n";
  const char *home = g_getenv("HOME");
  out += home != nullptr ? std::string("HOME='") + home + "'\n" : std::string("HOME not set\n");
  // Unlike write_rc this lists every row, vemzodir and empty ones included, with the proxy's login
  // masked.
  for (const ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    append_row(out, *row, true);
  }
  const char *vhome = vemzo_home();
  if (g_file_test(vhome, G_FILE_TEST_IS_DIR)) {
    out += std::string("Directory '") + vhome + "' exists, OK\n";
  } else {
    out += std::string("Directory '") + vhome + "' does not exist\n";
  }

  // Joined without a separator, so the working directory has to end in one.
  std::string fname = std::string(vemzo_workdir()) + "config-dump.txt";
  int err = vemzo_mkdir(vemzo_workdir());
  if (err == 0) {
    err = vemzo_write_file_atomic(fname.c_str(), out.data(), out.size(), nullptr);
  }
  if (err) {
    file_write_errbox(fname.c_str());
    return E_FOPEN;
  }
  printf("Config info written to %s\n", fname.c_str());
  return 0;
}

// ---- Program status ----------------------------------------------------

namespace {

int program_found(const char *path) {
  if (path == nullptr || *path == '\0') {
    return 0;
  }
  return !platform_find_program(path).empty();
}

// True only for a plain time series with one of the given frequencies; no dataset, or a special
// time series, gives false.
bool dataset_is_time_series_of(std::initializer_list<int> freqs) {
  if (dataset == nullptr || dataset->structure != DS_TIME_SERIES) {
    return false;
  }
  for (int f : freqs) {
    if (dataset->frequency == f) {
      return true;
    }
  }
  return false;
}

// Updates a program's status; a program that was found and is gone now gets a warning once
// the main window exists, and its menu item follows the status and the data.
void set_program_status(int *ok, const char *path, const char *label, const char *menu_path,
                        bool data_ok) {
  int found = program_found(path);
  // During start-up there is no main window yet, so a program that is not found raises no box
  // then.
  bool have_window = mdata != nullptr && mdata->window != nullptr;
  // *ok still holds the previous result here. The warning therefore appears once, when a program
  // disappears, and not at each later check.
  if (*ok && have_window && !found) {
    warnbox_printf("Invalid path for %s", label);
  }
  *ok = found;
  if (have_window && mdata->ui != nullptr) {
    GtkAction *action = gtk_ui_manager_get_action(mdata->ui, menu_path);
    if (action != nullptr) {
      // The menu item needs both the program and suitable data, so the status has to be set again
      // when the dataset changes.
      gtk_action_set_sensitive(action, found && data_ok);
    }
  }
}

} // namespace

void set_x12a_status(void) {
  // The core library's copy decides: a command may have changed it.
  set_program_status(&x12a_ok, vemzo_x12_arima_dir()[0] != '\0' ? vemzo_x12_arima() : "",
                     "X-12-ARIMA", "/menubar/Variable/X12A", dataset_is_time_series_of({4, 12}));
}

// Annual data, frequency 1, is accepted here in addition to the quarterly and monthly data that
// X-12-ARIMA takes.
void set_tramo_status(void) {
  set_program_status(&tramo_ok, vemzo_tramo_dir()[0] != '\0' ? vemzo_tramo() : "", "TRAMO",
                     "/menubar/Variable/Tramo", dataset_is_time_series_of({4, 12, 1}));
}

int get_x12a_ok(void) {
  // The stored status is combined with the dataset of the moment, so the answer follows a change
  // of data without a new search for the program.
  return x12a_ok && dataset_is_time_series_of({4, 12});
}

int get_tramo_ok(void) {
  return tramo_ok && dataset_is_time_series_of({4, 12, 1});
}

void force_english_help(void) {
  update_paths_opt |= VEMZO_PATHS_ENGLISH_HELP;
  int err = vemzo_update_paths(&paths, update_paths_opt);
  if (err) {
    report_lib_error(err, "paths");
  }
}

void sync_path_from_lib(const char *name) {
  char *targ = nullptr;
  const char *src = nullptr;
  if (name != nullptr && strcmp(name, "tramo") == 0) {
    targ = paths.tramo;
    src = vemzo_tramo();
  } else if (name != nullptr && strcmp(name, "x12a") == 0) {
    targ = paths.x12a;
    src = vemzo_x12_arima();
  } else {
    fprintf(stderr, "sync_path_from_lib: '%s' ??\n", name != nullptr ? name : "(null)");
    return;
  }
  // targ is a pointer, so its own sizeof would not give the room. The size of x12a serves for both
  // targets, which requires the two fields to be equally large.
  g_strlcpy(targ, src, sizeof paths.x12a);
  // The path came from the library, so handing it back through a path update is left out.
  write_rc(RC_NO_PATHS_UPDATE);
  infobox(_("This change will take effect when you restart vemzo"));
}

void apply_lcnumeric(void) {
  set_lcnumeric(vemzo_lang_id_from_name(langpref), lcnumeric);
}

int gui_set_working_dir(const char *path) {
  int err = vemzo_set_path_by_name("workdir", path);
  if (err) {
    gui_errmsg(err);
    if (path != nullptr) {
      // A folder that could not be entered is taken off the recent list, so that it is not offered
      // again.
      delete_from_filelist(FILE_LIST_WDIR, path);
    }
  } else {
    std::string copy = path;
    // A path too long for the list is left out of it, though it is the working directory all the
    // same. The copy gives mkfilelist a writable buffer.
    if (copy.size() < FILE_LIST_PATHLEN) {
      mkfilelist(FILE_LIST_WDIR, copy.data(), 0);
    }
    set_workdir_label();
  }
  return err;
}

const char *get_default_hc_string(int ci) {
  if (ci == CMD_GARCH) {
    // GARCH has its own variant setting and is answered before the shape of the data is looked at.
    return libset_get_int(LIBSET_GARCH_VCV) == 5 ? "BW" : "QML";
  }
  switch (ci) {
  // For these commands the answer is "QML" whatever the settings and the dataset are.
  case CMD_BIPROBIT:
  case CMD_DURATION:
  case CMD_HECKIT:
  case CMD_INTREG:
  case CMD_LOGIT:
  case CMD_MIDASREG:
  case CMD_PROBIT:
  case CMD_QUANTREG:
  case CMD_TOBIT:
  case CMD_OLOGIT:
  case CMD_MLOGIT:
  case CMD_OPROBIT:
  case CMD_REPROBIT:
  case CMD_COUNTMOD:
    return "QML";
  default:
    break;
  }
  int hci = libset_get_int(LIBSET_HC_VERSION);
  // A number outside the list falls back to "HC1", as the panel variant below falls back to
  // "Arellano".
  const char *hc = (hci >= 0 && hci < 6) ? hc_list[hci] : hc_list[1];
  int pi = libset_get_int(LIBSET_PANEL_ROBUST);
  const char *panel = (pi >= 0 && pi < 3) ? panel_list[pi] : panel_list[0];
  // Without a dataset, -1 matches neither test below, so the last line decides as it does for
  // panel data.
  int structure = dataset != nullptr ? dataset->structure : -1;
  if (structure == DS_CROSS_SECTION) {
    return hc;
  }
  if (structure == DS_TIME_SERIES || structure == DS_SPECIAL_TIME_SERIES) {
    if (libset_get_bool(LIBSET_FORCE_HC)) {
      // the variant chosen for time series, where one was
      int ts = libset_get_int(LIBSET_HC_TSERIES);
      // Only the first five entries are accepted. The sixth, "HAC", or a number below zero gives
      // the general variant, since an HC form is being forced here.
      return (ts >= 0 && ts < 5) ? hc_list[ts] : hc;
    }
    // A VAR gets the HC variant for time series and in the last line too; other commands get "HAC"
    // here.
    return ci == CMD_VAR ? hc : "HAC";
  }
  return ci == CMD_VAR ? hc : panel;
}

double next_graph_scale(double x, int dir) {
  constexpr int n = sizeof graph_scales / sizeof graph_scales[0];
  for (int i = 0; i < n; i++) {
    // Exact comparison suits values taken from this list; one between the steps, such as 1.3,
    // gives NAN. From 1.0 a positive dir leads to 1.1 and any other to 0.8, and stepping past
    // either end also gives NAN.
    if (x == graph_scales[i]) {
      int j = dir > 0 ? i + 1 : i - 1;
      return (j >= 0 && j < n) ? graph_scales[j] : NAN;
    }
  }
  return NAN;
}

// ---- Accessors ---------------------------------------------------------------

int using_hc_by_default(void) {
  return HC_by_default;
}
int get_manpref(void) {
  return manpref;
}
const char *get_datapage(void) {
  return DataPage;
}
void set_datapage(const char *name) {
  // A name that does not fit is ignored and the old one kept, where set_author_mail clears its
  // text instead.
  if (name != nullptr && strlen(name) < sizeof DataPage) {
    g_strlcpy(DataPage, name, sizeof DataPage);
  }
}
const char *get_scriptpage(void) {
  return ScriptPage;
}
void set_scriptpage(const char *name) {
  if (name != nullptr && strlen(name) < sizeof ScriptPage) {
    g_strlcpy(ScriptPage, name, sizeof ScriptPage);
  }
}
const char *get_author_mail(void) {
  return author_mail;
}
void set_author_mail(const char *text) {
  // Clearing an address that is too long avoids keeping a cut one, and write_rc then leaves the
  // line out because the row has CFG_SKIP_EMPTY.
  if (text == nullptr || strlen(text) >= sizeof author_mail) {
    author_mail[0] = '\0';
  } else {
    g_strlcpy(author_mail, text, sizeof author_mail);
  }
}
const char *get_sourceview_style(void) {
  return sview_style;
}
int autoicon_on(void) {
  // Needs something to show: a dataset with at least one series, or at least one user matrix or
  // bundle.
  return autoicon && ((dataset != nullptr && dataset->series_count > 0) ||
                      n_user_matrices() + n_user_bundles() > 0);
}
int dark_theme_active(void) {
  // Goes by the theme's name alone, so "Adwaita-dark" counts as dark; only these two spellings are
  // looked for.
  return strstr(themepref, "Dark") != nullptr || strstr(themepref, "dark") != nullptr;
}
const char *blue_for_text(void) {
  static const char *colour = nullptr;
  // Worked out on the first call and kept, so the colour stays the same until a restart, which a
  // new theme preference asks for anyway.
  if (colour == nullptr) {
    colour = dark_theme_active() ? "#B0EFEE" : "blue";
  }
  return colour;
}
int get_icon_sizing(void) {
  return icon_sizing;
}
int use_tabbed_editor(void) {
  return tabedit;
}
int use_tabbed_model_viewer(void) {
  return tabmodels;
}
int session_prompt_on(void) {
  return session_prompt;
}
void set_session_prompt(int on) {
  session_prompt = on != 0;
}
int get_keep_folder(void) {
  return keep_folder;
}
int get_script_output_policy(void) {
  return script_output_policy;
}
void set_script_output_policy(int policy, void *window) {
  // Values 0 to 3 are stored as given; any other is stored as 1.
  script_output_policy = (policy < 0 || policy > 3) ? 1 : policy;
  set_reuseable_output_window(policy, static_cast<ViewerWindow *>(window));
}
void get_model_table_prefs(int *colheads, int *tstats, int *pvalues, int *asterisks, int *digits,
                           char *format) {
  *colheads = modtab_colheads;
  *tstats = modtab_tstats;
  *pvalues = modtab_pvalues;
  *asterisks = modtab_asterisks;
  *digits = modtab_digits;
  *format = modtab_decimals ? 'f' : 'g';
}
void set_model_table_prefs(int colheads, int tstats, int pvalues, int asterisks, int digits,
                           char format) {
  modtab_colheads = colheads;
  modtab_tstats = tstats;
  modtab_pvalues = pvalues;
  modtab_asterisks = asterisks;
  modtab_digits = digits;
  // Only the letter 'f' is remembered as decimals. Any other comes back from get_model_table_prefs
  // as 'g'.
  modtab_decimals = format == 'f';
}
const char *get_app_fontname(void) {
  return App_font;
}
