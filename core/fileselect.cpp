// The one file chooser of the GUI program: dialog kind, filters, start folder
// and suggested name by action, and the handlers that receive the path.
#include "core/fileselect.h"

#include <cstring>
#include <string>

#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>

#include "commands/dataattrs.h"
#include "commands/datasave.h"
#include "commands/reshape.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/filelists.h"
#include "core/progkind.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "data/dbwin.h"
#include "core/vemzowin32.h"
#include "models/latex.h"
#include "models/session.h"
#include "plots/graphsaver.h"
#include "plots/ploteditor.h"
#include "plots/plotmenu.h"
#include "plots/plotwin.h"
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

// Paths are never longer than this (the recent lists and settings hold 260 bytes).
constexpr size_t FILESEL_MAXPATH = 259;

// KIND_PICK also takes an existing file but, unlike KIND_OPEN, gets no filters and neither uses
// nor updates the remembered folder; KIND_FOLDER shares those two limits. KIND_NONE means that the
// action has no dialog.
enum ChooserKind { KIND_NONE, KIND_OPEN, KIND_PICK, KIND_SAVE, KIND_FOLDER };

// One row ties an action to its default extension, dot included. The extension serves as dialog
// filter, as ending for a saved name, as part of an open dialog's title and in suggested export
// names.
struct ActionExt {
  int action;
  const char *ext;
};

// Looked up by get_extension_for_action, where the first matching row wins. The whole-data native
// saves have no row because their extension depends on the filter chosen in the dialog; an action
// with no extension at all gets the filter "*" and its file name is left as typed.
const ActionExt action_map[] = {
    {FC_OPEN_RATS_DB, ".rat"},
    {FC_OPEN_PCGIVE_DB, ".bn7"},
    {FC_OPEN_SCRIPT, ".inp"},
    {FC_OPEN_SESSION, ".vemzo"},
    {FC_OPEN_PLOT_BARS, ".txt"},
    {FC_EDIT_PACKAGE, ".vpk"},
    {FC_OPEN_SPEC, ".spec"},
    {FC_EXPORT_OCTAVE, ".m"},
    {FC_EXPORT_R, ".txt"},
    {FC_EXPORT_CSV, ".csv"},
    {FC_EXPORT_DAT, ".dat"},
    {FC_EXPORT_STATA, ".dta"},
    {FC_EXPORT_JMULTI, ".dat"},
    {FC_EXPORT_DB, ".bin"},
    {FC_SAVE_SELECTION, ".vmd"},
    {FC_SAVE_TEX, ".tex"},
    {FC_SAVE_RTF, ".rtf"},
    {FC_SAVE_FILE_VIEW, ".txt"},
    {FC_SAVE_SCRIPT, ".inp"},
    {FC_SAVE_OUTPUT_TEXT, ".txt"},
    {FC_SAVE_SESSION, ".vemzo"},
    {FC_SAVE_GNUPLOT, ".plt"},
    {FC_SAVE_R, ".R"},
    {FC_SAVE_OX, ".ox"},
    {FC_SAVE_OCTAVE, ".m"},
    {FC_SAVE_PYTHON, ".py"},
    {FC_SAVE_STATA, ".do"},
    {FC_SAVE_JULIA, ".jl"},
    {FC_SAVE_DYNARE, ".mod"},
    {FC_SAVE_LPSOLVE, ".lp"},
    {FC_SAVE_SPEC_TEXT, ".spec"},
    {FC_SAVE_X13_SPEC, ".spc"},
    {FC_SAVE_HELP_TEXT, ".txt"},
    {FC_SAVE_TEXT, ".txt"},
    {FC_SAVE_SESSION_CMDS, ".inp"},
    {FC_SAVE_PACKAGE, ".vpk"},
    {FC_SAVE_PACKAGE_SCRIPT, ".inp"},
    {FC_SAVE_MARKERS, ".txt"},
    {FC_SAVE_LABELS, ".txt"},
    {FC_SAVE_PACKAGE_SPEC, ".spec"},
    {FC_SAVE_PACKAGE_ZIP, ".zip"},
    {FC_SAVE_GEOJSON, ".geojson"},
    {FC_WRITE_GEOJSON, ".geojson"},
    {FC_SELECT_PDF, ".pdf"},
};

// A row of the data-file filters. The label is marked for translation here and translated when the
// filter is made, so the table itself can be constant.
struct DataFilter {
  const char *label;
  const char *pattern;
  const char *extra; // nullptr: none; "" : the upper-case form of pattern
};

// The position of a row matters: it is the filter index remembered between dialogs, set_filters
// picks rows 0, 12 and 13 by number for FC_OPEN_ANY, and it expects "all files" to stay last. A
// row inserted in the middle needs those numbers changed too.
const DataFilter data_filters[] = {
    {N_("Vemzo datafiles (*.vmd, *.vmdb)"), "*.vmd", "*.vmdb"},
    {N_("CSV files (*.csv)"), "*.csv", "*.csv.gz"},
    {N_("ASCII files (*.txt)"), "*.txt", ""},
    {N_("Gnumeric files (*.gnumeric)"), "*.gnumeric", ""},
    {N_("Open Document files (*.ods)"), "*.ods", ""},
    {N_("Excel files (*.xls)"), "*.xls", ""},
    {N_("Excel files (*.xlsx)"), "*.xlsx", ""},
    {N_("Stata files (*.dta)"), "*.dta", ""},
    {N_("Eviews files (*.wf1)"), "*.wf1", ""},
    {N_("SPSS files (*.sav)"), "*.sav", ""},
    {N_("SAS xport files (*.xpt)"), "*.xpt", ""},
    {N_("JMulTi files (*.dat)"), "*.dat", ""},
    {N_("Shapefiles (*.shp)"), "*.shp", ""},
    {N_("GeoJSON files (*.geojson, *.json)"), "*.geojson", "*.json"},
    {N_("all files (*.*)"), "*", nullptr},
};
constexpr int N_DATA_FILTERS = sizeof data_filters / sizeof data_filters[0];

// The role links a filter to a kind of editor, so that a dialog opened from an R editor, for
// example, can start on "*.R".
struct ScriptFilter {
  const char *label;
  const char *pattern;
  int role;
};

// Row 0 must stay the program's own scripts, since FC_OPEN_ANY asks for it by number. The second
// Stata suffix does not fit in a row and is added in make_script_filter.
const ScriptFilter script_filters[] = {
    {N_("vemzo script files (*.inp)"), "*.inp", ROLE_SCRIPT_EDITOR},
    {N_("GNU R files (*.R)"), "*.R", ROLE_R_EDITOR},
    {N_("gnuplot files (*.plt)"), "*.plt", ROLE_GNUPLOT_EDITOR},
    {N_("GNU Octave files (*.m)"), "*.m", ROLE_OCTAVE_EDITOR},
    {N_("Python files (*.py)"), "*.py", ROLE_PYTHON_EDITOR},
    {N_("Julia files (*.jl)"), "*.jl", ROLE_JULIA_EDITOR},
    {N_("Ox files (*.ox)"), "*.ox", ROLE_OX_EDITOR},
    {N_("Stata files (*.do, *.ado)"), "*.do", ROLE_STATA_EDITOR},
    {N_("Dynare files (*.mod)"), "*.mod", ROLE_DYNARE_EDITOR},
    {N_("lpsolve files (*.lp)"), "*.lp", ROLE_LPSOLVE_EDITOR},
};

// State kept for the whole run.
std::string savedir;
// Index into data_filters of the filter in force when a data file was last accepted for opening or
// appending. A cancelled dialog leaves it alone, and the next such dialog starts on it.
int open_filter_index = 0;
// The binary native filter was chosen in this call.
bool vmdb_save = false;

// Tests run from single actions to ranges, so an action that is named singly and also lies in a
// later range gets the kind of the earlier test. The ranges rest on the numeric order of the FC_
// constants: a new action must be numbered inside the range of its kind, or it ends as KIND_NONE
// and is refused as unknown.
ChooserKind kind_of(int action) {
  if (action == FC_SAVE_DATA) {
    return KIND_NONE;
  }
  if (action == FC_UPLOAD_PACKAGE || action == FC_SET_PROGRAM_PATH || action == FC_SET_HOSTS_FILE ||
      action == FC_SELECT_PDF) {
    return KIND_PICK;
  }
  if (action >= FC_SET_DIR_PATH && action <= FC_SET_DB_DIR) {
    return KIND_FOLDER;
  }
  if (action >= FC_OPEN_DATA && action < FC_SAVE_FIRST_ACTION) {
    return KIND_OPEN;
  }
  if (action > FC_SAVE_DATA && action <= FC_WRITE_GEOJSON) {
    return KIND_SAVE;
  }
  return KIND_NONE;
}

// The listed numbers are refused even when they lie between the first and last action. Without
// this, kind_of could give such a number a kind through its range tests and a dialog would open
// for an action that does not exist.
bool is_valid_action(int action) {
  static const int gaps[] = {314, 317, 330, 331, 363, 364};
  if (action < FC_OPEN_DATA || action > FC_SELECT_PDF) {
    return false;
  }
  for (int g : gaps) {
    if (action == g) {
      return false;
    }
  }
  return true;
}

// Save actions whose handler writes a viewer's text.
bool is_viewer_text_save(int action) {
  return action == FC_SAVE_FILE_VIEW || action == FC_SAVE_SCRIPT || action == FC_SAVE_OUTPUT_TEXT ||
         (action >= FC_SAVE_GNUPLOT && action <= FC_SAVE_TEXT);
}

// Save actions whose handler writes a print buffer's text.
bool is_prn_text_save(int action) {
  return action == FC_EXPORT_CSV || action == FC_SAVE_RTF || action == FC_SAVE_OUTPUT_TEXT;
}

// Native saves that offer a compression level.
bool takes_compression(int action) {
  return action == FC_SAVE_DATA_AS || action == FC_SAVE_DATA_COPY || action == FC_SAVE_SELECTION ||
         action == FC_SAVE_BOOTSTRAP_DATA;
}

// Save actions whose handler stores the dataset.
bool is_data_store(int action, int source) {
  if (action == FC_EXPORT_CSV) {
    return source != FC_SRC_PRN;
  }
  return (action >= FC_SAVE_DATA_AS && action <= FC_SAVE_BINARY_DATA);
}

// A text save needs its text: a window's or a print buffer's.
bool has_text_source(int action, int source, gpointer data) {
  if (is_data_store(action, source) ||
      (!is_prn_text_save(action) && !is_viewer_text_save(action))) {
    return true;
  }
  if (data == nullptr) {
    return false;
  }
  return (source == FC_SRC_PRN && is_prn_text_save(action)) ||
         (source == FC_SRC_VIEWER && is_viewer_text_save(action));
}

// What the action's handler would do, in the user's words, when this program
// cannot do it yet (NULL when it can). Such an action is refused before the
// user picks a file, so that no chosen file is taken and then ignored.
const char *missing_feature(int action, int source, gpointer data) {
  switch (action) {
  case FC_OPEN_PLOT_BARS:
    // the chosen file goes to the plot editor that asked for it
    return data != nullptr ? nullptr : N_("Adding shaded periods to a plot from a file");
  case FC_EDIT_PACKAGE:
    return N_("Editing a function package");
  case FC_UPLOAD_PACKAGE:
    return N_("Uploading a function package");
  case FC_EXPORT_DAT:
    return N_("Exporting data in PcGive format");
  case FC_EXPORT_JMULTI:
    return N_("Exporting data in JMulTi format");
  case FC_EXPORT_DB:
    return N_("Exporting data to a vemzo database");
  case FC_SAVE_TEX:
    // TeX output of a window comes in a print buffer; with no data it is the graph page
    return data == nullptr || source == FC_SRC_PRN
               ? nullptr
               : N_("Saving TeX output that is not in a buffer");
  case FC_SAVE_GRAPH:
  case FC_SAVE_GRAPHIC:
    // the plot window and the export dialog hand over what is to be drawn
    return data != nullptr ? nullptr : N_("Saving a graph as an image");
  case FC_SAVE_PACKAGE:
    return N_("Saving a function package");
  case FC_SAVE_PACKAGE_SCRIPT:
    return N_("Saving a function package as a script");
  case FC_SAVE_PACKAGE_SPEC:
    return N_("Saving a function package's spec file");
  case FC_SAVE_PACKAGE_ZIP:
    return N_("Saving a function package as a zip file");
  case FC_SELECT_PDF:
    return N_("Attaching a PDF document to a function package");
  case FC_SAVE_BOOTSTRAP_DATA:
    return N_("Saving bootstrap data");
  case FC_SAVE_GEOJSON:
  case FC_WRITE_GEOJSON:
    return N_("Saving a map as GeoJSON");
  case FC_SET_PROGRAM_PATH:
  case FC_SET_DIR_PATH:
  case FC_SET_HOSTS_FILE:
    // the preferences dialog hands over the entry that receives the path
    return data != nullptr && GTK_IS_ENTRY(data) ? nullptr
                                                 : N_("Choosing a path for the preferences");
  case FC_SET_PACKAGE_DIR:
    return N_("Looking for function packages in another folder");
  case FC_SAVE_GNUPLOT:
    // The flag and the data pointer are read only once the source says that data is a viewer
    // window. Other editors save their gnuplot text normally.
    if (source == FC_SRC_VIEWER && data != nullptr &&
        (static_cast<ViewerWindow *>(data)->flags & VWIN_FLAG_PLOT_EDITOR) &&
        static_cast<ViewerWindow *>(data)->data != nullptr) {
      return N_("Saving a map plot");
    }
    return nullptr;
  default:
    return nullptr;
  }
}

// For KIND_OPEN this is a fallback: gtk_file_selector replaces it by a title with the extension
// when the action has one, script opening excepted.
const char *action_title(int action) {
  switch (kind_of(action)) {
  case KIND_OPEN:
    return action == FC_INSTALL_PACKAGE ? _("vemzo: install function package")
                                        : _("vemzo: open file");
  case KIND_PICK:
    return action == FC_SELECT_PDF ? _("vemzo: select PDF file") : _("vemzo: select file");
  case KIND_FOLDER:
    return _("vemzo: select directory");
  case KIND_SAVE:
    if (action == FC_SAVE_GEOJSON) {
      return _("vemzo: save map as geojson");
    }
    if (action == FC_WRITE_GEOJSON) {
      return _("vemzo: write map as geojson");
    }
    return _("vemzo: save file");
  default:
    return "vemzo";
  }
}

// The pattern with every letter after its first character upper-cased.
std::string upper_pattern(const char *pat) {
  std::string s(pat);
  for (size_t i = 1; i < s.size(); i++) {
    s[i] = g_ascii_toupper(s[i]);
  }
  return s;
}

// GTK matches patterns case-sensitively, so DATA.CSV would be hidden by "*.csv" alone. A pattern
// without lower-case letters, such as "*" or "*.R", is added once.
void add_pattern_and_upper(GtkFileFilter *f, const char *pat) {
  gtk_file_filter_add_pattern(f, pat);
  std::string up = upper_pattern(pat);
  if (up != pat) {
    gtk_file_filter_add_pattern(f, up.c_str());
  }
}

// Row i as a filter. With open_data the second pattern joins in: "*.txt" also gets "*.TXT" from
// its empty extra, while "*.csv" gets "*.csv.gz" instead of an upper-case form. The caller hands
// the new filter to a chooser, which then owns it.
GtkFileFilter *make_data_filter(int i, bool open_data) {
  const DataFilter &d = data_filters[i];
  GtkFileFilter *f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, _(d.label));
  gtk_file_filter_add_pattern(f, d.pattern);
  if (open_data && d.extra != nullptr) {
    if (*d.extra == '\0') {
      std::string up = upper_pattern(d.pattern);
      if (up != d.pattern) {
        gtk_file_filter_add_pattern(f, up.c_str());
      }
    } else {
      gtk_file_filter_add_pattern(f, d.extra);
    }
  }
  if (open_data) {
    // gtk_file_selector reads this back after the dialog to learn which row was in force. Index 0
    // is stored as a null pointer, which reads back as 0 just as a missing entry would.
    g_object_set_data(G_OBJECT(f), "filter-index", GINT_TO_POINTER(i));
  }
  return f;
}

GtkFileFilter *make_script_filter(int i) {
  const ScriptFilter &s = script_filters[i];
  GtkFileFilter *f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, _(s.label));
  gtk_file_filter_add_pattern(f, s.pattern);
  if (s.role == ROLE_STATA_EDITOR) {
    gtk_file_filter_add_pattern(f, "*.ado");
  }
  return f;
}

// The filter "*" + extension (and its upper-case form), named by its pattern.
GtkFileFilter *make_action_filter(const char *ext) {
  GtkFileFilter *f = gtk_file_filter_new();
  std::string pat = std::string("*") + (ext != nullptr ? ext : "");
  gtk_file_filter_set_name(f, pat.c_str());
  add_pattern_and_upper(f, pat.c_str());
  return f;
}

// The two native filters of a whole-data save, each with its upper-case form.
void add_native_save_filters(GtkFileChooser *fc) {
  static const DataFilter native[] = {{N_("Vemzo datafiles (*.vmd)"), "*.vmd", ""},
                                      {N_("Vemzo binary datafiles (*.vmdb)"), "*.vmdb", ""}};
  for (const DataFilter &d : native) {
    GtkFileFilter *f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, _(d.label));
    add_pattern_and_upper(f, d.pattern);
    gtk_file_chooser_add_filter(fc, f);
  }
}

// False when no filter is set yet, which is the state when the compression widget is built, before
// set_filters has run.
bool filter_is_binary(GtkFileChooser *fc) {
  GtkFileFilter *f = gtk_file_chooser_get_filter(fc);
  const char *name = f != nullptr ? gtk_file_filter_get_name(f) : nullptr;
  return name != nullptr && strstr(name, "vmdb") != nullptr;
}

// Each filter is added to the chooser before it can be made the current one. For data files that
// is the row remembered from the last accepted dialog, for scripts the one that fits the asking
// editor's role. ext matters only in the last branch, where the action has a single filter.
void set_filters(GtkWidget *dlg, int action, int source, gpointer data, const char *ext) {
  GtkFileChooser *fc = GTK_FILE_CHOOSER(dlg);
  if (action == FC_OPEN_DATA || action == FC_APPEND_DATA) {
    GtkFileFilter *current = nullptr;
    for (int i = 0; i < N_DATA_FILTERS; i++) {
      GtkFileFilter *f = make_data_filter(i, true);
      gtk_file_chooser_add_filter(fc, f);
      if (i == open_filter_index) {
        current = f;
      }
    }
    if (current != nullptr) {
      gtk_file_chooser_set_filter(fc, current);
    }
  } else if (action == FC_OPEN_SCRIPT) {
    // data is read as a viewer window only for FC_SRC_VIEWER. Any other caller starts on the
    // program's own script type.
    int role = (source == FC_SRC_VIEWER && data != nullptr)
                   ? static_cast<ViewerWindow *>(data)->role
                   : ROLE_SCRIPT_EDITOR;
    for (const auto &s : script_filters) {
      // The pointer difference turns the loop's reference back into the row number that
      // make_script_filter takes.
      GtkFileFilter *f = make_script_filter(static_cast<int>(&s - script_filters));
      gtk_file_chooser_add_filter(fc, f);
      if (s.role == role) {
        gtk_file_chooser_set_filter(fc, f);
      }
    }
  } else if (action == FC_SAVE_DATA_AS || action == FC_SAVE_DATA_COPY ||
             action == FC_SAVE_BOOTSTRAP_DATA) {
    add_native_save_filters(fc);
  } else if (action == FC_OPEN_ANY) {
    // "All files" comes first because the action accepts anything; open_any_file sorts out the
    // type later. The numbers are the rows for the program's own data files, shapefiles and
    // GeoJSON.
    gtk_file_chooser_add_filter(fc, make_data_filter(N_DATA_FILTERS - 1, false));
    gtk_file_chooser_add_filter(fc, make_script_filter(0));
    for (int i : {0, 12, 13}) {
      gtk_file_chooser_add_filter(fc, make_data_filter(i, false));
    }
  } else {
    gtk_file_chooser_add_filter(fc, make_action_filter(ext));
  }
}

// The compression level of a native save, set on the store command's option
// Z when the widget goes (whether the dialog was accepted or not).
void compression_spin_destroyed(GtkWidget *spin, gpointer) {
  set_optval_int(CMD_STORE, vemzo_opt('Z'),
                 gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spin)));
}

// Compression does not apply to the binary format.
void filter_changed(GObject *fc, GParamSpec *, gpointer box) {
  gtk_widget_set_sensitive(GTK_WIDGET(box), !filter_is_binary(GTK_FILE_CHOOSER(fc)));
}

// Must be called before the dialog is run. The box is set insensitive while the binary filter is
// in force, and the direct call at the end gives it its first state, as the signal comes only on a
// later change.
void add_compression_widget(GtkWidget *dlg) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(_("Compression level (0 = none)"));
  GtkWidget *spin = gtk_spin_button_new_with_range(0, 9, 1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
  // small datasets are not worth compressing
  double bytes = dataset != nullptr
                     ? (dataset->series_count - 1.0) * static_cast<double>(dataset->obs_count) * 8
                     : 0;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), bytes > 30719 ? 1 : 0);
  gtk_widget_set_name(spin, "compression-level");
  atk_object_set_name(gtk_widget_get_accessible(spin), _("Compression level"));
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(box), spin, FALSE, FALSE, 5);
  g_signal_connect(spin, "destroy", G_CALLBACK(compression_spin_destroyed), nullptr);
  g_signal_connect(dlg, "notify::filter", G_CALLBACK(filter_changed), box);
  gtk_widget_show_all(box);
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dlg), box);
  filter_changed(G_OBJECT(dlg), nullptr, box);
}

// The base name of the data file with its extension dropped ("" for none)
// when drop(extension) says so, else replaced by ext (when ext is given).
std::string data_file_suggestion(bool (*change)(const char *dot), const char *ext) {
  if (datafile[0] == '\0') {
    return "";
  }
  char *base = g_path_get_basename(datafile);
  std::string name = base;
  g_free(base);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && change(name.c_str() + dot)) {
    name = name.substr(0, dot) + (ext != nullptr ? ext : "");
  }
  return name;
}

// An extension of four characters with its dot (".csv"), or ".gnumeric".
bool short_or_gnumeric(const char *dot) {
  return strlen(dot) == 4 || strcmp(dot, ".gnumeric") == 0;
}

bool short_or_spreadsheet(const char *dot) {
  return short_or_gnumeric(dot) || strcmp(dot, ".xlsx") == 0;
}

// An empty result leaves the dialog's name field alone.
std::string suggested_name(int action, int source) {
  switch (action) {
  case FC_SAVE_DATA_AS:
    // No extension is put back here because the user has yet to choose between the two native
    // formats; filesel_final_name adds the right one after the dialog.
    return data_file_suggestion(short_or_spreadsheet, nullptr);
  case FC_EXPORT_OCTAVE:
  case FC_EXPORT_R:
  case FC_EXPORT_CSV:
  case FC_EXPORT_DAT:
  case FC_EXPORT_STATA:
  case FC_EXPORT_JMULTI:
    // A print buffer's text is not the dataset, so the data file's name would mislead.
    if (source == FC_SRC_PRN) {
      return "";
    }
    return data_file_suggestion(short_or_gnumeric, get_extension_for_action(action, nullptr));
  case FC_SAVE_SESSION_CMDS:
    return "session.inp";
  case FC_SAVE_MARKERS:
    return "markers.txt";
  case FC_SAVE_LABELS:
    return "labels.txt";
  default:
    return "";
  }
}

// Writes text to path atomically; 0 or the error (shown).
int write_text(const char *path, const char *text) {
  size_t len = text != nullptr ? strlen(text) : 0;
  int err = vemzo_write_file_atomic(path, text != nullptr ? text : "", len, nullptr);
  if (err) {
    file_write_errbox(path);
  }
  return err;
}

// g_strlcpy returns the full length of path, so the test fails for a path of 260 bytes or more,
// and a shortened path never reaches the list. The local copy is needed because mkfilelist takes a
// writable buffer.
void add_to_recent(int type, const char *path) {
  char buf[FILE_LIST_PATHLEN];
  if (g_strlcpy(buf, path, sizeof buf) < sizeof buf) {
    mkfilelist(type, buf, 0);
  }
}

// Writes the window's text, then for scripts and program sources binds the window to the new file.
// Help text, program output and plain text saves are copies: their windows keep the name and the
// saved state they had.
int save_viewer_text(int action, ViewerWindow *vwin, const char *path) {
  if (vwin == nullptr) {
    errbox(_("Couldn't retrieve buffer"));
    return E_DATA;
  }
  int err = vwin_write_text_to(vwin, path);
  // Leaving here keeps the window's old name and its unsaved mark, so a failed save does not look
  // like a finished one.
  if (err) {
    return err;
  }
  if (action == FC_SAVE_SCRIPT || action == FC_SAVE_GNUPLOT ||
      (action >= FC_SAVE_R && action <= FC_SAVE_LPSOLVE) || action == FC_SAVE_X13_SPEC) {
    // From now on the editor works on the file the user chose.
    vwin->flags &= ~VWIN_FLAG_PLOT_EDITOR;
    vwin_set_filename(vwin, path);
    mark_vwin_content_saved(vwin);
  }
  if (action == FC_SAVE_SCRIPT) {
    // Kept as the current script's path; only FC_SAVE_SCRIPT does this, not the saves of
    // foreign-language sources.
    g_strlcpy(scriptfile, path, MAXLEN);
    if (!vemzo_is_editor()) { // the editor keeps no recent-file lists
      add_to_recent(FILE_LIST_SCRIPT, path);
    }
  }
  return 0;
}

// The suffix decides the editor's role, whatever filter was in force in the dialog; an unknown
// suffix opens as a native script. Each listed suffix holds a single dot at its start, so none is
// the tail of another and the order of the table does not matter: "x.ado" does not match ".do".
void open_script_file(const char *path) {
  static const struct {
    const char *suffix;
    int role;
  } roles[] = {{".R", ROLE_R_EDITOR},        {".plt", ROLE_GNUPLOT_EDITOR},
               {".ox", ROLE_OX_EDITOR},      {".m", ROLE_OCTAVE_EDITOR},
               {".py", ROLE_PYTHON_EDITOR},  {".do", ROLE_STATA_EDITOR},
               {".ado", ROLE_STATA_EDITOR},  {".jl", ROLE_JULIA_EDITOR},
               {".mod", ROLE_DYNARE_EDITOR}, {".lp", ROLE_LPSOLVE_EDITOR}};
  int role = ROLE_SCRIPT_EDITOR;
  for (const auto &r : roles) {
    if (g_str_has_suffix(path, r.suffix)) {
      role = r.role;
      break;
    }
  }
  ViewerWindow *vwin = view_script(path, 1, role);
  // Only a native script that did open becomes the current script and enters the recent list;
  // sources in other languages do neither.
  if (vwin != nullptr && role == ROLE_SCRIPT_EDITOR) {
    g_strlcpy(scriptfile, path, MAXLEN);
    if (!vemzo_is_editor()) {
      add_to_recent(FILE_LIST_SCRIPT, path);
    }
  }
}

// n may be at most 8, the size of the buffer. A file shorter than n bytes, or one that cannot be
// opened, counts as not matching. Opening in binary mode compares the bytes as stored.
bool file_starts_with(const char *path, const char *magic, size_t n) {
  FILE *fp = vemzo_fopen(path, "rb");
  if (fp == nullptr) {
    return false;
  }
  char buf[8] = "";
  bool same = fread(buf, 1, n, fp) == n && memcmp(buf, magic, n) == 0;
  fclose(fp);
  return same;
}

// A session file is a zip archive; anything else chosen as a session is a
// command script, read-only when it is one of the installation's scripts.
int open_session_or_script(const char *path) {
  if (file_starts_with(path, "PK\x03\x04", 4)) {
    // verify_open_session takes no path, so the file has to be set as the try file first. The data
    // branches elsewhere depend on the same order.
    set_tryfile(path);
    return verify_open_session() ? 0 : 1;
  }
  // The folder name is joined straight onto vemzo_home(), so the prefix matches only if that path
  // ends in a separator. The separator after "scripts" keeps a neighbour such as "scripts2" from
  // matching.
  std::string shipped = std::string(vemzo_home()) + "scripts" G_DIR_SEPARATOR_S;
  ViewerWindow *vwin = nullptr;
  if (g_str_has_prefix(path, shipped.c_str())) {
    vwin = view_script(path, 0, ROLE_SCRIPT_VIEW);
  } else {
    vwin = view_script(path, 1, ROLE_SCRIPT_EDITOR);
  }
  if (vwin != nullptr) {
    g_strlcpy(scriptfile, path, MAXLEN);
  }
  return vwin != nullptr ? 0 : E_FOPEN;
}

// Any file, by its suffix: scripts, data, plain texts, else the desktop's
// own application for it.
int open_any_file(const char *path) {
  static const char *const data_suffixes[] = {".vmd",  ".vmdb",    ".csv", ".csv.gz",
                                              ".json", ".geojson", ".shp"};
  if (g_str_has_suffix(path, ".inp")) {
    open_script_file(path);
    return 0;
  }
  for (const char *s : data_suffixes) {
    if (g_str_has_suffix(path, s)) {
      set_tryfile(path);
      return verify_open_data(nullptr, 0, FALSE) ? 0 : 1;
    }
  }
  // Only the file's own name is searched, so a folder called README does not turn everything below
  // it into text.
  char *base = g_path_get_basename(path);
  bool text = strstr(base, "README") != nullptr || g_str_has_suffix(base, ".txt");
  g_free(base);
  if (text) {
    return view_file(path, 0, 0, 78, 370, ROLE_FILE_VIEW) != nullptr ? 0 : E_FOPEN;
  }
  return win32_open_file(path) == 0 ? 0 : E_FOPEN;
}

// The working folder from a folder chooser: into the dialog's entry when a
// dialog asked, else made the working folder at once.
int set_working_dir_from(gpointer data, const char *path) {
  if (data != nullptr && GTK_IS_ENTRY(data)) {
    gtk_entry_set_text(GTK_ENTRY(data), path);
    return 0;
  }
  int err = gui_set_working_dir(path);
  if (!err) {
    add_to_recent(FILE_LIST_WDIR, path);
  }
  return err;
}

// Expects that missing_feature and has_text_source have let the action through; several casts of
// data rest on that. The switch handles actions with a function of their own, and what is left is
// a dataset store, a print buffer's text or a viewer's text, tested in that order. The result is 0
// or an error code, but a handler that returns nothing counts as success.
int run_handler(int action, int source, gpointer data, const char *path) {
  switch (action) {
  case FC_OPEN_DATA:
    set_tryfile(path);
    return verify_open_data(nullptr, 0, FALSE) ? 0 : 1;
  case FC_APPEND_DATA:
    set_tryfile(path);
    return do_open_data(nullptr, 1) ? 0 : 1;
  case FC_OPEN_SCRIPT:
    open_script_file(path);
    return 0;
  case FC_OPEN_PLOT_BARS:
    set_plotbars_filename(path, static_cast<PlotEditor *>(data));
    return 0;
  case FC_OPEN_SESSION:
    return open_session_or_script(path);
  case FC_OPEN_SPEC:
    return view_script(path, 1, ROLE_PKG_SPEC_EDITOR) != nullptr ? 0 : E_FOPEN;
  case FC_OPEN_ANY:
    return open_any_file(path);
  case FC_OPEN_RATS_DB:
    open_rats_window(path);
    return 0;
  case FC_OPEN_PCGIVE_DB:
    open_bn7_window(path);
    return 0;
  case FC_SET_DB_DIR:
    // the local databases browser that asked gets the folder's databases
    if (source == FC_SRC_VIEWER && data != nullptr) {
      set_db_dir_callback(static_cast<ViewerWindow *>(data), path);
    }
    return 0;
  case FC_SET_PROGRAM_PATH:
  case FC_SET_DIR_PATH:
  case FC_SET_HOSTS_FILE:
    gtk_entry_set_text(GTK_ENTRY(data), path);
    return 0;
  case FC_SET_WORKDIR:
    return set_working_dir_from(data, path);
  case FC_SAVE_SESSION:
    return save_session(path);
  case FC_SAVE_SESSION_CMDS:
    return save_session_commands(path);
  case FC_SAVE_TEX:
    return save_latex(static_cast<PrintBuffer *>(data), path);
  case FC_SAVE_GRAPH:
    return save_graph_to_file(static_cast<PlotWindow *>(data), path);
  case FC_SAVE_GRAPHIC:
    save_graphic_to_file(static_cast<GraphSaver *>(data), path);
    return 0; // any error has been shown
  case FC_INSTALL_PACKAGE:
    return do_local_pkg_install(path);
  case FC_OPEN_MARKERS:
    return do_add_markers(path);
  case FC_SAVE_MARKERS:
    return do_save_markers(path);
  case FC_OPEN_LABELS:
    return do_add_labels(path);
  case FC_SAVE_LABELS:
    return do_save_labels(path);
  default:
    break;
  }
  // Has to come before the print buffer test: an ordinary CSV export stops here, while one from a
  // print buffer falls through to be written as text.
  if (is_data_store(action, source)) {
    return do_store(path, action, data);
  }
  if (source == FC_SRC_PRN) {
    return write_text(path, vemzo_print_get_buffer(static_cast<PrintBuffer *>(data)));
  }
  return save_viewer_text(
      action, source == FC_SRC_VIEWER ? static_cast<ViewerWindow *>(data) : nullptr, path);
}

// The question before an existing file is replaced; true to go on.
bool confirm_overwrite(GtkWidget *parent, const std::string &path) {
  char *base = g_path_get_basename(path.c_str());
  char *msg = g_strdup_printf(_("A file named \"%s\" already exists.\n"
                                "Do you want to replace it?"),
                              base);
  int ans = yes_no_dialog(_("vemzo: save file"), msg, parent);
  g_free(msg);
  g_free(base);
  return ans == ANSWER_YES;
}

} // namespace

// For graphs the extension follows the plot's terminal setting, so it needs data of the type that
// belongs to the action; without data the graph actions find no row and give null. While vmdb_save
// is set it overrides every action that reaches it, which is why the flag is raised for a single
// call only.
const char *get_extension_for_action(int action, gpointer data) {
  if (data != nullptr && (action == FC_SAVE_GRAPH || action == FC_SAVE_GRAPHIC)) {
    const PlotSpec *spec = action == FC_SAVE_GRAPH
                               ? plot_get_spec(static_cast<PlotWindow *>(data))
                               : graph_saver_get_plotspec(static_cast<GraphSaver *>(data));
    return spec != nullptr ? plot_term_extension(spec->term_code) : nullptr;
  }
  if (vmdb_save) {
    return ".vmdb";
  }
  if (action == FC_SAVE_DATA_AS || action == FC_SAVE_DATA_COPY || action == FC_SAVE_SELECTION ||
      action == FC_SAVE_BOOTSTRAP_DATA) {
    return ".vmd";
  }
  if (action == FC_SAVE_BINARY_DATA) {
    return ".vmdb";
  }
  for (const auto &a : action_map) {
    if (a.action == action) {
      return a.ext;
    }
  }
  return nullptr;
}

// Adds ext unless the name already ends in it, so "wages" with ".vmd" gives "wages.vmd" and
// "wages.csv" gives "wages.csv.vmd". An empty path or a missing ext returns the path unchanged.
std::string filesel_final_name(const char *path, const char *ext) {
  std::string out(path != nullptr ? path : "");
  if (ext == nullptr || *ext == '\0' || out.empty() || g_str_has_suffix(out.c_str(), ext)) {
    return out;
  }
  // For these two types another extension typed by the user is respected: "notes.md" stays as it
  // is. Digits after the last dot are taken as part of the name, so "run1.5" becomes "run1.5.txt".
  // A name ending in a dot has nothing after it and stays unchanged.
  if (strcmp(ext, ".txt") == 0 || strcmp(ext, ".plt") == 0) {
    // The folder part is cut off first, so that a dot in a folder name is not taken for an
    // extension: "/tmp/v1.x/fit" still becomes "/tmp/v1.x/fit.txt".
    size_t sep = out.find_last_of("/\\");
    std::string last = sep == std::string::npos ? out : out.substr(sep + 1);
    size_t dot = last.rfind('.');
    if (dot != std::string::npos) {
      std::string after = last.substr(dot + 1);
      bool integer = !after.empty();
      for (char c : after) {
        if (!g_ascii_isdigit(c)) {
          integer = false;
        }
      }
      if (!integer) {
        return out;
      }
    }
  }
  return out + ext;
}

// Fills buf with a folder ending in a separator, or with an empty string when none can be used.
// len must be at least 1. The + 2 leaves room for the separator and the closing zero: with 260
// bytes the folder may be 258 long. A longer one is dropped, not cut, since a cut path would name
// another folder.
void get_default_dir_for_action(char *buf, size_t len, int action) {
  if (action == FC_SAVE_PACKAGE) {
    char *dir = g_build_filename(vemzo_dotdir(), "functions", nullptr);
    bool ok = g_mkdir_with_parents(dir, 0700) == 0;
    if (ok) {
      // Creating and removing a small file shows whether the folder can be written to;
      // g_mkdir_with_parents also succeeds for an existing folder that cannot.
      char *test = g_build_filename(dir, "wtest", nullptr);
      FILE *fp = g_fopen(test, "w");
      ok = fp != nullptr;
      if (fp != nullptr) {
        fclose(fp);
        g_remove(test);
      }
      g_free(test);
    }
    if (ok && strlen(dir) + 2 <= len) {
      g_snprintf(buf, len, "%s/", dir);
    } else {
      *buf = '\0';
    }
    g_free(dir);
    return;
  }
  const char *wd = vemzo_workdir();
  if (wd == nullptr || strlen(wd) + 2 > len) {
    *buf = '\0';
    return;
  }
  g_strlcpy(buf, wd, len);
  // The separator is added only when missing, so a root folder "/" does not turn into "//".
  if (*buf != '\0' && !g_str_has_suffix(buf, G_DIR_SEPARATOR_S)) {
    g_strlcat(buf, G_DIR_SEPARATOR_S, len);
  }
}

int get_open_filter_index(void) {
  return open_filter_index;
}

namespace {

// The chooser actions of the script editor, which has no data, session,
// database, package, graph, LaTeX, marker or label files: opening a
// script, saving texts, scripts and program output, and the paths of the
// preferences.
bool editor_file_action(int action) {
  switch (action) {
  case FC_OPEN_SCRIPT:
  case FC_SAVE_FILE_VIEW:
  case FC_SAVE_SCRIPT:
  case FC_SAVE_OUTPUT_TEXT:
  case FC_SAVE_HELP_TEXT:
  case FC_SAVE_TEXT:
  case FC_SET_PROGRAM_PATH:
  case FC_SET_DIR_PATH:
  case FC_SET_HOSTS_FILE:
    return true;
  default:
    return action >= FC_SAVE_GNUPLOT && action <= FC_SAVE_X13_SPEC;
  }
}

} // namespace

// Returns the handler's result, or -1 when no file was taken, 1 when the action was refused before
// the dialog, and 11 when the chosen file could not be read. Checks come first, so the user is not
// asked for a file that could not be used. Other actions than FC_SAVE_DATA then show the dialog,
// settle the final path, destroy the dialog and run the handler.
int gtk_file_selector(int action, int source, gpointer data, GtkWidget *parent,
                      const char *startdir) {
  // For FC_SRC_RESULT, data is the address of an int that receives the result. It is hidden from
  // the checks and handlers, which would otherwise take it for a window or a buffer.
  int *resp = source == FC_SRC_RESULT ? static_cast<int *>(data) : nullptr;
  gpointer hdata = resp != nullptr ? nullptr : data;
  // Each return goes through this, so a caller waiting on the int gets a value on refusal and
  // cancellation too.
  auto answer = [resp](int result) {
    if (resp != nullptr) {
      *resp = result;
    }
    return result;
  };
  if (vemzo_is_editor() && !editor_file_action(action)) {
    errbox_printf(_("File action %d is not available in the script editor"), action);
    return answer(1);
  }
  // Stands before the kind test because kind_of gives KIND_NONE for this action and it would be
  // reported as unknown.
  if (action == FC_SAVE_DATA) {
    // no dialog: the data go back to their own file
    return answer(do_store(datafile, FC_SAVE_DATA, hdata));
  }
  ChooserKind kind = kind_of(action);
  if (!is_valid_action(action) || kind == KIND_NONE) {
    errbox_printf(_("Unknown file chooser action %d"), action);
    return answer(1);
  }
  if (const char *missing = missing_feature(action, source, hdata)) {
    not_available_yet(_(missing));
    return answer(1);
  }
  if (!has_text_source(action, source, hdata)) {
    errbox(_("Couldn't retrieve buffer"));
    return answer(1);
  }
  if (parent == nullptr && mdata != nullptr) {
    parent = mdata->window;
  }
  // Must be cleared before the first get_extension_for_action below, which otherwise would answer
  // ".vmdb".
  vmdb_save = false;
  // Keeping the folder has to be switched on by the user's setting. It holds for both reading from
  // savedir and writing to it later.
  bool keep = get_keep_folder() != 0 && kind != KIND_PICK && kind != KIND_FOLDER;

  GtkFileChooserAction fca = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char *okstr = "gtk-open";
  if (kind == KIND_SAVE) {
    fca = GTK_FILE_CHOOSER_ACTION_SAVE;
    okstr = "gtk-save";
  } else if (kind == KIND_FOLDER) {
    fca = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    okstr = "gtk-ok";
  } else if (kind == KIND_PICK) {
    okstr = "gtk-ok";
  }
  const char *ext = get_extension_for_action(action, hdata);
  std::string title = action_title(action);
  // Gives titles such as "Open .rat file". Script opening is left out because its dialog offers
  // several languages, not just ".inp".
  if (kind == KIND_OPEN && ext != nullptr && action != FC_OPEN_SCRIPT) {
    char *t = g_strdup_printf(_("Open %s file"), ext);
    title = t;
    g_free(t);
  }

  GtkWidget *dlg = gtk_file_chooser_dialog_new(
      title.c_str(), parent != nullptr ? GTK_WINDOW(parent) : nullptr, fca, "gtk-cancel",
      GTK_RESPONSE_CANCEL, okstr, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_ACCEPT);
  // The name the file gets is known only after the default extension is
  // added, so the overwrite question is asked below, on that name.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dlg), FALSE);
  if (takes_compression(action)) {
    add_compression_widget(dlg);
  }
  if (kind != KIND_FOLDER && kind != KIND_PICK) {
    set_filters(dlg, action, source, hdata, ext);
  }

  char start[FILESEL_MAXPATH + 1] = "";
  // A start folder given by the caller beats the remembered one, which beats the default. If all
  // are empty the chooser keeps its own starting folder.
  if (startdir != nullptr) {
    g_strlcpy(start, startdir, sizeof start);
  } else if (keep && !savedir.empty()) {
    g_strlcpy(start, savedir.c_str(), sizeof start);
  } else {
    get_default_dir_for_action(start, sizeof start, action);
  }
  if (*start != '\0') {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), start);
  }
  std::string suggestion = kind == KIND_SAVE ? suggested_name(action, source) : "";
  if (!suggestion.empty()) {
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg), suggestion.c_str());
  }

  std::string path;
  // Each continue shows the same dialog again, so the user can correct the name without starting
  // over. Leaving the loop with path still empty counts as no choice made.
  for (;;) {
    int ret = gtk_dialog_run(GTK_DIALOG(dlg));
    if (ret != GTK_RESPONSE_ACCEPT) {
      break;
    }
    char *fname = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg));
    // The chooser has no local file name for its selection; this ends the dialog like a cancel.
    if (fname == nullptr) {
      break;
    }
    if (strlen(fname) > FILESEL_MAXPATH) {
      // Cutting the name would open or write some other file.
      errbox_printf(_("The file name is too long: %s"), fname);
      g_free(fname);
      continue;
    }
    std::string chosen = fname;
    g_free(fname);
    if (kind == KIND_SAVE) {
      // A folder cannot be the target of a save, so the dialog just comes back.
      if (g_file_test(chosen.c_str(), G_FILE_TEST_IS_DIR)) {
        continue;
      }
      // The filter is read now because the user may have switched it while the dialog was open;
      // the ext found before the dialog could not know the choice. With the binary filter "wages"
      // becomes "wages.vmdb", otherwise "wages.vmd".
      vmdb_save = (action == FC_SAVE_DATA_AS || action == FC_SAVE_DATA_COPY) &&
                  filter_is_binary(GTK_FILE_CHOOSER(dlg));
      ext = get_extension_for_action(action, hdata);
      // the binary filter's extension applies to this call only
      vmdb_save = false;
      chosen = filesel_final_name(chosen.c_str(), ext);
      // A second length test is needed as the name may have grown: 257 bytes pass the first one,
      // but with ".vmd" they make 261.
      if (chosen.size() > FILESEL_MAXPATH) {
        errbox_printf(_("The file name is too long: %s"), chosen.c_str());
        continue;
      }
      // Asked about the name that will really be written: for "wages" it is "wages.vmd" that is
      // looked for. A refusal returns to the dialog.
      if (g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS) && !confirm_overwrite(dlg, chosen)) {
        continue;
      }
    }
    path = chosen;
    if (action == FC_OPEN_DATA || action == FC_APPEND_DATA) {
      GtkFileFilter *f = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dlg));
      if (f != nullptr) {
        open_filter_index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(f), "filter-index"));
      }
    }
    if (keep) {
      // Read while the dialog still exists. Only an accepted choice gets here, so a cancelled
      // visit to another folder is not remembered.
      char *cur = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dlg));
      if (cur != nullptr) {
        savedir = cur;
        g_free(cur);
      }
    }
    break;
  }
  // Has to come before the handler: destroying the dialog stores the compression level that
  // do_store uses, and the chooser is gone before a handler opens windows or messages of its own.
  gtk_widget_destroy(dlg);

  // the plot editor's bars combo goes back to its choice when no file was taken
  bool bars = action == FC_OPEN_PLOT_BARS && hdata != nullptr;
  if (path.empty()) {
    if (bars)
      set_plotbars_filename(nullptr, static_cast<PlotEditor *>(hdata));
    return answer(-1);
  }
  // A trial open catches a missing or unreadable file in one place, with one message, before a
  // handler starts to change any state. Save actions skip it because their file may not exist yet.
  if (action < FC_SAVE_FIRST_ACTION) {
    FILE *fp = vemzo_fopen(path.c_str(), "rb");
    if (fp == nullptr) {
      file_read_errbox(path.c_str());
      if (bars)
        set_plotbars_filename(nullptr, static_cast<PlotEditor *>(hdata));
      return answer(11);
    }
    fclose(fp);
  }
  return answer(run_handler(action, source, hdata, path.c_str()));
}

// For a viewer source the dialog is placed over that window; for any other source the parent stays
// null and gtk_file_selector falls back to the main window if there is one. The result is dropped,
// so a caller that needs it passes FC_SRC_RESULT with the address of an int.
void file_selector(int action, int source, gpointer data) {
  GtkWidget *parent = nullptr;
  if (source == FC_SRC_VIEWER && data != nullptr) {
    parent = vwin_toplevel(static_cast<ViewerWindow *>(data));
  }
  gtk_file_selector(action, source, data, parent, nullptr);
}

void file_selector_with_parent(int action, int source, gpointer data, GtkWidget *parent) {
  gtk_file_selector(action, source, data, parent, nullptr);
}

// Passes no data, so it suits actions that can do without: a text save or a preferences path would
// be refused.
void file_selector_with_startdir(int action, const char *startdir, GtkWidget *parent) {
  gtk_file_selector(action, FC_SRC_NONE, nullptr, parent, startdir);
}
