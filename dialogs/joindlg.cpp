// The join dialog: two lists of series names (the dataset's and the file's)
// and entries for the imported series, its keys, a filter and an
// aggregation, turned into one "join" line that is run and logged.
#include "dialogs/joindlg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <glib/gi18n.h>

#include <vemzo/csvfile.h>
#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/vmdfile.h>

#include "commands/dataattrs.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "windows/viewers.h"

namespace {

// Names shown at a time in each list.
constexpr int JOIN_PAGE = 50;
// The core command's help code.
constexpr int JOIN_HELP_CODE = 65;

// A plain series name, or (outer keys) an accessor such as "$obsmajor".
bool plain_name(const std::string &s, bool dollar) {
  // Only one leading '$' is skipped, and only when dollar is true. "$obsmajor" then starts its
  // letter test at 'o', while with dollar false the '$' itself fails it.
  size_t i = dollar && !s.empty() && s[0] == '$' ? 1 : 0;
  // The first test must stay first: it catches "" and a lone "$", where s[i] would be past the
  // last character. The limit of 31 characters counts the '$' too.
  if (i >= s.size() || !g_ascii_isalpha(s[i]) || s.size() >= 32) {
    return false;
  }
  // The tests are ASCII only, so the locale does not change the answer. Spaces, commas and quotes
  // are refused, which lets join_command_line write names into the line unquoted.
  return std::all_of(s.begin() + static_cast<long>(i), s.end(),
                     [](char c) { return g_ascii_isalnum(c) || c == '_'; });
}

// An exact, case-sensitive match. "seq:n" is not among the words because seq_ok judges it.
bool plain_aggr(const std::string &a) {
  static const char *const words[] = {"count", "avg", "sum", "min", "max", "spread"};
  return std::any_of(std::begin(words), std::end(words), [&](const char *w) { return a == w; });
}

// "seq:" followed by an optionally signed decimal integer.
bool seq_ok(const std::string &a) {
  // The caller must have checked for the "seq:" prefix, since substr throws on a string shorter
  // than four characters.
  std::string n = a.substr(4);
  // For "seq:-1" n is "-1" and the digits start at 1. For "seq:" n is empty and i stays 0.
  size_t i = !n.empty() && (n[0] == '-' || n[0] == '+') ? 1 : 0;
  // The size test is needed because all_of is true for an empty range: without it "seq:" and
  // "seq:-" would pass as numbers.
  return i < n.size() && std::all_of(n.begin() + static_cast<long>(i), n.end(),
                                     [](char c) { return g_ascii_isdigit(c); });
}

} // namespace

// Checks the request and builds the line using no widgets. The checks run in a fixed order and the
// first fault found is returned, so with several mistakes the user meets them one at a time.
JoinLineFault join_command_line(const JoinRequest &req, std::string *line) {
  // Cleared first and filled only at the end, so after any fault the caller's string is empty, not
  // half built.
  line->clear();
  std::string aggr = req.aggr;
  // The word is accepted both in English and in the user's language, and means the same as leaving
  // the aggregation blank.
  if (aggr == "none" || aggr == _("none")) {
    aggr.clear();
  }
  // compare copes with strings shorter than four characters, so an empty aggregation just differs
  // from "seq:" and goes on.
  if (aggr.compare(0, 4, "seq:") == 0 && !seq_ok(aggr)) {
    return JOIN_BAD_SEQ;
  }
  // The imported series is the one field that must be filled in; the other entries may be blank.
  if (req.import.empty()) {
    return JOIN_NO_IMPORT;
  }
  // An outer key is matched against the inner key in the same position, so it may not be given
  // without that partner.
  if (!req.okey1.empty() && req.ikey1.empty()) {
    return JOIN_NO_IKEY1;
  }
  if (!req.okey2.empty() && req.ikey2.empty()) {
    return JOIN_NO_IKEY2;
  }
  // The "seq:" form was settled above and is let through here; what is left must be one of the
  // fixed words.
  if (!aggr.empty() && aggr.compare(0, 4, "seq:") != 0 && !plain_aggr(aggr)) {
    return JOIN_BAD_AGGR;
  }
  // These names may not be "$" accessors. An empty one means "not given" and is passed over.
  for (const std::string *n : {&req.import, &req.target, &req.ikey1, &req.ikey2}) {
    if (!n->empty() && !plain_name(*n, false)) {
      return JOIN_BAD_NAME;
    }
  }
  // Only the outer keys may be accessors, such as the "$obsmajor" row that fill_list puts in the
  // file's list.
  for (const std::string *n : {&req.okey1, &req.okey2}) {
    if (!n->empty() && !plain_name(*n, true)) {
      return JOIN_BAD_NAME;
    }
  }
  std::string qfile;
  // The file name and the filter are free text, so they are quoted, unlike the names checked
  // above. Text that cannot be quoted ends the attempt.
  if (!quote_command_text(req.file.c_str(), &qfile)) {
    return JOIN_BAD_TEXT;
  }
  std::string out = "join " + qfile;
  if (!req.target.empty()) {
    // With a target the new name comes first and the file's own name moves to the option: import
    // "x1" named as "y1" gives "y1 --data=x1". Without a target the import name stands alone.
    out += " " + req.target + " --data=" + req.import;
  } else {
    out += " " + req.import;
  }
  if (!req.ikey1.empty()) {
    // Inner keys "id" and "year" give "--ikey=id,year"; "id" alone gives "--ikey=id".
    out += " --ikey=" + req.ikey1;
    if (!req.ikey2.empty()) {
      out += "," + req.ikey2;
    }
  }
  // The comma keeps each outer key in its position when the other is blank. Outer keys "a" and "b"
  // give "a,b", "b" alone gives ",b", and "a" alone gives "a," when there is a second inner key,
  // else "a".
  if (!req.okey1.empty() || !req.okey2.empty()) {
    std::string okey;
    if (!req.okey1.empty() && !req.okey2.empty()) {
      okey = req.okey1 + "," + req.okey2;
    } else if (!req.okey2.empty()) {
      okey = "," + req.okey2; // the first outer key is named as the first inner key
    } else if (!req.ikey2.empty()) {
      okey = req.okey1 + ","; // the second outer key is named as the second inner key
    } else {
      okey = req.okey1;
    }
    out += " --okey=" + okey;
  }
  if (!req.filter.empty()) {
    std::string qf;
    if (!quote_command_text(req.filter.c_str(), &qf)) {
      return JOIN_BAD_TEXT;
    }
    out += " --filter=" + qf;
  }
  if (!aggr.empty()) {
    // No quoting is needed: by now aggr is a fixed word, or "seq:" with an optional sign and
    // digits.
    out += " --aggr=" + aggr;
  }
  if (req.no_header) {
    out += " --no-header";
  }
  if (req.verbose) {
    out += " --verbose";
  }
  *line = out;
  return JOIN_LINE_OK;
}

// Gives text only for faults about a badly formed value and null for the rest. do_join_command
// handles those others before it asks for a message, so a new fault needs either a text here or a
// case there.
const char *join_fault_message(JoinLineFault fault) {
  switch (fault) {
  case JOIN_BAD_SEQ:
    return _("The 'seq' aggregator requires an integer parameter, as in seq:1");
  case JOIN_BAD_NAME:
    return _("Series and key names must be plain names (a letter, then letters, digits or '_')");
  case JOIN_BAD_AGGR:
    return _("The aggregation must be one of count, avg, sum, min, max, seq:n or spread");
  default:
    return nullptr;
  }
}

namespace {

// The dialog's record; it lives on gui_join_data's stack while the dialog runs.
struct JoinDialog {
  // The signal handlers hold pointers to this record and read the widgets through it, so it must
  // not move or go away while the dialog is up.
  GtkWidget *dialog = nullptr;
  GtkWidget *import_entry = nullptr;
  GtkWidget *target_entry = nullptr;
  GtkWidget *inner_list = nullptr;
  GtkWidget *outer_list = nullptr;
  GtkWidget *inner_key1 = nullptr;
  GtkWidget *inner_key2 = nullptr;
  GtkWidget *outer_key1 = nullptr;
  GtkWidget *outer_key2 = nullptr;
  GtkWidget *filter_entry = nullptr;
  GtkWidget *aggr_combo = nullptr;
  GtkWidget *verbose_check = nullptr;
  std::vector<std::string> inner_names; // shown from 1: inner_names[k - 1]
  // Holds only what read_outer_names found in the file; the "$obsmajor" row is added by fill_list
  // and has no entry here.
  std::vector<std::string> outer_names;
  std::string file_name;
  // Set from the probe of a CSV file and passed on as --no-header; for other files it stays false.
  bool no_header = false;
};

// One list's paging state, kept on the list: the shown range vmin..vmax
// (from 1) of n names, and its two buttons.
struct ListPage {
  JoinDialog *jd;
  GtkWidget *list;
  const std::vector<std::string> *names;
  // Decides whether the list gets the "$obsmajor" row and which grid column its buttons go in.
  bool outer;
  // With no names the range is 1..0, which the loop in fill_list takes as empty.
  int vmin, vmax;
  // Both buttons share one handler, which tells them apart by comparing with prev.
  GtkWidget *prev, *next;
};

// The text belongs to the entry, so a copy is trimmed. g_strstrip works in place and returns the
// same pointer, so s is what must be freed.
std::string entry_value(GtkWidget *entry) {
  char *s = g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(entry))));
  std::string out = s;
  g_free(s);
  return out;
}

// Rebuilds the rows from vmin and vmax and brings the buttons into line with them. Callers set the
// range first, and both buttons must already exist.
void fill_list(ListPage *pg) {
  auto *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(pg->list)));
  gtk_list_store_clear(store);
  GtkTreeIter it;
  // This row comes on top of the page and is not counted in vmin..vmax, so a full first page of
  // the file's list has 51 rows.
  if (pg->outer && pg->vmin == 1) {
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, "$obsmajor", -1);
  }
  for (int k = pg->vmin; k <= pg->vmax; k++) {
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, (*pg->names)[k - 1].c_str(), -1);
  }
  const int n = static_cast<int>(pg->names->size());
  // Greying out the buttons at the ends is what keeps next_prev_clicked within the names, as it
  // does not test for a further page itself.
  gtk_widget_set_sensitive(pg->prev, pg->vmin > 1);
  gtk_widget_set_sensitive(pg->next, pg->vmax < n);
  // The range is also kept on the list widget and renewed at each fill, so it can be read there
  // without the ListPage.
  g_object_set_data(G_OBJECT(pg->list), "vmin", GINT_TO_POINTER(pg->vmin));
  g_object_set_data(G_OBJECT(pg->list), "vmax", GINT_TO_POINTER(pg->vmax));
}

void next_prev_clicked(GtkWidget *button, ListPage *pg) {
  const int n = static_cast<int>(pg->names->size());
  if (button == pg->prev) {
    // With 120 names, going back from 101..120 gives first = 51 and vmax = 100, so the page is
    // 51..100 again. vmax must be taken from the old vmin before that is overwritten.
    int first = std::max(1, pg->vmin - JOIN_PAGE);
    pg->vmax = pg->vmin - 1;
    pg->vmin = first;
  } else {
    // vmin uses the old vmax, so it is set before vmax moves. With 120 names, 51..100 becomes
    // 101..120, as min(120, 150) cuts the last page short.
    pg->vmin = pg->vmax + 1;
    pg->vmax = std::min(n, pg->vmax + JOIN_PAGE);
  }
  fill_list(pg);
}

// The name selected in a list, or "".
std::string selected_name(GtkWidget *list) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
  GtkTreeModel *model = nullptr;
  GtkTreeIter it;
  std::string out;
  // This call needs the single selection mode set in name_list; GTK does not allow it with
  // multiple selection.
  if (gtk_tree_selection_get_selected(sel, &model, &it)) {
    char *s = nullptr;
    // The model hands out a copy of the string, which is freed here after it is copied into out.
    gtk_tree_model_get(model, &it, 0, &s, -1);
    out = s != nullptr ? s : "";
    g_free(s);
  }
  return out;
}

// An arrow copies its list's selected name into its entry.
void arrow_clicked(GtkWidget *button, GtkWidget *entry) {
  // The list and the record were attached to the button by arrow_button; the target entry comes as
  // the handler's data.
  auto *list = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(button), "list"));
  std::string name = selected_name(list);
  auto *jd = static_cast<JoinDialog *>(g_object_get_data(G_OBJECT(button), "joiner"));
  // With nothing selected the entry keeps its text. An accessor cannot be imported, so it is
  // refused for that entry, yet still reaches the outer keys and the filter.
  if (name.empty() || (name[0] == '$' && entry == jd->import_entry)) {
    return;
  }
  gtk_entry_set_text(GTK_ENTRY(entry), name.c_str());
}

// Runs on the second press of a double click, by which time the first press has selected the row.
// It returns FALSE throughout so that the tree view still does its own handling.
gboolean dblclick_series_row(GtkWidget *list, GdkEventButton *event, GtkWidget *entry) {
  if (event->type != GDK_2BUTTON_PRESS) {
    return FALSE;
  }
  std::string name = selected_name(list);
  // Accessors are skipped because a double click in the file's list goes to the import entry.
  if (!name.empty() && name[0] != '$') {
    gtk_entry_set_text(GTK_ENTRY(entry), name.c_str());
  }
  return FALSE;
}

// Blanks the entries and puts the hints back. The inner keys' hints are left alone, so
// "auto-detect" stays where gui_join_data set it.
void clear_joiner(GtkWidget *, JoinDialog *jd) {
  for (GtkWidget *e : {jd->import_entry, jd->inner_key1, jd->inner_key2, jd->target_entry,
                       jd->outer_key1, jd->outer_key2, jd->filter_entry}) {
    gtk_entry_set_text(GTK_ENTRY(e), "");
  }
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd->target_entry), _("same as above"));
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd->outer_key1), _("same as inner"));
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd->outer_key2), _("same as inner"));
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd->filter_entry), _("none"));
  // The combo's editable text lives in its child entry, so that is what gets cleared.
  GtkWidget *ae = gtk_bin_get_child(GTK_BIN(jd->aggr_combo));
  gtk_entry_set_text(GTK_ENTRY(ae), "");
  gtk_entry_set_placeholder_text(GTK_ENTRY(ae), _("none"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(jd->verbose_check), FALSE);
}

// Each click reads the entries afresh, so after a failure the user can correct one field and press
// OK again. Only a successful join closes the dialog.
void do_join_command(GtkWidget *, JoinDialog *jd) {
  JoinRequest req;
  req.file = jd->file_name;
  req.import = entry_value(jd->import_entry);
  req.target = entry_value(jd->target_entry);
  req.ikey1 = entry_value(jd->inner_key1);
  req.ikey2 = entry_value(jd->inner_key2);
  req.okey1 = entry_value(jd->outer_key1);
  req.okey2 = entry_value(jd->outer_key2);
  req.filter = entry_value(jd->filter_entry);
  req.aggr = entry_value(gtk_bin_get_child(GTK_BIN(jd->aggr_combo)));
  req.no_header = jd->no_header;
  req.verbose = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(jd->verbose_check)) != FALSE;

  std::string line;
  JoinLineFault fault = join_command_line(req, &line);
  // A missing field just gets the focus, without a message; a badly formed value gets an error
  // box.
  switch (fault) {
  case JOIN_LINE_OK:
    break;
  case JOIN_NO_IMPORT:
    gtk_widget_grab_focus(jd->import_entry);
    return;
  case JOIN_NO_IKEY1:
    gtk_widget_grab_focus(jd->inner_key1);
    return;
  case JOIN_NO_IKEY2:
    gtk_widget_grab_focus(jd->inner_key2);
    return;
  case JOIN_BAD_TEXT:
    gui_errmsg(E_DATA);
    return;
  default:
    errbox(join_fault_message(fault));
    // These two faults point at one field, so the focus goes there. A bad name may be in any of
    // six entries, so the focus stays put.
    if (fault == JOIN_BAD_SEQ || fault == JOIN_BAD_AGGR) {
      gtk_widget_grab_focus(jd->aggr_combo);
    }
    return;
  }

  PrintBuffer *details = nullptr;
  // Without the check box details stays null and no report is shown. If the buffer cannot be
  // opened the command is not run.
  if (req.verbose && bufopen(&details)) {
    return;
  }
  int err = run_and_record_line(line, details);
  if (details != nullptr) {
    // the details are shown whatever the outcome
    if (err) {
      // The error text is added to the report, so that it can be read next to the steps that led
      // to it.
      const char *msg = vemzo_errmsg_get();
      if (msg != nullptr && *msg != '\0') {
        pprintf(details, "%s\n", msg);
      }
    }
    view_buffer(details, 78, 350, _("vemzo: join"), ROLE_IMPORT_REPORT, nullptr);
  }
  if (err) {
    gui_errmsg(err);
    return; // the dialog stays for a correction
  }
  // Reached only on success: after a failed join neither the modified mark nor the main series
  // list is touched here.
  mark_dataset_as_modified();
  populate_varlist();
  infobox(_("Data appended OK\n"));
  // This ends the wait in gui_join_data, whose stack holds jd, so it comes last and no widget is
  // used after it.
  gtk_widget_destroy(jd->dialog);
}

GtkWidget *name_list(void) {
  GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds its own reference to the store, so the store now lives as long as the view;
  // fill_list gets it back from there.
  g_object_unref(store);
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(
                                                       nullptr, cell, "text", 0, nullptr));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                              GTK_SELECTION_SINGLE);
  return view;
}

GtkWidget *scrolled(GtkWidget *list) {
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  // The width is at least 140 pixels so that names stay readable; the height is left to the grid,
  // and vexpand takes what is spare.
  gtk_widget_set_size_request(sw, 140, -1);
  gtk_widget_set_vexpand(sw, TRUE);
  gtk_container_add(GTK_CONTAINER(sw), list);
  return sw;
}

GtkWidget *join_entry(const char *accessible) {
  GtkWidget *e = gtk_entry_new();
  // Matches the limit in plain_name, so a longer name cannot be typed. The filter entry has this
  // lifted afterwards.
  gtk_entry_set_max_length(GTK_ENTRY(e), 31);
  gtk_entry_set_width_chars(GTK_ENTRY(e), 20);
  // The visible labels are separate widgets not tied to the entries, so each entry carries its own
  // name for screen readers.
  atk_object_set_name(gtk_widget_get_accessible(e), accessible);
  return e;
}

// The arrow points from the list to the entry: rightwards for the dataset's list on the left,
// leftwards for the file's list on the right.
GtkWidget *arrow_button(JoinDialog *jd, GtkWidget *list, GtkWidget *entry, bool rightwards) {
  GtkWidget *b =
      gtk_button_new_from_icon_name(rightwards ? "go-next" : "go-previous", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_size_request(b, 32, -1);
  gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
  // arrow_clicked reads "list" and "joiner" back, so the keys must match there. The pointers are
  // borrowed and nothing is freed with the button.
  g_object_set_data(G_OBJECT(b), "list", list);
  g_object_set_data(G_OBJECT(b), "entry", entry);
  g_object_set_data(G_OBJECT(b), "joiner", jd);
  g_signal_connect(b, "clicked", G_CALLBACK(arrow_clicked), entry);
  return b;
}

GtkWidget *left_label(const char *text) {
  GtkWidget *l = gtk_label_new(text);
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  return l;
}

// Reads the file's series names; 0 or the error (shown).
int read_outer_names(const char *fname, int ftype, std::vector<std::string> *out, bool *noheader) {
  char **names = nullptr;
  int n = 0;
  int err = 0;
  // Anything that is not CSV is read as the program's own data file. Only the CSV probe can report
  // a missing header line, so *noheader is otherwise left as the caller set it.
  if (ftype == VEMZO_FILE_CSV) {
    OptionFlags opt = 0;
    err = probe_csv(fname, &names, &n, &opt);
    *noheader = (opt & vemzo_opt('H')) != 0;
  } else {
    err = vemzo_read_vmd_varnames(fname, &names, &n);
  }
  // The error is shown here, so gui_join_data only has to return it.
  if (err) {
    gui_errmsg(err);
    return err;
  }
  for (int i = 0; i < n; i++) {
    // A null name becomes an empty string, so the list keeps one entry for each name reported.
    out->emplace_back(names[i] != nullptr ? names[i] : "");
  }
  // The two readers return different kinds of array: one is freed by its count, the other as a
  // null-terminated GLib string array.
  if (ftype == VEMZO_FILE_CSV) {
    strings_array_free(names, n);
  } else {
    g_strfreev(names);
  }
  return 0;
}

} // namespace

// Returns an error only when the file's names cannot be read. Having nothing to do, cancelling and
// joining all give 0, so the result does not tell whether data were added.
int gui_join_data(const char *file_name, int file_type) {
  if (dataset == nullptr || file_name == nullptr || maybe_raise_dialog()) {
    return 0;
  }
  JoinDialog jd;
  jd.file_name = file_name;
  // Read before any widget is made, so a failure leaves no dialog to take down.
  int err = read_outer_names(file_name, file_type, &jd.outer_names, &jd.no_header);
  if (err) {
    return err;
  }
  // Starts at 1, so series 0 of the dataset is not offered as a key.
  for (int i = 1; i < dataset->series_count; i++) {
    jd.inner_names.emplace_back(dataset->series_names[i]);
  }

  // The blocking flag matters: this record and the ListPages below are on the stack, and the
  // handlers point to them until the show call returns.
  jd.dialog = vemzo_dialog_new(_("vemzo: join data"), nullptr, DLG_BLOCKING | DLG_RESIZABLE);
  gtk_window_set_default_size(GTK_WINDOW(jd.dialog), 600, 400);
  g_signal_connect(jd.dialog, "key-press-event", G_CALLBACK(esc_kills_window), nullptr);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(jd.dialog));
  char *base = g_path_get_basename(file_name);
  char *head = g_strdup_printf(_("Import data from %s"), base);
  gtk_box_pack_start(GTK_BOX(vbox), gtk_label_new(head), FALSE, FALSE, 5);
  g_free(head);
  g_free(base);

  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 4);
  gtk_box_pack_start(GTK_BOX(vbox), grid, TRUE, TRUE, 5);

  jd.inner_list = name_list();
  atk_object_set_name(gtk_widget_get_accessible(jd.inner_list), _("current series"));
  jd.outer_list = name_list();
  atk_object_set_name(gtk_widget_get_accessible(jd.outer_list), _("series in file"));
  // The grid has the dataset's list in column 0, its arrows in 1, labels and entries in 2 and 3,
  // the file's arrows in 4 and its list in 5. The lists span rows 0 to 7, which leaves row 8 for
  // the paging buttons.
  gtk_grid_attach(GTK_GRID(grid), scrolled(jd.inner_list), 0, 0, 1, 8);
  gtk_grid_attach(GTK_GRID(grid), scrolled(jd.outer_list), 5, 0, 1, 8);

  jd.import_entry = join_entry(_("import series"));
  jd.target_entry = join_entry(_("named as"));
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd.target_entry), _("same as above"));
  jd.inner_key1 = join_entry(_("inner key 1"));
  jd.inner_key2 = join_entry(_("inner key 2"));
  jd.outer_key1 = join_entry(_("outer key 1"));
  jd.outer_key2 = join_entry(_("outer key 2"));
  jd.filter_entry = join_entry(_("filter"));
  gtk_entry_set_max_length(GTK_ENTRY(jd.filter_entry), 0); // a formula may be long
  // For time series the inner keys may be left blank, and the hint says so; for other data they
  // get no hint.
  if (dataset->structure == DS_TIME_SERIES || dataset->structure == DS_SPECIAL_TIME_SERIES) {
    gtk_entry_set_placeholder_text(GTK_ENTRY(jd.inner_key1), _("auto-detect"));
    gtk_entry_set_placeholder_text(GTK_ENTRY(jd.inner_key2), _("auto-detect"));
  }
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd.outer_key1), _("same as inner"));
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd.outer_key2), _("same as inner"));
  gtk_entry_set_placeholder_text(GTK_ENTRY(jd.filter_entry), _("none"));

  gtk_grid_attach(GTK_GRID(grid), left_label(_("import series")), 2, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), jd.import_entry, 3, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), left_label(_("named as")), 2, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), jd.target_entry, 3, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), left_label(_("inner key")), 2, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), left_label(_("outer key")), 3, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), jd.inner_key1, 2, 3, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), jd.outer_key1, 3, 3, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), jd.inner_key2, 2, 4, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), jd.outer_key2, 3, 4, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), left_label(_("filter")), 2, 5, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), jd.filter_entry, 3, 5, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), left_label(_("aggregation")), 2, 6, 1, 1);
  jd.aggr_combo = combo_box_text_new_with_entry();
  // "seq:" is only a stem: chosen as it stands it is refused with JOIN_BAD_SEQ until a number is
  // typed after it.
  for (const char *a : {"count", "avg", "sum", "min", "max", "seq:", "spread"}) {
    combo_box_append_text(jd.aggr_combo, a);
  }
  GtkWidget *aggr_entry = gtk_bin_get_child(GTK_BIN(jd.aggr_combo));
  gtk_entry_set_placeholder_text(GTK_ENTRY(aggr_entry), _("none"));
  atk_object_set_name(gtk_widget_get_accessible(aggr_entry), _("aggregation"));
  gtk_grid_attach(GTK_GRID(grid), jd.aggr_combo, 3, 6, 1, 1);
  jd.verbose_check = gtk_check_button_new_with_label(_("show details of importation"));
  gtk_grid_attach(GTK_GRID(grid), jd.verbose_check, 2, 7, 2, 1);

  // arrows: inner list to the inner keys, outer list to the import, outer keys and filter
  gtk_grid_attach(GTK_GRID(grid), arrow_button(&jd, jd.inner_list, jd.inner_key1, true), 1, 3, 1,
                  1);
  gtk_grid_attach(GTK_GRID(grid), arrow_button(&jd, jd.inner_list, jd.inner_key2, true), 1, 4, 1,
                  1);
  // Each number is the grid row of the entry, so the arrow sits level with it; moving an entry
  // means changing its row here too.
  const std::pair<GtkWidget *, int> outer_rows[] = {
      {jd.import_entry, 0}, {jd.outer_key1, 3}, {jd.outer_key2, 4}, {jd.filter_entry, 5}};
  for (const auto &[entry, row] : outer_rows) {
    gtk_grid_attach(GTK_GRID(grid), arrow_button(&jd, jd.outer_list, entry, false), 4, row, 1, 1);
  }
  // A double click is a shortcut for the likeliest arrow: the first inner key on the left, the
  // import series on the right.
  g_signal_connect(jd.inner_list, "button-press-event", G_CALLBACK(dblclick_series_row),
                   jd.inner_key1);
  g_signal_connect(jd.outer_list, "button-press-event", G_CALLBACK(dblclick_series_row),
                   jd.import_entry);

  // the lists, paged by 50 when either side is longer
  const int n_inner = static_cast<int>(jd.inner_names.size());
  const int n_outer = static_cast<int>(jd.outer_names.size());
  // With 30 names the first page is 1..30, with 120 it is 1..50, and with none it is 1..0.
  ListPage inner_pg{&jd,     jd.inner_list, &jd.inner_names, false, 1, std::min(n_inner, JOIN_PAGE),
                    nullptr, nullptr};
  ListPage outer_pg{&jd,     jd.outer_list, &jd.outer_names, true, 1, std::min(n_outer, JOIN_PAGE),
                    nullptr, nullptr};
  // One long list gives both lists their buttons, which keeps the two sides level; on the short
  // side both buttons stay greyed out.
  const bool paging = n_inner > JOIN_PAGE || n_outer > JOIN_PAGE;
  for (ListPage *pg : {&inner_pg, &outer_pg}) {
    // The buttons are made even when there is no paging, because fill_list sets their state in
    // either case.
    pg->prev = gtk_button_new_with_label("<<");
    pg->next = gtk_button_new_with_label(">>");
    g_signal_connect(pg->prev, "clicked", G_CALLBACK(next_prev_clicked), pg);
    g_signal_connect(pg->next, "clicked", G_CALLBACK(next_prev_clicked), pg);
    g_object_set_data(G_OBJECT(pg->list), "prev-button", pg->prev);
    g_object_set_data(G_OBJECT(pg->list), "next-button", pg->next);
    if (paging) {
      GtkWidget *hb = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
      gtk_box_pack_start(GTK_BOX(hb), pg->prev, TRUE, TRUE, 0);
      gtk_box_pack_start(GTK_BOX(hb), pg->next, TRUE, TRUE, 0);
      gtk_grid_attach(GTK_GRID(grid), hb, pg->outer ? 5 : 0, 8, 1, 1);
    } else {
      // never packed: owned here until the dialog goes
      g_object_ref_sink(pg->prev);
      g_object_ref_sink(pg->next);
    }
    // Must follow the creation of both buttons, since it uses them at once.
    fill_list(pg);
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(jd.dialog));
  context_help_button(aa, JOIN_HELP_CODE);
  GtkWidget *b = gtk_button_new_with_label(_("Clear"));
  gtk_container_add(GTK_CONTAINER(aa), b);
  g_signal_connect(b, "clicked", G_CALLBACK(clear_joiner), &jd);
  cancel_delete_button(aa, jd.dialog);
  b = ok_button(aa);
  g_signal_connect(b, "clicked", G_CALLBACK(do_join_command), &jd);
  // GTK requires a widget to be able to be the default before it can be made the default.
  gtk_widget_set_can_default(b, TRUE);
  gtk_widget_grab_default(b);
  gtk_widget_grab_focus(jd.import_entry);

  // Makes the widgets reachable by name from the dialog alone, without the JoinDialog record. The
  // pointers are borrowed, so they are good only while the dialog exists.
  g_object_set_data(G_OBJECT(jd.dialog), "import-entry", jd.import_entry);
  g_object_set_data(G_OBJECT(jd.dialog), "target-entry", jd.target_entry);
  g_object_set_data(G_OBJECT(jd.dialog), "inner-key1", jd.inner_key1);
  g_object_set_data(G_OBJECT(jd.dialog), "inner-key2", jd.inner_key2);
  g_object_set_data(G_OBJECT(jd.dialog), "outer-key1", jd.outer_key1);
  g_object_set_data(G_OBJECT(jd.dialog), "outer-key2", jd.outer_key2);
  g_object_set_data(G_OBJECT(jd.dialog), "filter-entry", jd.filter_entry);
  g_object_set_data(G_OBJECT(jd.dialog), "aggr-combo", jd.aggr_combo);
  g_object_set_data(G_OBJECT(jd.dialog), "verbose-check", jd.verbose_check);
  g_object_set_data(G_OBJECT(jd.dialog), "inner-list", jd.inner_list);
  g_object_set_data(G_OBJECT(jd.dialog), "outer-list", jd.outer_list);

  gtk_widget_show_all(jd.dialog); // blocks until the dialog is gone
  // The same test as where the references were taken. Buttons that were packed belonged to the
  // dialog and went with it, so dropping a reference to them here would be one too many.
  if (!paging) {
    for (ListPage *pg : {&inner_pg, &outer_pg}) {
      g_object_unref(pg->prev);
      g_object_unref(pg->next);
    }
  }
  return 0;
}
