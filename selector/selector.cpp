// The selector record's life cycle and accessors, the estimator titles, the code sets and
// the height rule of the dialogs, and what the selector remembers between dialogs: the
// preset series, the deterministic case of cointegration tests, the export list.
#include "selector/selector.h"

#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dlgutils.h"
#include "core/vemzo.h"
#include "selector/remembered.h"
#include "windows/focus.h"
#include "windows/textbuf.h"
#include "windows/viewers.h"

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/libset.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

// Runs the life of the one selector a user may have open: a builder allocates a record with
// selector_new, and selector_init fills it, makes and sizes its window and publishes it in
// open_selector. From then on the window rules; its "destroy" signal leads to destroy_selector,
// which undoes the setup and frees the record, so pointers to it die with the window. In between,
// completion callbacks read the result through accessors that accept a null selector. Code tables
// supply titles, command sets and base heights, while the preset series, the export list and jcase
// outlive any single dialog.
Selector *open_selector = nullptr;

namespace {

// Series preset for the next dialog, 0 for none. selector_get_varnum only looks at it;
// selector_take_presel also resets it.
int presel = 0;
// Owned here until get_selector_storelist hands it over; null when nothing is held, never an empty
// string.
char *storelist = nullptr;

bool in_set(int ci, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), ci) != set.end();
}

} // namespace

// ---- Code sets -------------------------------------------------------------------

bool selector_is_estimator_code(int ci) {
  // Numeric command codes. The three sets overlap but differ, so a new code has to be weighed for
  // each: 17, 18, 138, 141 and 245 are in this one but not in selector_is_depvar_code.
  return in_set(ci, {5,   6,   7,   8,   10,  17,  18,  29,  31,  48,  51,  56,  59,  64,  69,  74,
                     75,  82,  83,  88,  89,  90,  93,  98,  104, 107, 109, 136, 137, 138, 141, 143,
                     244, 245, 249, 250, 256, 266, 267, 268, 269, 270, 271, 273, 274, 282, 283});
}

// The estimator set without 17, 18, 138, 141 and 245, plus 3, which is not an estimator code.
bool selector_is_depvar_code(int ci) {
  return in_set(ci, {3,   5,   6,   7,   8,   10,  29,  31,  48,  51,  56,  59,  64,  69,  74,
                     75,  82,  83,  88,  89,  90,  93,  98,  104, 107, 109, 136, 137, 143, 244,
                     249, 250, 256, 266, 267, 268, 269, 270, 271, 273, 274, 282, 283});
}

// The dependent-variable set without 3, 8, 244, 282 and 283.
bool selector_is_lag_code(int ci) {
  return in_set(ci, {5,   6,   7,   10,  29,  31,  48,  51,  56,  59,  64,  69,  74,
                     75,  82,  83,  88,  89,  90,  93,  98,  104, 107, 109, 136, 137,
                     143, 249, 250, 256, 266, 267, 268, 269, 270, 271, 273, 274});
}

bool selector_ts_or_panel(void) {
  if (dataset == nullptr) {
    return false;
  }
  int s = dataset->structure;
  return s == DS_TIME_SERIES || s == DS_STACKED_TIME_SERIES || s == DS_SPECIAL_TIME_SERIES;
}

// ---- Titles ------------------------------------------------------------------------

namespace {

struct CodeText {
  int ci;
  // Marked with N_ in the tables so that the text is extracted for translation; code_text
  // translates it at lookup.
  const char *text; // untranslated
};

const char *code_text(std::initializer_list<CodeText> table, int ci) {
  for (const CodeText &t : table) {
    if (t.ci == ci) {
      // Translating here rather than in the table makes the result follow the language in force at
      // the call. The string is not the caller's to free.
      return _(t.text);
    }
  }
  return "";
}

} // namespace

// An estimator code need not have a title: 51, 83, 89, 90 and 104 are in
// selector_is_estimator_code but yield "" here.
const char *estimator_label(int ci) {
  return code_text({{5, N_("Autoregressive errors")},
                    {6, N_("AR(1) errors")},
                    {7, N_("ARCH")},
                    {8, N_("ARIMA")},
                    {10, N_("Bivariate probit")},
                    {17, N_("Cointegration (Engle-Granger)")},
                    {18, N_("Cointegration (Johansen)")},
                    {29, N_("Dynamic panel model")},
                    {31, N_("Duration model")},
                    {48, N_("GARCH")},
                    {56, N_("Heckit")},
                    {59, N_("Heteroskedasticity corrected")},
                    {64, N_("Interval regression")},
                    {69, N_("LAD")},
                    {74, N_("Logistic")},
                    {75, N_("Logit")},
                    {82, N_("MIDAS regression")},
                    {88, N_("Multiple precision OLS")},
                    {93, N_("OLS")},
                    {98, N_("Panel model")},
                    {107, N_("Probit")},
                    {109, N_("Quantile regression")},
                    {136, N_("Tobit")},
                    {137, N_("Two-stage least squares")},
                    {138, N_("VAR")},
                    {141, N_("VECM")},
                    {143, N_("Weighted least squares")},
                    {244, N_("ARIMA lag selection")},
                    {245, N_("VAR lag selection")},
                    {249, N_("Groupwise WLS")},
                    {250, N_("Fixed effects logistic model")},
                    {256, N_("Between-groups model")},
                    {266, N_("Ordered Logit")},
                    {267, N_("Multinomial Logit")},
                    {268, N_("Ordered Probit")},
                    {269, N_("Random effects (binary) probit")},
                    {270, N_("Limited information maximum likelihood")},
                    {271, N_("Generalized method of moments")},
                    {273, N_("Count data model")},
                    {274, N_("Regularized least squares")},
                    {282, N_("Loess")},
                    {283, N_("Nadaraya-Watson")}},
                   ci);
}

const char *selector_plot_label(int ci) {
  return code_text({{3, N_("ANOVA")},
                    {119, N_("multiple scatterplots")},
                    {167, N_("XY scatterplot")},
                    {168, N_("plot with impulses")},
                    {169, N_("factorized plot")},
                    {170, N_("scatterplot with control")},
                    {172, N_("factorized boxplot")},
                    {173, N_("3D plot")},
                    {174, N_("factorized statistics")}},
                   ci);
}

// ---- The height rule ---------------------------------------------------------------

namespace {

// Codes whose dialog offers radio buttons or a combo (they need room for them).
bool wants_radios(int ci) {
  return in_set(ci, {274});
}

bool wants_combo(int ci) {
  return false && ci != 0;
}

} // namespace

// Picks a row by code, then a column by the number of series, then adds for time structure and
// extra controls. For code 93 with 5 series the base is 380, or 410 if they are time series; with
// 10 or more time series it is 460 + 30 = 490.
int selector_base_height(int ci) {
  // A missing dataset counts as a short list; a series_count of 10 is the first that takes the
  // taller column.
  bool few = dataset == nullptr || dataset->series_count < 10;
  bool tsp = selector_ts_or_panel();
  struct Row {
    std::initializer_list<int> codes;
    int few, many;
    // Whether 30 is added for time series and panels.
    bool ts_add;
  };
  static const Row rows[] = {
      {{3}, 280, 280, false},
      {{5}, 370, 450, true},
      {{6, 7, 51, 69, 83, 89, 90, 104, 274}, 340, 420, true},
      {{10}, 490, 570, true},
      {{17}, 450, 450, false},
      {{18}, 490, 490, false},
      {{29, 48}, 430, 510, true},
      {{31, 64, 143, 273}, 410, 490, true},
      {{56, 136}, 460, 540, true},
      {{59, 74, 75, 82, 88, 93, 98, 107, 109, 244, 249, 250, 256, 266, 267, 268, 269},
       380,
       460,
       true},
      {{137}, 440, 520, true},
      {{138, 141}, 540, 540, false},
      {{145, 171, 174}, 380, 380, false},
      {{245}, 530, 530, false},
      {{270, 271}, 400, 480, true},
  };
  // Kept by codes that have no row in the table.
  int h = 340;
  // ARIMA depends on data frequency as well, which the table cannot express. It also bypasses the
  // 30 added for time series: 8 series at frequency 12 give 520, at frequency 1 give 460.
  if (ci == 8) {
    bool low_freq = dataset == nullptr || dataset->frequency < 2;
    h = few ? (low_freq ? 460 : 520) : (low_freq ? 540 : 600);
  } else {
    for (const Row &r : rows) {
      if (in_set(ci, r.codes)) {
        h = few ? r.few : r.many;
        if (tsp && r.ts_add) {
          h += 30;
        }
        break;
      }
    }
  }
  // Applied on top of the table's result: code 274 with many series in a panel gives 420 + 30 +
  // 240 = 690.
  if (wants_radios(ci)) {
    h += ci == 274 ? 240 : 60;
  } else if (wants_combo(ci)) {
    h += 20;
  }
  return h;
}

// Heights were set for a text line of up to 18 pixels; only a taller line stretches them, and only
// then does half the screen act as a ceiling. Base 380 at scale 1 with a 27-pixel line gives 570,
// cut to 540 on a 1080-pixel screen. A screen height of 0 or less means no ceiling.
int selector_scaled_height(int base, double scale, int char_height, int screen_height) {
  double h = base * scale;
  if (char_height > 18) {
    h = h * char_height / 18.0;
    if (screen_height > 0 && h > screen_height / 2.0) {
      h = screen_height / 2.0;
    }
  }
  return static_cast<int>(h);
}

// ---- Life cycle ----------------------------------------------------------------

Selector *selector_new(void) {
  void *p = mymalloc(sizeof(Selector));
  // The block is raw memory, so the constructor must run in place to give the members their
  // defaults, such as null pointers and n_rows = 1.
  return p != nullptr ? new (p) Selector() : nullptr;
}

// The refusal comes before anything is written to sr, so after E_DATA the record is as the caller
// left it. Otherwise the whole record is reset without freeing what it held, so owned blocks such
// as cmdlist may be attached only after this call.
int selector_init(Selector *sr, int ci, const char *title, SelectorCallback callback,
                  GtkWidget *parent, void *data, int plain_window) {
  if (open_selector != nullptr) {
    // The one-selector rule: whichever dialog asks, the open one is shown instead.
    gtk_window_present(GTK_WINDOW(open_selector->dlg));
    return E_DATA;
  }
  *sr = Selector();
  sr->ci = ci;
  sr->parent = parent;
  sr->data = data;
  sr->callback = callback;
  // opts was just reset to 0; these two codes start with an option already on, which
  // selector_get_opts then reports with the user's choices.
  if (ci == CMD_MULTI_TS) {
    sr->opts = vemzo_opt('T');
  } else if (ci == CMD_PANEL_WLS) {
    sr->opts = vemzo_opt('H');
  }

  int h = selector_base_height(ci);

  // The flag is set only when the push succeeded, so destroy_selector never pops a state this
  // dialog did not push.
  if (ci == CMD_ARIMA && push_program_state() == 0) {
    // settings the dialog changes for its own run are put back when it goes
    sr->flags |= SR_PUSHED_STATE;
  }

  // Either branch must leave dlg, vbox and action_area set, since the builders fill the dialog
  // through them.
  if (plain_window) {
    sr->dlg = vemzo_gtk_window();
    vemzo_emulated_dialog_add_structure(sr->dlg, &sr->vbox, &sr->action_area);
  } else {
    sr->dlg = vemzo_gtk_dialog();
    g_signal_connect(G_OBJECT(sr->dlg), "key-press-event", G_CALLBACK(esc_kills_window), nullptr);
    GtkWidget *ca = gtk_dialog_get_content_area(GTK_DIALOG(sr->dlg));
    gtk_box_set_homogeneous(GTK_BOX(ca), FALSE);
    gtk_box_set_spacing(GTK_BOX(ca), 5);
    sr->vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_container_set_border_width(GTK_CONTAINER(sr->vbox), 5);
    gtk_box_pack_start(GTK_BOX(ca), sr->vbox, TRUE, TRUE, 0);
    // GTK 3 marks the action-area getter as deprecated; the macros silence the warning for this
    // call alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    sr->action_area = gtk_dialog_get_action_area(GTK_DIALOG(sr->dlg));
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_button_box_set_layout(GTK_BUTTON_BOX(sr->action_area), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(sr->action_area), 10);
    gtk_container_set_border_width(GTK_CONTAINER(sr->action_area), 5);
  }
  GtkWidget *owner = parent;
  if (owner == nullptr && mdata != nullptr) {
    owner = mdata->window;
  }
  if (owner != nullptr) {
    GtkWidget *top = gtk_widget_get_toplevel(owner);
    // For a widget not yet placed in a window, the toplevel lookup returns some other widget,
    // which cannot serve as transient parent.
    if (GTK_IS_WINDOW(top)) {
      gtk_window_set_transient_for(GTK_WINDOW(sr->dlg), GTK_WINDOW(top));
      // Only a parent named by the caller takes the dialog down with it; with the main window as
      // fallback the dialog is merely transient.
      if (parent != nullptr) {
        gtk_window_set_destroy_with_parent(GTK_WINDOW(sr->dlg), TRUE);
      }
    }
  }

  gtk_window_set_title(GTK_WINDOW(sr->dlg), title);
  open_selector = sr;

  // -1 leaves the width to GTK, which fits it to the contents; the two list codes get 460 times
  // gui_scale, so 690 at 1.5.
  int w = (ci == 354 || ci == CMD_EDIT_PACKAGE_LIST) ? static_cast<int>(460 * gui_scale) : -1;
  int hs = selector_scaled_height(h, gui_scale, get_char_height(sr->dlg), get_screen_height());
  gtk_window_set_default_size(GTK_WINDOW(sr->dlg), w, hs);
  gtk_window_set_position(GTK_WINDOW(sr->dlg), GTK_WIN_POS_MOUSE);
  // From this connection on the window owns sr, and the builder must no longer free it.
  g_signal_connect(G_OBJECT(sr->dlg), "destroy", G_CALLBACK(destroy_selector), sr);
  return 0;
}

void destroy_selector(GtkWidget *, Selector *sr) {
  if (sr == nullptr) {
    return;
  }
  // A modal dialog has a nested main loop waiting; quitting lets it return once control gets back
  // to it, after this handler has finished.
  if (sr->flags & SR_MODAL) {
    gtk_main_quit();
  }
  if (sr->flags & SR_PUSHED_STATE) {
    pop_program_state();
  }
  g_free(sr->cmdlist);
  g_free(sr->extra_data);
  // Compared first so that the destruction of another record would not clear the pointer to the
  // one still open.
  if (open_selector == sr) {
    open_selector = nullptr;
  }
  // Counterpart of the placement new in selector_new: the destructor is called by hand, then the
  // raw block is freed. Nothing may touch sr after this.
  sr->~Selector();
  g_free(sr);
}

// Ignores its arguments and acts on open_selector. Destroying the window runs destroy_selector
// before the call returns, so any selector pointer the caller holds is then stale.
void cancel_selector(GtkWidget *, Selector *) {
  if (open_selector != nullptr && open_selector->dlg != nullptr) {
    gtk_widget_destroy(open_selector->dlg);
  }
}

void resensitize_selector(void) {
  if (open_selector != nullptr && open_selector->dlg != nullptr) {
    gtk_widget_set_sensitive(open_selector->dlg, TRUE);
  }
}

void restore_vwin_menu(GtkWidget *, ViewerWindow *vwin) {
  if (vwin != nullptr && vwin->mbar != nullptr) {
    gtk_widget_set_sensitive(vwin->mbar, TRUE);
  }
}

// ---- Accessors -------------------------------------------------------------------

int selector_error(const Selector *sr) {
  // A missing selector counts as an error, so a callback that tests this first also stops on null.
  return sr != nullptr ? sr->error : 1;
}

const char *selector_list(const Selector *sr) {
  return (sr == nullptr || sr->cmdlist == nullptr || sr->cmdlist[0] == '\0') ? nullptr
                                                                             : sr->cmdlist;
}

int selector_list_hasconst(const Selector *sr) {
  return sr != nullptr && sr->cmdlist != nullptr && strstr(sr->cmdlist, " 0") != nullptr;
}

int selector_code(const Selector *sr) {
  if (sr == nullptr) {
    return 0;
  }
  // Only the reported code is folded; sr->ci keeps the exact one, which selector_get_opts still
  // needs.
  return (sr->ci == CMD_PANEL_WLS || sr->ci == CMD_PANEL_B) ? CMD_PANEL : sr->ci;
}

// Tests sr->ci, not selector_code, which would already have turned CMD_PANEL_B into CMD_PANEL. The
// additions go into a local copy, so sr->opts is unchanged and repeated calls agree. For
// CMD_COINT2 and CMD_VECM the call also writes the global jcase, so it is not a pure read.
int selector_get_opts(const Selector *sr) {
  if (sr == nullptr) {
    return 0;
  }
  int o = sr->opts;
  if (sr->ci == CMD_FE_LOGISTIC) {
    o |= vemzo_opt('F');
  } else if (sr->ci == CMD_PANEL_B) {
    o |= vemzo_opt('B');
  } else if (sr->ci == CMD_COINT2 || sr->ci == CMD_VECM) {
    // The first match wins: with both C and T set the case is 3, not 4. With none of the four it
    // is 2.
    if (o & vemzo_opt('C')) {
      jcase = 3;
    } else if (o & vemzo_opt('N')) {
      jcase = 0;
    } else if (o & vemzo_opt('R')) {
      jcase = 1;
    } else if (o & vemzo_opt('T')) {
      jcase = 4;
    } else {
      jcase = 2;
    }
  }
  return o;
}

const char *selector_entry_text(const Selector *sr) {
  if (sr == nullptr || sr->extra[0] == nullptr || !GTK_IS_ENTRY(sr->extra[0])) {
    g_warning("%s: %s", "selector_entry_text", "GTK_IS_ENTRY(sr->extra[0])");
    return nullptr;
  }
  return gtk_entry_get_text(GTK_ENTRY(sr->extra[0]));
}

GtkWidget *selector_get_window(const Selector *sr) {
  return sr != nullptr ? sr->dlg : nullptr;
}

int selector_get_VAR_order(const Selector *sr) {
  // extra[0] holds a different control for each command, so its type is checked before the cast.
  // Unlike selector_entry_text, a mismatch is silent here.
  if (sr == nullptr || sr->extra[0] == nullptr || !GTK_IS_SPIN_BUTTON(sr->extra[0])) {
    return 0;
  }
  return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(sr->extra[0]));
}

void *selector_get_data(const Selector *sr) {
  return sr != nullptr ? sr->data : nullptr;
}

void *selector_get_extra_data(const Selector *sr) {
  return sr != nullptr ? sr->extra_data : nullptr;
}

int selector_remembered_det_case(void) {
  return jcase;
}

void selector_set_varnum(int v) {
  // Negative numbers become 0, so readers have a single value to test for "none".
  presel = v > 0 ? v : 0;
}

int selector_get_varnum(void) {
  return presel;
}

// Works once per preset: a second call without a new selector_set_varnum returns 0, so a later
// dialog does not inherit the choice.
int selector_take_presel(void) {
  int v = presel;
  presel = 0;
  return v;
}

char *get_selector_storelist(void) {
  char *ret = storelist;
  // Forgetting the pointer passes ownership on; otherwise the next set_selector_storelist would
  // free a string the caller now holds.
  storelist = nullptr;
  return ret;
}

void set_selector_storelist(const char *s) {
  // Drops a list nobody collected. After a hand-over the pointer is null, which g_free ignores.
  g_free(storelist);
  storelist = (s != nullptr && *s != '\0') ? g_strdup(s) : nullptr;
}
