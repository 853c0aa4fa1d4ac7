// The help system: topic trees of the three help files, the help windows of
// the six help roles with their navigator and toolbar, help by help code,
// and help on a word clicked in an editor or typed in the console.
#include "windows/helpsys.h"

#include <glib/gi18n.h>

#include <cstring>
#include <string>

#include <vemzo/command.h>
#include <vemzo/help.h>

#include "core/base_utils.h"
#include "core/dialogs.h"
#include "windows/finder.h"
#include "windows/markup.h"
#include "windows/textbuf.h"
#include "windows/textutil.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"

// Stays 0 until helpfile_init has run. While 0, the English command and GUI help files are not
// tried as a fallback and those windows get no English button.
int translated_cmdref = 0;
int translated_fnref = 0;

// Pairs GUI help codes with topic words. Row 0 is a placeholder that the searches skip by starting
// at 1, and the row with code -1 ends the table. Rows that share a word must stay next to each
// other, with the code the topic tree is to use first: gui_help_pos walks back over neighbours
// only. Code 293 stands under two words, and a search by code stops at the first.
const GuiHelpItem gui_help_items[] = {
    {0, "nothing"},           {166, "graphing"},       {167, "graphing"},
    {169, "factorized"},      {170, "controlled"},     {13, "boxplots"},
    {171, "boxplots"},        {172, "boxplots"},       {173, "3-D"},
    {162, "online"},          {163, "export"},         {153, "sampling"},
    {152, "sampling"},        {175, "compact"},        {176, "expand"},
    {177, "tdisagg"},         {150, "missing"},        {151, "missing"},
    {225, "dialog"},          {160, "genrand"},        {161, "genseed"},
    {230, "density"},         {232, "hccme"},          {235, "irfboot"},
    {236, "gui-htest"},       {237, "gui-htest-np"},   {238, "restrict-model"},
    {239, "restrict-system"}, {240, "restrict-vecm"},  {242, "lags-dialog"},
    {243, "minibuffer"},      {244, "ARMA-lagselect"}, {245, "VAR-lagselect"},
    {246, "VAR-omit"},        {251, "panel-mode"},     {252, "ts-to-panel"},
    {249, "panel-wls"},       {256, "panel-between"},  {258, "bootstrap"},
    {259, "transpos"},        {260, "datasort"},       {261, "workdir"},
    {262, "dfgls"},           {264, "addline"},        {265, "curve"},
    {337, "save-session"},    {353, "save-script"},    {272, "bfgs-config"},
    {358, "save-labels"},     {309, "add-labels"},     {273, "count-model"},
    {274, "pelka"},           {275, "pelka-advanced"}, {277, "bwfilter"},
    {278, "polyweights"},     {279, "ema-filter"},     {280, "x12a"},
    {281, "mailer"},          {282, "loess"},          {283, "nadarwat"},
    {285, "cluster"},         {286, "gui-funcs"},      {287, "menu-attach"},
    {269, "reprobit"},        {288, "daily-purge"},    {290, "data-files"},
    {291, "pkg-depends"},     {292, "pkg-assign"},     {293, "script-editor"},
    {294, "MIDAS_list"},      {295, "MIDAS_parm"},     {296, "packages"},
    {297, "dbnomics"},        {298, "maps"},           {299, "mdhelp"},
    {300, "kalman"},          {293, "vemzo_edit"},     {-1, nullptr},
};

namespace {

// Size of the two per-role arrays below; it must match the number of roles that is_help_role
// accepts, since slot_of does no range check.
constexpr int N_HELP_ROLES = 6;
constexpr int MAX_WORD_CHARS = 15;
constexpr int PACKAGES_HELP_CODE = 296;
constexpr int EN_HELP_ITEM = 255;
constexpr int HELP_QUERY_POINTER = 92; // text_set_cursor's question arrow

enum TreeColumn { COL_NAME = 0, COL_POS = 1, COL_INDEX = 2 };

// Cache of the topic trees, filled on first request and owned here. Callers of
// get_help_topics_tree borrow the pointer, which may go stale after help_topics_trees_reset.
GtkTreeStore *topic_trees[N_HELP_ROLES];
// At most one window per help role; the slot returns to NULL when that window is destroyed.
ViewerWindow *help_windows[N_HELP_ROLES];

// Relies on the help roles being consecutive values from ROLE_CMD_HELP to ROLE_FUNC_HELP_EN. A
// role added in between would also need a slot and a case in kind_of.
bool is_help_role(int role) {
  return role >= ROLE_CMD_HELP && role <= ROLE_FUNC_HELP_EN;
}

// Valid only for a role that is_help_role accepts; callers check that first, because the result
// indexes the arrays directly.
int slot_of(int role) {
  return role - ROLE_CMD_HELP;
}

// The help kind (0 commands, 1 functions, 2 GUI) and language of a role.
int kind_of(int role) {
  switch (role) {
  case ROLE_CMD_HELP:
  case ROLE_CMD_HELP_EN:
    return HELP_COMMANDS;
  case ROLE_FUNC_HELP:
  case ROLE_FUNC_HELP_EN:
    return HELP_FUNCTIONS;
  default:
    return HELP_GUI;
  }
}

// Works by order: the English roles must all come after the others. It gives true for unrelated
// higher roles too, so it is used on help roles only.
bool english_role(int role) {
  return role >= ROLE_CMD_HELP_EN;
}

bool gui_role(int role) {
  return role == ROLE_GUI_HELP || role == ROLE_GUI_HELP_EN;
}

bool func_role(int role) {
  return role == ROLE_FUNC_HELP || role == ROLE_FUNC_HELP_EN;
}

// The shown title of a function section word.
const char *function_section_title(const char *word) {
  // N_ only marks the titles for translation; the lookup with _() happens on return, when the
  // locale is set up.
  static const struct {
    const char *word;
    const char *title;
  } sections[] = {
      {"access", N_("Accessors")},
      {"straccess", N_("Built-in strings")},
      {"data-utils", N_("Data utilities")},
      {"math", N_("Mathematical")},
      {"transforms", N_("Transformations")},
      {"matrix", N_("Matrix manipulation")},
      {"linalg", N_("Linear algebra")},
      {"complex", N_("Complex numbers")},
      {"numerical", N_("Numerical methods")},
      {"probdist", N_("Probability")},
      {"panel", N_("Panel data")},
      {"calendar", N_("Calendar")},
      {"timeseries", N_("Time-series")},
      {"stats", N_("Statistical")},
      {"nonparam", N_("Non-parametric")},
      {"midas", N_("MIDAS")},
      {"sspace", N_("State space")},
      {"programming", N_("Programming")},
      {"strings", N_("Strings")},
      {"mpi", N_("MPI")},
  };
  for (const auto &s : sections) {
    if (strcmp(word, s.word) == 0) {
      return _(s.title);
    }
  }
  // Topics with an unknown section word all get this title, so section_row gathers them under one
  // common row.
  return "??";
}

// The GUI help index of a topic name: its command number, its help code, or
// -1 when it has neither.
int gui_topic_index(const char *name) {
  // A real command wins over a GUI help word of the same name, so such a topic carries the command
  // number.
  int ci = vemzo_command_number(name);
  return ci > 0 ? ci : extra_command_number(name);
}

// The section row titled title among the rows that have children; a new
// section row at the end when there is none.
void section_row(GtkTreeStore *store, const char *title, GtkTreeIter *sect) {
  // The match is on the displayed, already translated title. A fresh section has no children yet
  // and would not be found again, so the caller must append the topic before the next call;
  // otherwise a second row with the same title appears.
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  gboolean ok = gtk_tree_model_get_iter_first(model, &it);
  while (ok) {
    // The childless "Index" row is passed over here, so a section that happens to have the same
    // title gets a row of its own.
    if (gtk_tree_model_iter_has_child(model, &it)) {
      char *s = nullptr;
      gtk_tree_model_get(model, &it, COL_NAME, &s, -1);
      bool same = s != nullptr && strcmp(s, title) == 0;
      // gtk_tree_model_get hands out a copy of the string, which is freed before either way out of
      // the block.
      g_free(s);
      if (same) {
        *sect = it;
        return;
      }
    }
    ok = gtk_tree_model_iter_next(model, &it);
  }
  gtk_tree_store_append(store, sect, nullptr);
  gtk_tree_store_set(store, sect, COL_NAME, title, COL_POS, 0, COL_INDEX, 0, -1);
}

// Reads the topic name and section word of the topic line that starts at
// text + pos (the '#'); false when the line does not carry both.
bool read_topic_line(const char *text, size_t pos, char *name, char *sect) {
  const char *start = text + pos + 1;
  // The line is cut out first because %s skips newlines: on a line with a name alone, sscanf would
  // otherwise take the section word from the next line.
  const char *nl = strchr(start, '\n');
  std::string line = nl != nullptr ? std::string(start, nl - start) : std::string(start);
  // The widths leave room for the terminator in the caller's buffers of 32 and 48 bytes; change
  // them together.
  return sscanf(line.c_str(), "%31s %47s", name, sect) == 2;
}

// Builds the tree of one help file: an "Index" row, then section rows with their topics below, in
// file order. A topic line is a '#' right after a newline and not followed by a second '#'. In
// "intro\n# foo math" the newline is at byte 5, so foo gets position 6. Position 0 can therefore
// never belong to a topic, which lets the lookups use it for "not found" and for the index page.
GtkTreeStore *build_topic_tree(const char *text, int role) {
  GtkTreeStore *store = gtk_tree_store_new(3, G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT);
  GtkTreeIter it;
  gtk_tree_store_append(store, &it, nullptr);
  gtk_tree_store_set(store, &it, COL_NAME, _("Index"), COL_POS, 0, COL_INDEX, 0, -1);
  int nfunc = 0;
  for (const char *p = strchr(text, '\n'); p != nullptr; p = strchr(p + 1, '\n')) {
    // The tests run left to right, so after a final newline p[1] is the terminator and p[2] is not
    // read.
    if (p[1] != '#' || p[2] == '#' || p[2] == '\0') {
      continue;
    }
    size_t pos = (p + 1) - text;
    char name[32], sect[48];
    if (!read_topic_line(text, pos, name, sect)) {
      continue;
    }
    int idx;
    const char *title;
    if (func_role(role)) {
      // Functions are numbered from 1 in file order, counting only lines that parse. The number
      // holds for this file alone: the same function may have another one in the other language.
      idx = ++nfunc;
      title = function_section_title(sect);
    } else {
      idx = gui_role(role) ? gui_topic_index(name) : vemzo_help_index(name);
      // Without a translation _() returns sect itself, so title may point into the local buffer;
      // it is used up within this pass of the loop, and the store keeps its own copy.
      title = _(sect);
    }
    GtkTreeIter parent, child;
    section_row(store, title, &parent);
    gtk_tree_store_append(store, &child, &parent);
    gtk_tree_store_set(store, &child, COL_NAME, name, COL_POS, (int)pos, COL_INDEX, idx, -1);
  }
  return store;
}

// Runs f on each topic row (a child of a section row) in tree order until
// it returns true; that row is left in *found.
template <typename F> bool find_topic(GtkTreeModel *model, GtkTreeIter *found, F f) {
  GtkTreeIter sect;
  gboolean ok = gtk_tree_model_get_iter_first(model, &sect);
  while (ok) {
    GtkTreeIter child;
    // Only second-level rows reach f. The "Index" row has no children, so the loop below is
    // skipped for it, and section rows are never offered as topics.
    gboolean more = gtk_tree_model_iter_children(model, &child, &sect);
    while (more) {
      if (f(&child)) {
        *found = child;
        return true;
      }
      more = gtk_tree_model_iter_next(model, &child);
    }
    ok = gtk_tree_model_iter_next(model, &sect);
  }
  return false;
}

// The column must be one of the integer ones, COL_POS or COL_INDEX, since the value is written
// into an int.
int topic_int(GtkTreeModel *model, GtkTreeIter *it, int col) {
  int v = 0;
  gtk_tree_model_get(model, it, col, &v, -1);
  return v;
}

// The name of the topic with that index in role's tree ("" when none).
std::string topic_name_from_index(int idx, int role) {
  GtkTreeStore *store = get_help_topics_tree(role);
  if (store == nullptr) {
    return "";
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  if (!find_topic(model, &it,
                  [&](GtkTreeIter *r) { return topic_int(model, r, COL_INDEX) == idx; })) {
    return "";
  }
  char *s = nullptr;
  gtk_tree_model_get(model, &it, COL_NAME, &s, -1);
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

void help_window_destroyed(GtkWidget *, gpointer p) {
  // The slot number itself travels in the pointer, so nothing of the dying viewer is touched. With
  // the slot empty, the next real_do_help builds a new window.
  int slot = GPOINTER_TO_INT(p);
  help_windows[slot] = nullptr;
}

// A change of the navigator's selection to a topic not shown yet shows it.
void navigator_selection_changed(GtkTreeSelection *sel, gpointer p) {
  auto *vwin = static_cast<ViewerWindow *>(p);
  GtkTreeModel *model = nullptr;
  GtkTreeIter it;
  // Section rows only group topics and are ignored. The "Index" row has no children, so it passes
  // and leads to the index page with position 0 and index 0.
  if (!gtk_tree_selection_get_selected(sel, &model, &it) ||
      gtk_tree_model_iter_has_child(model, &it)) {
    return;
  }
  int pos = topic_int(model, &it, COL_POS);
  int idx = topic_int(model, &it, COL_INDEX);
  // This test also stops a loop: real_do_help ends by selecting the topic's row, which fires this
  // handler again, but by then active_var already equals idx.
  if (idx != vwin->active_var) {
    real_do_help(idx, pos, vwin->role);
  }
}

void larger_tool(GtkWidget *w, ViewerWindow *vwin) {
  text_larger(w, vwin);
}

void smaller_tool(GtkWidget *w, ViewerWindow *vwin) {
  text_smaller(w, vwin);
}

// The topic of the help window of role at pos, shown when found; when not,
// its index page. Used where a topic might be missing from a file.
void show_topic_or_index(int idx, int pos, int role) {
  // Index and position fall back together, so the index page is not recorded under the number of a
  // topic that was not found.
  real_do_help(pos > 0 ? idx : 0, pos > 0 ? pos : 0, role);
}

} // namespace

// The entry with a null tooltip ends the table. The English button carries an id so that
// set_up_helpview_menu can leave it out.
const ToolbarItem help_tools[] = {
    {N_("Larger"), "gtk-zoom-in", larger_tool, 0},
    {N_("Smaller"), "gtk-zoom-out", smaller_tool, 0},
    {N_("Show English help"), "vemzo-en", en_help_callback, EN_HELP_ITEM},
    {nullptr, nullptr, nullptr, 0},
};

void helpfile_init(void) {
  translated_cmdref = using_translated_helpfile(HELP_COMMANDS) ? 1 : 0;
  translated_fnref = using_translated_helpfile(HELP_FUNCTIONS) ? 1 : 0;
}

// Builds the tree on first use and returns the cached one afterwards. A file that cannot be read
// leaves the slot NULL, so the next call tries again. Returns NULL for a role outside the help
// roles.
GtkTreeStore *get_help_topics_tree(int role) {
  if (!is_help_role(role)) {
    return nullptr;
  }
  int slot = slot_of(role);
  if (topic_trees[slot] == nullptr) {
    char *path = helpfile_path(kind_of(role), 0, english_role(role));
    char *text = nullptr;
    // A result of 0 means success. The text can be freed afterwards because the tree holds copies
    // of the names and plain byte offsets.
    if (path != nullptr && vemzo_file_get_contents(path, &text, nullptr) == 0) {
      topic_trees[slot] = build_topic_tree(text, role);
    }
    g_free(text);
    g_free(path);
  }
  return topic_trees[slot];
}

// Drops only the cache's references. A navigator that is open holds its own reference and keeps
// showing the old tree, while the next lookup reads the file again.
void help_topics_trees_reset(void) {
  for (GtkTreeStore *&t : topic_trees) {
    if (t != nullptr) {
      g_object_unref(t);
      t = nullptr;
    }
  }
}

// Returns the byte offset of the topic's '#', or 0 when the tree or topic is missing. Where
// several topics share an index, the first in tree order is taken.
int help_pos_from_index(int idx, int role) {
  GtkTreeStore *store = get_help_topics_tree(role);
  if (store == nullptr) {
    return 0;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  if (find_topic(model, &it,
                 [&](GtkTreeIter *r) { return topic_int(model, r, COL_INDEX) == idx; })) {
    return topic_int(model, &it, COL_POS);
  }
  return 0;
}

// Compares the whole name, case-sensitively, and returns 0 when nothing matches. The column is
// checked because COL_NAME holds a string and cannot be read as a number.
int help_attr_from_word(const char *word, int role, int col) {
  GtkTreeStore *store = get_help_topics_tree(role);
  if (store == nullptr || word == nullptr || (col != COL_POS && col != COL_INDEX)) {
    return 0;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeIter it;
  bool found = find_topic(model, &it, [&](GtkTreeIter *r) {
    char *s = nullptr;
    gtk_tree_model_get(model, r, COL_NAME, &s, -1);
    bool same = s != nullptr && strcmp(s, word) == 0;
    g_free(s);
    return same;
  });
  return found ? topic_int(model, &it, col) : 0;
}

int function_help_index_from_word(const char *word, int role) {
  return help_attr_from_word(word, role, COL_INDEX);
}

// Returns the code of the word's first row: "graphing" gives 166, never 167. The topic trees store
// this value, which is why gui_help_pos has to reduce later codes to it.
int extra_command_number(const char *word) {
  if (word == nullptr) {
    return -1;
  }
  for (int i = 1; gui_help_items[i].code >= 0; i++) {
    if (strcmp(word, gui_help_items[i].word) == 0) {
      return gui_help_items[i].code;
    }
  }
  return -1;
}

// Looks for a command first, in the role given and then in the English command file, and after
// that for a function, translated before English. With *role set to ROLE_FUNC_HELP the command
// step is skipped. On success *role and *idx tell where the topic was found; on 0 they should not
// be used, as *idx may have been changed.
int help_pos_from_string(const char *word, int *idx, int *role) {
  if (word == nullptr || *word == '\0') {
    return 0;
  }
  char s[MAX_WORD_CHARS + 1];
  g_strlcpy(s, word, sizeof s);
  int pos = 0;
  if (*role != ROLE_FUNC_HELP) {
    *idx = vemzo_command_number(s);
    if (*idx > 0) {
      pos = help_pos_from_index(*idx, *role);
      if (pos > 0) {
        return pos;
      }
      if (translated_cmdref) {
        pos = help_pos_from_index(*idx, ROLE_CMD_HELP_EN);
        if (pos > 0) {
          *role = ROLE_CMD_HELP_EN;
          return pos;
        }
      }
    }
  }
  for (int r : {ROLE_FUNC_HELP, ROLE_FUNC_HELP_EN}) {
    // Without a translated function reference a second search in the English role would bring
    // nothing new.
    if (r == ROLE_FUNC_HELP_EN && !translated_fnref) {
      break;
    }
    pos = help_attr_from_word(s, r, COL_POS);
    if (pos > 0) {
      *role = r;
      *idx = help_attr_from_word(s, r, COL_INDEX);
      return pos;
    }
  }
  return 0;
}

// Takes the text between the first and the last double quote of the first line, so inner quotes
// are kept. In say "hi" the quotes are at 4 and 7, and substr(5, 2) gives hi. An empty pair of
// quotes counts as missing. The result is newly allocated in both cases and the caller frees it.
char *quoted_help_string(const char *line) {
  if (line != nullptr) {
    const char *nl = strchr(line, '\n');
    std::string l = nl != nullptr ? std::string(line, nl - line) : std::string(line);
    size_t first = l.find('"');
    size_t last = l.rfind('"');
    if (first != std::string::npos && last > first + 1) {
      return g_strdup(l.substr(first + 1, last - first - 1).c_str());
    }
  }
  return g_strdup(_("Missing string"));
}

// Codes above CMD_MAX_CORE must be in gui_help_items and are first reduced to the code of their
// word's first row: 167 in row 2 shares "graphing" with row 1 and becomes 166. Other codes are
// taken as command numbers unchanged. *idx and *role are written only when a position is found.
int gui_help_pos(int code, int *idx, int *role) {
  if (code > CMD_MAX_CORE) {
    int row = 0;
    for (int i = 1; gui_help_items[i].code >= 0; i++) {
      if (gui_help_items[i].code == code) {
        row = i;
        break;
      }
    }
    if (row == 0) {
      return 0;
    }
    // a later row of a word stands for the word's first row
    while (row > 1 && strcmp(gui_help_items[row - 1].word, gui_help_items[row].word) == 0) {
      row--;
    }
    code = gui_help_items[row].code;
  }
  // GUI help is preferred over the command reference, and within each the file in the user's
  // language over the English one.
  for (int r : {ROLE_GUI_HELP, ROLE_GUI_HELP_EN, ROLE_CMD_HELP, ROLE_CMD_HELP_EN}) {
    if (english_role(r) && !translated_cmdref) {
      continue;
    }
    int pos = help_pos_from_index(code, r);
    if (pos > 0) {
      *idx = code;
      *role = r;
      return pos;
    }
  }
  return 0;
}

void show_gui_help(int code) {
  int idx = 0, role = 0;
  int pos = gui_help_pos(code, &idx, &role);
  if (pos > 0) {
    real_do_help(idx, pos, role);
  } else {
    warnbox(_("Sorry, no help is available"));
  }
}

void command_help_callback(int code, int english) {
  // Codes from 150 up are GUI help codes and end in a message when no topic exists. Lower ones are
  // command numbers and fall back to the index page of the command reference.
  if (code >= 150) {
    show_gui_help(code);
    return;
  }
  int role = english ? ROLE_CMD_HELP_EN : ROLE_CMD_HELP;
  int pos = code > 0 ? help_pos_from_index(code, role) : 0;
  show_topic_or_index(code, pos, role);
}

// idx must come from the function file of the language asked for, since the numbering differs
// between files. Zero or an unknown idx opens the index page.
void function_help_callback(int idx, int english) {
  int role = english ? ROLE_FUNC_HELP_EN : ROLE_FUNC_HELP;
  int pos = idx > 0 ? help_pos_from_index(idx, role) : 0;
  show_topic_or_index(idx, pos, role);
}

void display_text_help(GtkAction *action) {
  display_text_help_by_name(action != nullptr ? gtk_action_get_name(action) : nullptr);
}

// No name at all means the command reference; an unknown name does nothing.
void display_text_help_by_name(const char *name) {
  if (name == nullptr || strcmp(name, "TextCmdRef") == 0) {
    real_do_help(0, 0, ROLE_CMD_HELP);
  } else if (strcmp(name, "FuncRef") == 0) {
    real_do_help(0, 0, ROLE_FUNC_HELP);
  } else if (strcmp(name, "PkgHelp") == 0) {
    show_gui_help(PACKAGES_HELP_CODE);
  }
}

// First half of a two-step request: it only changes the pointer and sets the flag. The next button
// event that reaches interactive_script_help does the lookup and clears the flag.
void activate_script_help(GtkWidget *, ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->text == nullptr) {
    return;
  }
  text_set_cursor(vwin->text, HELP_QUERY_POINTER);
  vwin->flags |= VWIN_FLAG_HELP_QUERY;
}

void window_help(GtkWidget *, ViewerWindow *vwin) {
  // The viewer's role doubles as a GUI help code here, so a window has help only if its role value
  // leads to a topic.
  show_gui_help(vwin->role);
}

// Second half of the request begun by activate_script_help. Returns FALSE on all paths, so the
// click still gets its normal handling. The word is taken at the insert cursor, not at the event's
// coordinates, so the cursor must already have been moved by the click.
gboolean interactive_script_help(GtkWidget *, GdkEventButton *, ViewerWindow *vwin) {
  if (vwin == nullptr || !(vwin->flags & VWIN_FLAG_HELP_QUERY) || vwin->text == nullptr) {
    return FALSE;
  }
  // cleared first: the boxes below must not find the query still pending
  vwin->flags &= ~VWIN_FLAG_HELP_QUERY;
  text_set_cursor(vwin->text, 0);

  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vwin->text));
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(buf, &it, gtk_text_buffer_get_insert(buf));
  // A cursor right behind the last letter still counts as on the word. Anywhere else the query
  // simply ends, without a message.
  if (!gtk_text_iter_inside_word(&it) && !gtk_text_iter_ends_word(&it)) {
    return FALSE;
  }
  GtkTextIter start = it, end = it;
  // Both moves are conditional: from a word's start the backward call would run on to the previous
  // word, and from its end the forward call to the next one.
  if (!gtk_text_iter_starts_word(&start)) {
    gtk_text_iter_backward_word_start(&start);
  }
  if (!gtk_text_iter_ends_word(&end)) {
    gtk_text_iter_forward_word_end(&end);
  }
  char *text = gtk_text_buffer_get_text(buf, &start, &end, FALSE);
  std::string word = text != nullptr ? text : "";
  g_free(text);

  int role = ROLE_CMD_HELP;
  GtkTextIter before = start;
  // The '$' is not part of the word as GTK sees it, so it is looked for separately; at the start
  // of the buffer the backward step fails and the test is skipped. A click in $foo looks up
  // "$foo", one in foo( looks up "foo", both among functions only.
  if (gtk_text_iter_backward_char(&before) && gtk_text_iter_get_char(&before) == '$') {
    // accessors are topics of the function reference
    word = "$" + word;
    role = ROLE_FUNC_HELP;
  } else if (gtk_text_iter_get_char(&end) == '(') {
    role = ROLE_FUNC_HELP;
  }
  if (word.empty()) {
    return FALSE;
  }
  int idx = 0;
  int pos = help_pos_from_string(word.c_str(), &idx, &role);
  if (pos < 1) {
    warnbox(_("Sorry, help not found"));
  } else {
    real_do_help(idx, pos, role);
  }
  return FALSE;
}

// Returns 0 when a topic was shown and 1 when none was found, also for a null or empty word. It
// shows no message itself, so the caller has to report the failure.
int gui_console_help(const char *word) {
  int idx = 0;
  int role = ROLE_CMD_HELP;
  int pos = help_pos_from_string(word, &idx, &role);
  if (pos <= 0) {
    return 1;
  }
  real_do_help(idx, pos, role);
  return 0;
}

ViewerWindow *help_window_for_role(int role) {
  return is_help_role(role) ? help_windows[slot_of(role)] : nullptr;
}

// Central entry for showing a topic: reuses the role's window or makes one, loads the text at pos,
// then records the topic and selects its navigator row. Position 0 is the index page. Without a
// usable help file it returns silently.
void real_do_help(int idx, int pos, int role) {
  if (pos < 0) {
    dummy_call();
    return;
  }
  if (!is_help_role(role)) {
    return;
  }
  int slot = slot_of(role);
  ViewerWindow *hwin = help_windows[slot];
  if (hwin != nullptr) {
    vemzo_viewer_present(hwin);
  } else {
    char *path = helpfile_path(kind_of(role), 0, english_role(role));
    hwin = path != nullptr ? view_help_file(path, role) : nullptr;
    g_free(path);
    if (hwin == nullptr) {
      return;
    }
    help_windows[slot] = hwin;
    g_signal_connect(hwin->window, "destroy", G_CALLBACK(help_window_destroyed),
                     GINT_TO_POINTER(slot));
  }
  // The index is updated only after the page has been set, so a failure leaves active_var and the
  // navigator on the topic still displayed.
  if (set_help_topic_buffer(hwin, pos) >= 0) {
    helpwin_set_topic_index(hwin, pos > 0 ? idx : 0);
  }
}

void helpwin_set_topic_index(ViewerWindow *vwin, int idx) {
  // Must be set before the selection changes below: navigator_selection_changed compares against
  // it and would otherwise call real_do_help again. It is set even when the window has no
  // navigator.
  vwin->active_var = idx;
  GtkWidget *tview = vwin->text != nullptr
                         ? GTK_WIDGET(g_object_get_data(G_OBJECT(vwin->text), "tview"))
                         : nullptr;
  if (tview == nullptr) {
    return;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(tview));
  GtkTreeIter it;
  bool found;
  // The "Index" row has to be fetched directly, as find_topic visits only rows below a section.
  if (idx == 0) {
    found = gtk_tree_model_get_iter_first(model, &it);
  } else {
    found = find_topic(model, &it,
                       [&](GtkTreeIter *r) { return topic_int(model, r, COL_INDEX) == idx; });
  }
  if (!found) {
    return;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(tview));
  // This is the case when the user picked the row in the navigator; leaving early keeps the cursor
  // as it is.
  if (gtk_tree_selection_iter_is_selected(sel, &it)) {
    return;
  }
  GtkTreePath *path = gtk_tree_model_get_path(model, &it);
  // The section must be expanded first, because a row inside a collapsed parent cannot be
  // selected.
  gtk_tree_view_expand_to_path(GTK_TREE_VIEW(tview), path);
  gtk_tree_selection_select_iter(sel, &it);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(tview), path, nullptr, FALSE);
  gtk_tree_path_free(path);
}

void set_up_helpview_menu(ViewerWindow *vwin) {
  vwin->mbar = vemzo_toolbar_new(nullptr);
  int role = vwin->role;
  // English help is offered only from a window that shows a translated file; English windows and
  // untranslated files have nothing to switch to.
  bool english_offered = (translated_cmdref && (role == ROLE_CMD_HELP || role == ROLE_GUI_HELP)) ||
                         (translated_fnref && role == ROLE_FUNC_HELP);
  for (const ToolbarItem *item = help_tools; item->tooltip != nullptr; item++) {
    if (item->id == EN_HELP_ITEM && !english_offered) {
      continue;
    }
    vemzo_toolbar_insert(vwin->mbar, item, item->callback, vwin, -1);
  }
  // The toolbar has to be packed before the finder is added, since the finder goes into the box
  // that holds the toolbar.
  vwin_pack_toolbar(vwin);
  if (!gui_role(role)) {
    vwin_add_finder(vwin);
  }
}

// Returns 1 without packing anything when there is no topic tree, else 0. vwin->text must exist
// already, as the tree view is attached to it.
int add_help_navigator(ViewerWindow *vwin, GtkWidget *paned) {
  GtkTreeStore *store = get_help_topics_tree(vwin->role);
  if (store == nullptr) {
    return 1;
  }
  // The view takes its own reference to the cached store, so the cache can be reset while the
  // window is open.
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_set_enable_tree_lines(GTK_TREE_VIEW(view), TRUE);
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes(nullptr, cell, "text", COL_NAME, nullptr);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  gtk_tree_selection_set_mode(sel, GTK_SELECTION_SINGLE);
  g_signal_connect(sel, "changed", G_CALLBACK(navigator_selection_changed), vwin);
  atk_object_set_name(gtk_widget_get_accessible(view), _("Help topics"));

  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(sw), view);
  gtk_widget_set_size_request(sw, 150, -1);
  gtk_paned_pack1(GTK_PANED(paned), sw, FALSE, TRUE);
  // helpwin_set_topic_index finds the navigator through this key; a window without it is treated
  // as having none.
  g_object_set_data(G_OBJECT(vwin->text), "tview", view);
  gtk_widget_show_all(sw);
  return 0;
}

void en_help_callback(GtkWidget *, ViewerWindow *vwin) {
  int en_role;
  switch (vwin->role) {
  case ROLE_CMD_HELP:
    en_role = ROLE_CMD_HELP_EN;
    break;
  case ROLE_GUI_HELP:
    en_role = ROLE_GUI_HELP_EN;
    break;
  case ROLE_FUNC_HELP:
    en_role = ROLE_FUNC_HELP_EN;
    break;
  default:
    return;
  }
  // By name: function indexes follow each file's own order.
  int idx = 0, pos = 0;
  // With active_var 0 the index page is showing, and its English counterpart opens. A name that
  // the English file lacks leaves both values 0 and leads there too.
  if (vwin->active_var != 0) {
    std::string name = topic_name_from_index(vwin->active_var, vwin->role);
    if (!name.empty()) {
      pos = help_attr_from_word(name.c_str(), en_role, COL_POS);
      idx = help_attr_from_word(name.c_str(), en_role, COL_INDEX);
    }
  }
  show_topic_or_index(idx, pos, en_role);
}

// Builds the window but does not choose a topic; real_do_help does that next and also records the
// window in its slot. Returns NULL for a bad role, an unreadable file or when no viewer could be
// made.
ViewerWindow *view_help_file(const char *path, int role) {
  if (path == nullptr || !is_help_role(role)) {
    return nullptr;
  }
  char *text = nullptr;
  if (vemzo_file_get_contents(path, &text, nullptr) != 0) {
    return nullptr;
  }
  char *title = make_viewer_title(role, path, nullptr);
  ViewerWindow *vwin = vemzo_viewer_new(role, title, text);
  g_free(title);
  if (vwin == nullptr) {
    // The text is freed here only because no viewer exists to keep it; on success it must not be
    // freed in this function.
    g_free(text);
    return nullptr;
  }
  vwin->filename = g_strdup(path);
  set_up_helpview_menu(vwin);
  if (gui_role(role)) {
    create_text(vwin, 82, 450, 0, FALSE);
    text_table_setup(vwin->vbox, vwin->text);
  } else {
    create_text(vwin, 86, func_role(role) ? 500 : 450, 0, FALSE);
    // create_text has to come first, because the navigator is attached to vwin->text. GUI help
    // takes the other branch and has no navigator.
    help_panes_setup(vwin, vwin->text);
  }
  g_signal_connect(vwin->text, "key-press-event", G_CALLBACK(catch_viewer_key), vwin);
  if (gui_role(role)) {
    g_signal_connect(vwin->text, "button-press-event", G_CALLBACK(text_popup_handler), vwin);
  } else {
    g_signal_connect(vwin->text, "button-press-event", G_CALLBACK(help_popup_handler), vwin);
  }
  connect_text_sizer(vwin);
  g_object_set_data(G_OBJECT(vwin->text), "role", GINT_TO_POINTER(role));
  gtk_widget_show_all(vwin->window);
  gtk_widget_grab_focus(vwin->text);
  return vwin;
}

void help_panes_setup(ViewerWindow *vwin, GtkWidget *text) {
  GtkWidget *paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_box_pack_start(GTK_BOX(vwin->vbox), paned, TRUE, TRUE, 0);
  // The result is ignored on purpose of layout: without a topic tree the first pane stays empty
  // and the help text is still shown in the second.
  add_help_navigator(vwin, paned);
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  // This pane resizes and the navigator's does not, so extra width from enlarging the window goes
  // to the text.
  gtk_paned_pack2(GTK_PANED(paned), sw, TRUE, TRUE);
  gtk_container_add(GTK_CONTAINER(sw), text);
  gtk_widget_show_all(paned);
}
