// The edit dialog: a one-line entry or a multi-line block of command text with its title,
// prompt, remembered text, templates, right-click shortcuts and option switches, handed to
// the caller's OK function.
#include "core/editdlg.h"

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/settings.h"
#include "core/treeutils.h"
#include "core/base_utils.h"
#include "core/vemzo.h"
#include "dialogs/estdlg.h"
#include "windows/focus.h"
#include "windows/viewers.h"

#include <cstring>
#include <new>
#include <string>

#include <glib/gi18n.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/system.h"

// Asks the user for command text in a small dialog and hands it to the caller's OK function.
// real_edit_dialog builds one EditDialog record whose widgets, option word and callback the signal
// handlers share; destroy_edit_dialog deletes it with the window. The OK function fetches the text
// through edit_dialog_get_text or edit_dialog_special_get_text and closes the dialog itself, after
// which the record must not be used. Accepted text is remembered with its dialog code and offered
// again. When a cancel flag is passed, the opening call runs a main loop until the window is gone.
GtkWidget *open_edit_dialog = nullptr;

namespace {

// Bits the dialog's switches and combos write.
constexpr OptionFlags OPT_BOOTSTRAP = 0x2;
constexpr OptionFlags OPT_FULL = 0x20;
constexpr OptionFlags OPT_HESSIAN = 0x80;
constexpr OptionFlags OPT_ITERATED_GMM = 0x100;
constexpr OptionFlags OPT_LBFGS = 0x800;
constexpr OptionFlags OPT_HAC = 0x2000;
constexpr OptionFlags OPT_ROBUST = 0x20000;
constexpr OptionFlags OPT_ITERATE = 0x80000;
constexpr OptionFlags OPT_VERBOSE = 0x200000;

// The dialog code of re-estimating a saved system.
constexpr int CODE_SYSTEM_REVISE = 39;

constexpr int TEXT_WIDTH_CHARS = 62;
// In pixels, while the width above is in characters and is turned into pixels from the font.
constexpr int TEXT_HEIGHT = 200;

// Entries that other windows may feed. real_edit_dialog fills the slot named by its hook, and
// destroy_edit_dialog empties them so that no dead widget is handed out.
GtkWidget *active_edit_id = nullptr;
GtkWidget *active_edit_name = nullptr;
GtkWidget *active_edit_text = nullptr;

// The last multi-line text accepted and the code of its dialog.
std::string edit_save_buf;
int edit_save_code = 0;
// Tells "nothing remembered" apart from a remembered text; edit_save_buf and edit_save_code count
// only while this is true.
bool edit_saved = false;

// Runs parallel to gmm_strs. The first value is 0, so choosing that entry just clears the bits of
// the other two.
const OptionFlags gmm_vals[] = {0, OPT_ITERATE, OPT_ITERATED_GMM};
const char *gmm_strs[] = {N_("One-step estimation"), N_("Two-step estimation"),
                          N_("Iterated estimation"), nullptr};
// Runs parallel to mle_strs. The HAC entry stands last, so hiding it does not shift the positions
// of the others.
const OptionFlags mle_vals[] = {0, OPT_HESSIAN, OPT_ROBUST, OPT_HAC};
const char *mle_strs[] = {N_("Outer product of gradient"), N_("Hessian"), N_("Robust (QML)"),
                          N_("Robust (HAC)"), nullptr};
// The two records are shared between dialogs, and opts_combo points optp at the current one. This
// works because a second multi-line dialog is refused while one is open. They have static storage
// because the combo handlers keep their address.
ComboOptions gmm_opts = {nullptr, gmm_vals, gmm_strs};
ComboOptions mle_opts = {nullptr, mle_vals, mle_strs};

// A system with data is a revision of an existing one and is handled separately in
// real_edit_dialog, with the given specification.
bool is_multiline(int code, bool has_data) {
  return code == CMD_GMM || code == CMD_MLE || code == CMD_NLS || code == CMD_RESTRICT ||
         (code == CMD_SYSTEM && !has_data);
}

void forget_saved(void) {
  edit_save_buf.clear();
  edit_save_code = 0;
  edit_saved = false;
}

// Returns a new string that the caller frees with g_free; invisible text is left out.
char *textview_get_text(GtkWidget *view) {
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  return gtk_text_buffer_get_text(buf, &a, &b, FALSE);
}

void textview_set_text(GtkWidget *view, const char *text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
}

// The one place where the record is deleted, whichever way the window is closed: Cancel, Escape,
// the window manager or the OK function.
void destroy_edit_dialog(GtkWidget *, EditDialog *ed) {
  if (ed->blocking) {
    // Ends the innermost gtk_main, which is the one real_edit_dialog started for this dialog. The
    // flag keeps other dialogs from ending a loop that is not theirs.
    gtk_main_quit();
  }
  // The menu is a separate top-level widget and not a child of the dialog, so it would otherwise
  // survive it.
  if (ed->popup != nullptr) {
    gtk_widget_destroy(ed->popup);
  }
  // A command entry opened over another edit dialog is not the registered one, so closing it
  // leaves that dialog's registration and slots alone.
  if (open_edit_dialog == ed->dialog) {
    open_edit_dialog = nullptr;
    active_edit_id = nullptr;
    active_edit_name = nullptr;
    active_edit_text = nullptr;
  }
  // a command entry opened over another dialog may have been fed too: its
  // widget must not outlive it in the feeding slots
  for (GtkWidget **slot : {&active_edit_id, &active_edit_name, &active_edit_text}) {
    if (*slot != nullptr && *slot == ed->edit) {
      *slot = nullptr;
    }
  }
  // Comes last, since the steps above still read the record.
  delete ed;
}

// Maps the dialog code to its help topic. A result of 0 means no Help button and, without a hook,
// a window that is kept above the others.
int help_code(int code, void *data) {
  switch (code) {
  case CODE_SYSTEM_REVISE:
  case 231:
  case ROLE_PRINT:
  case CMD_MINIBUF:
    return 0;
  case CMD_RESTRICT: {
    // For restrictions data is the viewer the dialog was opened from, and its role selects the
    // topic. Without a viewer the general topic is used.
    auto *vwin = static_cast<ViewerWindow *>(data);
    if (vwin == nullptr) {
      return CMD_RESTRICT;
    }
    switch (vwin->role) {
    case ROLE_MODEL:
      return CMD_RESTRICT_MODEL;
    case ROLE_SYSTEM:
      return CMD_RESTRICT_SYSTEM;
    case ROLE_VECM:
      return CMD_RESTRICT_VECM;
    default:
      return CMD_RESTRICT;
    }
  }
  default:
    return code;
  }
}

void edit_dialog_ok(GtkWidget *w, EditDialog *ed) {
  // Written before okfunc, because okfunc may destroy the dialog and with it this record. An
  // okfunc that rejects the input can put the flag back to 1 with edit_dialog_reset.
  if (ed->cancel_flag != nullptr) {
    *ed->cancel_flag = 0;
  }
  if (ed->okfunc != nullptr) {
    ed->okfunc(w, ed);
  } else {
    gtk_widget_destroy(ed->dialog);
  }
}

// Connected for multi-line dialogs, so ed->edit is a text view here. Forgetting the saved text as
// well keeps it from returning when the dialog is next opened.
void clear_callback(GtkWidget *, EditDialog *ed) {
  forget_saved();
  textview_set_text(ed->edit, "");
}

// Handles "changed" of the entry, so text put in from another window brings the dialog to the
// front.
void raise_and_focus_dialog(GtkEditable *, EditDialog *ed) {
  gtk_window_present(GTK_WINDOW(ed->dialog));
  gtk_widget_grab_focus(ed->edit);
}

void option_toggled(GtkToggleButton *b, EditDialog *ed) {
  auto bit = static_cast<OptionFlags>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "opt")));
  if (gtk_toggle_button_get_active(b)) {
    ed->opt |= bit;
  } else {
    ed->opt &= ~bit;
  }
}

// Inserts word on an empty line at the cursor, else at the end of the cursor's line after a
// line break.
void insert_keyword(GtkWidget *item, EditDialog *ed) {
  const char *word = static_cast<const char *>(g_object_get_data(G_OBJECT(item), "word"));
  GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit));
  GtkTextIter it;
  // The insert mark is the cursor; start and end then spread out from it to cover the whole line.
  gtk_text_buffer_get_iter_at_mark(buf, &it, gtk_text_buffer_get_insert(buf));
  GtkTextIter start = it, end = it;
  gtk_text_iter_set_line_offset(&start, 0);
  // The guard is needed: at a line end gtk_text_iter_forward_to_line_end would move on to the end
  // of the next line.
  if (!gtk_text_iter_ends_line(&end)) {
    gtk_text_iter_forward_to_line_end(&end);
  }
  char *line = gtk_text_buffer_get_text(buf, &start, &end, FALSE);
  // g_strstrip trims the copy in place, so a line of blanks counts as empty. The buffer itself is
  // not changed.
  bool empty = line == nullptr || *g_strstrip(line) == '\0';
  g_free(line);
  if (empty) {
    gtk_text_buffer_insert(buf, &it, word, -1);
  } else {
    std::string s = std::string("\n") + word;
    // With the cursor anywhere in "y = a", the word "deriv " gives "y = a", then "deriv " on a new
    // line, so the existing line is not split.
    gtk_text_buffer_insert(buf, &end, s.c_str(), -1);
  }
}

void popup_add(GtkWidget *menu, EditDialog *ed, const char *label, const char *word) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  // The pointer is stored without a copy, so word must outlive the menu item; the callers pass
  // string literals.
  g_object_set_data(G_OBJECT(item), "word", const_cast<char *>(word));
  g_signal_connect(item, "activate", G_CALLBACK(insert_keyword), ed);
  gtk_widget_show(item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

gboolean edit_dialog_popup_handler(GtkWidget *, GdkEventButton *event, EditDialog *ed) {
  // FALSE passes other buttons on to the text view, which needs them for placing the cursor and
  // selecting.
  if (event->button != 3) {
    return FALSE;
  }
  if (ed->popup != nullptr) {
    // The menu is rebuilt at each right click, so that its entries fit the present text.
    gtk_widget_destroy(ed->popup);
  }
  ed->popup = gtk_menu_new();
  if (ed->code == CMD_NLS || ed->code == CMD_MLE) {
    popup_add(ed->popup, ed, _("Add derivative"), "deriv ");
  } else if (ed->code == CMD_SYSTEM) {
    char *text = textview_get_text(ed->edit);
    popup_add(ed->popup, ed, _("Add equation"), "equation ");
    popup_add(ed->popup, ed, _("Add identity"), "identity ");
    // Offered while the text has no such line yet. The plain search also finds the word inside a
    // comment or a longer word.
    if (strstr(text, "endog ") == nullptr) {
      popup_add(ed->popup, ed, _("Add list of endogenous variables"), "endog ");
    }
    if (strstr(text, "instr ") == nullptr) {
      popup_add(ed->popup, ed, _("Add list of instruments"), "instr ");
    }
    g_free(text);
  }
  gtk_menu_popup_at_pointer(GTK_MENU(ed->popup), reinterpret_cast<GdkEvent *>(event));
  // TRUE keeps the text view from opening its own context menu as well.
  return TRUE;
}

GtkWidget *centred_label(GtkWidget *box, const char *text) {
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 10);
  return label;
}

GtkWidget *text_view_in_scroller(EditDialog *ed, bool editable) {
  GtkWidget *view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 4);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 4);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), editable);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), editable);
  // An empty Fixed_font setting falls back to a common monospace font, so the width can still be
  // measured.
  PangoFontDescription *fd =
      pango_font_description_from_string(Fixed_font[0] != '\0' ? Fixed_font : "Monospace 10");
  gtk_widget_override_font(view, fd);
  // 62 characters of the fixed font, plus room for the margins and the scroll bar
  PangoLayout *layout = gtk_widget_create_pango_layout(view, "X");
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  int cw = 8;
  pango_layout_get_pixel_size(layout, &cw, nullptr);
  g_object_unref(layout);
  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  // With a character width of 8 pixels this asks for 62 * 8 + 48 = 544 by 200 pixels.
  gtk_widget_set_size_request(sw, TEXT_WIDTH_CHARS * cw + 48, TEXT_HEIGHT);
  gtk_container_add(GTK_CONTAINER(sw), view);
  gtk_box_pack_start(GTK_BOX(ed->vbox), sw, TRUE, TRUE, 0);
  // real_edit_dialog has made the window fixed in size before it builds the body; a text area
  // needs to be able to grow.
  gtk_window_set_resizable(GTK_WINDOW(ed->dialog), TRUE);
  return view;
}

// The optimizer's iteration controls of an MLE or GMM estimate: BFGS, or L-BFGS-B when the
// model being revised used it or the library prefers it.
void iters_dialog_callback(GtkWidget *, EditDialog *ed) {
  int maxit = libset_get_int(LIBSET_BFGS_MAXITER);
  double tol = libset_get_double(LIBSET_BFGS_TOLER);
  int mem = libset_get_int(LIBSET_LBFGS_MEM);
  // An unset or invalid limit is replaced before it is shown to the user.
  if (maxit < 1) {
    maxit = 1000;
  }
  // The || binds tighter than the ?:, so either condition selects 2, which is L-BFGS.
  int optim = (ed->opt & OPT_LBFGS) || libset_get_bool(LIBSET_USE_LBFGS) ? 2 : 1;
  // A negative result means the user gave up; the library settings and ed->opt stay as they were.
  if (iter_control_dialog(&optim, &maxit, &tol, &mem, ed->dialog) < 0) {
    return;
  }
  int err = libset_set_int(LIBSET_BFGS_MAXITER, maxit);
  // The first failure skips the remaining settings, and its code survives to the message at the
  // end. Values stored before it are not rolled back.
  if (!err) {
    err = libset_set_double(LIBSET_BFGS_TOLER, tol);
  }
  if (optim == 2) {
    ed->opt |= OPT_LBFGS;
    if (!err) {
      err = libset_set_int(LIBSET_LBFGS_MEM, mem);
    }
  } else {
    ed->opt &= ~OPT_LBFGS;
  }
  if (err) {
    vemzo_error_clear();
    errbox(_("Error setting values"));
  }
}

GtkWidget *hbox_row(GtkWidget *vbox) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  return hbox;
}

void iters_button(EditDialog *ed, GtkWidget *hbox) {
  GtkWidget *b = gtk_button_new_from_icon_name("preferences-system", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, _("Iteration controls"));
  // The button shows just an icon, so screen readers need the name given separately.
  atk_object_set_name(gtk_widget_get_accessible(b), _("Iteration controls"));
  g_signal_connect(b, "clicked", G_CALLBACK(iters_dialog_callback), ed);
  gtk_box_pack_start(GTK_BOX(hbox), b, FALSE, FALSE, 5);
}

// The combo of GMM or MLE standard errors writing into ed->opt.
GtkWidget *opts_combo(EditDialog *ed, ComboOptions *co, int deflt, bool hac_ok) {
  // Points the shared record at this dialog's option word, before the combo is built and writes
  // its default bit there.
  co->optp = &ed->opt;
  // A count-first list: one entry, index 3, the HAC choice of mle_strs.
  static const int no_hac[] = {1, 3};
  return vemzo_opts_combo_full(co, deflt, hac_ok ? nullptr : no_hac, nullptr, nullptr);
}

bool model_has(const Model *pmod, OptionFlags bit) {
  return pmod != nullptr && (pmod->options & bit) != 0;
}

// The estimator of a system: its combo writes the method code into the low bits of ed->opt,
// and the iteration switches follow what the method allows.
struct EstimatorBlock {
  // The dialog's record, which receives the method and switch bits; it is not owned by this block.
  EditDialog *ed;
  GtkWidget *iterate;
  GtkWidget *verbose;
};

// Details of iterations make sense only when iterating, so the second switch follows the first.
void iterate_toggled(GtkToggleButton *b, EstimatorBlock *eb) {
  gtk_widget_set_sensitive(eb->verbose, gtk_toggle_button_get_active(b));
}

void estimator_changed(GtkComboBox *box, EstimatorBlock *eb) {
  char *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(box));
  // The row text has the form "name (word)". The last parenthesis is searched because a translated
  // name may contain one itself.
  const char *open = text != nullptr ? strrchr(text, '(') : nullptr;
  std::string word;
  // Copies up to the closing parenthesis and at most 7 characters: "Some name (abc)" gives "abc".
  // Without a parenthesis the word stays empty.
  for (const char *p = open != nullptr ? open + 1 : ""; *p != '\0' && *p != ')' && word.size() < 7;
       p++) {
    word += *p;
  }
  g_free(text);
  const int method = system_method_from_string(word.c_str());
  if (method < 0) {
    return;
  }
  GtkToggleButton *it = GTK_TOGGLE_BUTTON(eb->iterate);
  // For these methods iterating is the user's choice, so the switch is freed and keeps its state.
  if (method == SYS_METHOD_SUR || method == SYS_METHOD_3SLS || method == SYS_METHOD_WLS) {
    gtk_widget_set_sensitive(eb->iterate, TRUE);
  } else if (method == SYS_METHOD_FIML) {
    gtk_toggle_button_set_active(it, TRUE); // iterative by its nature
    gtk_widget_set_sensitive(eb->iterate, FALSE);
  } else {
    // The remaining methods have nothing to iterate, so both switches are turned off and greyed
    // out.
    gtk_toggle_button_set_active(it, FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(eb->verbose), FALSE);
    gtk_widget_set_sensitive(eb->iterate, FALSE);
    gtk_widget_set_sensitive(eb->verbose, FALSE);
  }
  gtk_widget_set_sensitive(eb->verbose, gtk_toggle_button_get_active(it));
  // a switch already in the state a method asks for sends no "toggled": opt
  // is made to carry what the switches show
  eb->ed->opt = static_cast<OptionFlags>(method);
  for (GtkWidget *b : {eb->iterate, eb->verbose}) {
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) {
      // A method code of 3 with both switches on gives 3 | 0x80000 | 0x200000 = 0x280003.
      eb->ed->opt |= GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "opt"));
    }
  }
}

void estimator_block(EditDialog *ed, const EquationSystem *sys) {
  GtkWidget *hbox = hbox_row(ed->vbox);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Estimator")), FALSE, FALSE, 5);
  GtkWidget *combo = gtk_combo_box_text_new();
  // A new system starts with SUR, an existing one with the method it already has.
  const int current = sys != nullptr ? equation_system_get_method(sys) : SYS_METHOD_SUR;
  int active = 0;
  // One row per method code without gaps, so the row number equals the code and active can hold
  // either.
  for (int m = 0; m <= SYS_METHOD_TSLS; m++) {
    // estimator_changed reads the short name back from between the parentheses, so this format
    // must stay in step with it.
    char *s =
        g_strdup_printf("%s (%s)", _(system_method_full_string(m)), system_method_short_string(m));
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), s);
    g_free(s);
    if (m == current) {
      active = m;
    }
  }
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  auto *eb = new EstimatorBlock{ed, nullptr, nullptr};
  // The block belongs to the combo box and is deleted with it, which keeps it valid for the signal
  // handlers.
  g_object_set_data_full(G_OBJECT(combo), "estimator-block", eb,
                         [](gpointer p) { delete static_cast<EstimatorBlock *>(p); });
  eb->iterate = dialog_option_switch(ed->vbox, ed, OPT_ITERATE, nullptr);
  eb->verbose = dialog_option_switch(ed->vbox, ed, OPT_VERBOSE, nullptr);
  gtk_widget_set_sensitive(eb->verbose, FALSE);
  g_signal_connect(eb->iterate, "toggled", G_CALLBACK(iterate_toggled), eb);
  g_signal_connect(combo, "changed", G_CALLBACK(estimator_changed), eb);
  // Done after "changed" is connected, so choosing the first row runs estimator_changed and gives
  // the two switches the sensitivity that suits the method.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  ed->opt = static_cast<OptionFlags>(active);
}

// The prompt over a multi-line text, with the pointers to help and (but for
// GMM and restrictions, whose text has no menu) to the right-click menu.
void multiline_note(EditDialog *ed, const char *info) {
  std::string note = info != nullptr ? info : "";
  note += "\n";
  note += _("(Please refer to Help for guidance)");
  if (ed->code != CMD_GMM && ed->code != CMD_RESTRICT) {
    note += "\n";
    note += _("right-click for some shortcuts");
  }
  centred_label(ed->vbox, note.c_str());
}

// Picks the starting text in this order: the caller's text, the text remembered for the same code,
// a template. Then it adds the option widgets of the command.
void multiline_body(EditDialog *ed, const char *info, const char *deflt, bool *want_clear) {
  const int code = ed->code;
  multiline_note(ed, info);
  ed->edit = text_view_in_scroller(ed, true);

  const Model *pmod = nullptr;
  // Restrictions do not take a default text; they go straight to the remembered one.
  if (code != CMD_RESTRICT && deflt != nullptr && *deflt != '\0') {
    textview_set_text(ed->edit, deflt);
    if (code == CMD_GMM || code == CMD_MLE || code == CMD_NLS) {
      // With a default text for these commands, data is the model being revised, and its options
      // preset the widgets below. Otherwise pmod stays NULL and the defaults apply.
      pmod = static_cast<const Model *>(ed->data);
    }
  } else if (edit_saved && edit_save_code == code) {
    textview_set_text(ed->edit, edit_save_buf.c_str());
    *want_clear = true;
  } else if (!edit_saved && (code == CMD_GMM || code == CMD_SYSTEM)) {
    textview_set_text(ed->edit, code == CMD_GMM ? "# initializations go here\n\n\ngmm\n  orthog\n  "
                                                  "weights\n  params\nend gmm\n"
                                                : "system\n\nend system\n");
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(ed->edit));
    GtkTextIter it;
    // Lines count from 0, so the cursor lands on the blank second line: below the comment for GMM,
    // between "system" and "end system" for a system.
    gtk_text_buffer_get_iter_at_line(buf, &it, 1);
    gtk_text_buffer_place_cursor(buf, &it);
    *want_clear = true;
  }
  if (code != CMD_GMM && code != CMD_RESTRICT) {
    g_signal_connect(ed->edit, "button-press-event", G_CALLBACK(edit_dialog_popup_handler), ed);
  }

  if (code == CMD_NLS) {
    dialog_option_switch(ed->vbox, ed, OPT_VERBOSE, nullptr);
    // Passing the model ticks the switch when that model was estimated with robust errors.
    dialog_option_switch(ed->vbox, ed, OPT_ROBUST, pmod);
  } else if (code == CMD_MLE) {
    dialog_option_switch(ed->vbox, ed, OPT_VERBOSE, nullptr);
    GtkWidget *hbox = hbox_row(ed->vbox);
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Standard errors")), FALSE, FALSE, 5);
    // HAC errors need an ordering in time, so that entry is hidden for other data.
    bool ts = dataset != nullptr && (dataset->structure == DS_TIME_SERIES ||
                                     dataset->structure == DS_SPECIAL_TIME_SERIES);
    // Positions in mle_strs; Hessian is tested first. They hold with or without the HAC entry,
    // since that is the last one.
    int deflt_entry = model_has(pmod, OPT_HESSIAN) ? 1 : model_has(pmod, OPT_ROBUST) ? 2 : 0;
    gtk_box_pack_start(GTK_BOX(hbox), opts_combo(ed, &mle_opts, deflt_entry, ts), FALSE, FALSE, 5);
    iters_button(ed, hbox_row(ed->vbox));
  } else if (code == CMD_GMM) {
    dialog_option_switch(ed->vbox, ed, OPT_VERBOSE, nullptr);
    GtkWidget *hbox = hbox_row(ed->vbox);
    // Positions in gmm_strs: 1 for two-step, 2 for iterated, 0 for one-step or no model.
    int deflt_entry = model_has(pmod, OPT_ITERATE) ? 1 : model_has(pmod, OPT_ITERATED_GMM) ? 2 : 0;
    gtk_box_pack_start(GTK_BOX(hbox), opts_combo(ed, &gmm_opts, deflt_entry, true), FALSE, FALSE,
                       5);
    iters_button(ed, hbox);
  } else if (code == CMD_SYSTEM) {
    estimator_block(ed, nullptr);
  } else if (code == CMD_RESTRICT) {
    auto *vwin = static_cast<ViewerWindow *>(ed->data);
    // The role is tested before data is read as a Model, since viewers of other roles may hold
    // something else.
    if (vwin != nullptr && vwin->role == ROLE_MODEL && vwin->data != nullptr &&
        static_cast<Model *>(vwin->data)->command == CMD_OLS) {
      dialog_option_switch(ed->vbox, ed, OPT_BOOTSTRAP, nullptr);
    } else if (vwin != nullptr && vwin->role == ROLE_VECM) {
      dialog_option_switch(ed->vbox, ed, OPT_FULL, nullptr);
    }
  }
  if ((code == CMD_MLE || code == CMD_GMM) && model_has(pmod, OPT_LBFGS)) {
    // Carries the optimizer over from the revised model, so iters_dialog_callback starts with
    // L-BFGS selected.
    ed->opt |= OPT_LBFGS;
  }
}

void real_edit_dialog(int code, const char *title, const char *info, const char *deflt,
                      EditOkFunc okfunc, void *data, int hook, GtkWidget *parent,
                      int *cancel_flag) {
  if (cancel_flag != nullptr) {
    // a request refused below has not gone through: the caller must not read
    // a stale 0 as OK
    *cancel_flag = 1;
  }
  // One edit dialog at a time: the open one is raised instead. The command entry is exempt so that
  // it can be used over another dialog.
  if (open_edit_dialog != nullptr && code != CMD_MINIBUF) {
    gtk_window_present(GTK_WINDOW(open_edit_dialog));
    return;
  }
  if (code == CODE_SYSTEM_REVISE) {
    // saved systems are not kept by the program yet
    not_available_yet(_("Re-estimating a saved system of equations"));
    return;
  }
  // Worked out early because it decides both the keep-above hint and the Help button further down.
  const int hcode = help_code(code, data);
  // The nothrow form returns NULL on failure, so the shortage is reported by nomem instead of an
  // exception.
  auto *ed = new (std::nothrow) EditDialog;
  if (ed == nullptr) {
    nomem();
    return;
  }
  ed->code = code;
  ed->okfunc = okfunc;
  ed->data = data;
  ed->dialog = vemzo_gtk_dialog();
  g_object_set_data(G_OBJECT(ed->dialog), "editdlg", ed);
  if (cancel_flag != nullptr) {
    ed->cancel_flag = cancel_flag;
    // Set together with cancel_flag, so destroy_edit_dialog quits exactly when the end of this
    // function runs gtk_main.
    ed->blocking = 1;
  }
  std::string t = title != nullptr ? title : "";
  // rfind with position 0 tests the start of the string alone. "Add" becomes "vemzo: Add", while a
  // title that already starts with "vemzo" is kept.
  if (t.rfind("vemzo", 0) != 0) {
    t = std::string("vemzo: ") + t;
  }
  gtk_window_set_title(GTK_WINDOW(ed->dialog), t.c_str());
  ed->vbox = gtk_dialog_get_content_area(GTK_DIALOG(ed->dialog));
  ed->bbox = gtk_dialog_get_action_area(GTK_DIALOG(ed->dialog));
  gtk_button_box_set_layout(GTK_BUTTON_BOX(ed->bbox), GTK_BUTTONBOX_END);
  gtk_box_set_homogeneous(GTK_BOX(ed->bbox), TRUE);
  gtk_window_set_position(GTK_WINDOW(ed->dialog), GTK_WIN_POS_MOUSE);
  if (parent == nullptr && mdata != nullptr) {
    parent = mdata->window;
  }
  // From here on the window owns the record: destroying the dialog frees ed.
  g_signal_connect(ed->dialog, "destroy", G_CALLBACK(destroy_edit_dialog), ed);
  g_signal_connect(ed->dialog, "key-press-event", G_CALLBACK(esc_kills_window), nullptr);
  if (parent != nullptr) {
    vemzo_dialog_set_destruction(ed->dialog, gtk_widget_get_toplevel(parent));
  }
  // A command entry opened over another dialog must not replace it here, or that dialog could no
  // longer be found and raised. Opened alone, it registers like the others.
  if (code != CMD_MINIBUF || open_edit_dialog == nullptr) {
    open_edit_dialog = ed->dialog;
  }
  set_dialog_border_widths(ed->vbox, ed->bbox);
  gtk_window_set_resizable(GTK_WINDOW(ed->dialog), FALSE);

  bool want_clear = false;
  if (is_multiline(code, data != nullptr)) {
    multiline_body(ed, info, deflt, &want_clear);
  } else if (code == CMD_SYSTEM) {
    // revising a system: its specification is edited in place
    multiline_note(ed, info);
    ed->edit = text_view_in_scroller(ed, true);
    if (deflt != nullptr) {
      textview_set_text(ed->edit, deflt);
    }
    // For a system, non-NULL data is the EquationSystem being revised; its method becomes the
    // selected row.
    estimator_block(ed, static_cast<const EquationSystem *>(data));
    want_clear = true;
  } else {
    if (info != nullptr && *info != '\0') {
      GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
      GtkWidget *label = gtk_label_new(info);
      gtk_label_set_xalign(GTK_LABEL(label), 0.0);
      gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
      gtk_box_pack_start(GTK_BOX(ed->vbox), hbox, FALSE, FALSE, 5);
    }
    ed->edit = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(ed->vbox), ed->edit, TRUE, TRUE, 5);
    if (okfunc != nullptr) {
      // Lets Enter in the entry press the default button, which is OK.
      gtk_entry_set_activates_default(GTK_ENTRY(ed->edit), TRUE);
    }
    if (deflt != nullptr && *deflt != '\0') {
      gtk_entry_set_text(GTK_ENTRY(ed->edit), deflt);
      gtk_editable_select_region(GTK_EDITABLE(ed->edit), 0, -1);
    }
    // Connected after the default text is set; otherwise the handler would present the window
    // before it is finished.
    g_signal_connect(ed->edit, "changed", G_CALLBACK(raise_and_focus_dialog), ed);
  }

  if (hook == EDIT_HOOK_ID) {
    active_edit_id = ed->edit;
  } else if (hook == EDIT_HOOK_NAME) {
    active_edit_name = ed->edit;
  } else if (hook == EDIT_HOOK_TEXT) {
    active_edit_text = ed->edit;
  }
  // A dialog that takes input from other windows through a hook, or that has a Help button, is
  // allowed to go behind them.
  if (hook == EDIT_HOOK_NONE && hcode <= 0) {
    gtk_window_set_keep_above(GTK_WINDOW(ed->dialog), TRUE);
  }
  gtk_widget_grab_focus(ed->edit);

  if (want_clear) {
    GtkWidget *clear = gtk_button_new_with_mnemonic(_("_Clear"));
    gtk_container_add(GTK_CONTAINER(ed->bbox), clear);
    g_signal_connect(clear, "clicked", G_CALLBACK(clear_callback), ed);
  }
  GtkWidget *cancel = cancel_button(ed->bbox);
  // Cancel just destroys the window. The cancel flag keeps the 1 stored at the start, so the
  // caller sees a cancelled dialog.
  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_widget_destroy), ed->dialog);
  GtkWidget *ok = ok_button(ed->bbox);
  g_signal_connect(ok, "clicked", G_CALLBACK(edit_dialog_ok), ed);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  if (hcode > 0) {
    context_help_button(ed->bbox, hcode);
  }
  if (code == CMD_GENR || code == CMD_MINIBUF) {
    gtk_widget_set_size_request(ed->dialog, 400, -1);
  }
  gtk_widget_show_all(ed->dialog);
  // ed is deleted by the time gtk_main returns, so nothing after this may use it. The caller then
  // reads *cancel_flag.
  if (cancel_flag != nullptr) {
    gtk_main(); // until the dialog is destroyed
  }
}

} // namespace

// Waits because of cancel_flag: with a NULL flag it would return at once, like edit_dialog.
void blocking_edit_dialog(int code, const char *title, const char *info, const char *deflt,
                          EditOkFunc okfunc, void *data, int hook, GtkWidget *parent,
                          int *cancel_flag) {
  real_edit_dialog(code, title, info, deflt, okfunc, data, hook, parent, cancel_flag);
}

void edit_dialog(int code, const char *title, const char *info, const char *deflt,
                 EditOkFunc okfunc, void *data, int hook, GtkWidget *parent) {
  real_edit_dialog(code, title, info, deflt, okfunc, data, hook, parent, nullptr);
}

const char *edit_dialog_get_text(EditDialog *ed) {
  if (ed == nullptr || ed->edit == nullptr || !GTK_IS_ENTRY(ed->edit)) {
    return nullptr;
  }
  // The string belongs to the entry: it must not be freed, and it is gone once the text changes or
  // the dialog closes.
  const char *s = gtk_entry_get_text(GTK_ENTRY(ed->edit));
  if (s == nullptr || *s == '\0') {
    // This frees ed. After a NULL for an empty entry the caller must not touch the record again.
    edit_dialog_close(ed);
    return nullptr;
  }
  return s;
}

char *edit_dialog_special_get_text(EditDialog *ed) {
  if (ed == nullptr) {
    // Calling with NULL is a way to drop the remembered text without a dialog.
    forget_saved();
    return nullptr;
  }
  char *text = nullptr;
  if (GTK_IS_TEXT_VIEW(ed->edit)) {
    text = textview_get_text(ed->edit);
  } else if (GTK_IS_ENTRY(ed->edit)) {
    text = g_strdup(gtk_entry_get_text(GTK_ENTRY(ed->edit)));
  }
  bool empty = true;
  for (const char *p = text; p != nullptr && *p != '\0'; p++) {
    // A text of white space alone counts as empty, as if the user had entered nothing.
    if (!g_ascii_isspace(*p)) {
      empty = false;
      break;
    }
  }
  if (empty) {
    g_free(text);
    forget_saved();
    // Closing deletes ed, so the caller must treat NULL as "dialog gone" and return.
    edit_dialog_close(ed);
    return nullptr;
  }
  // Keeps a copy, separate from the returned string, which the caller frees with g_free. The
  // dialog stays open, so the user can correct the text if the command fails.
  edit_save_buf = text;
  edit_save_code = ed->code;
  edit_saved = true;
  return text;
}

// For a system the low bits hold the estimator's method code beside the switch bits.
OptionFlags edit_dialog_get_opt(const EditDialog *ed) {
  return ed != nullptr ? ed->opt : 0;
}

void *edit_dialog_get_data(EditDialog *ed) {
  return ed != nullptr ? ed->data : nullptr;
}

GtkWidget *edit_dialog_get_window(EditDialog *ed) {
  return ed != nullptr ? ed->dialog : nullptr;
}

int edit_dialog_get_action(const EditDialog *ed) {
  return ed != nullptr ? ed->code : 0;
}

void edit_dialog_close(EditDialog *ed) {
  if (ed != nullptr && ed->dialog != nullptr) {
    // Runs destroy_edit_dialog, which deletes ed, so the pointer is dead when this returns.
    gtk_widget_destroy(ed->dialog);
  }
}

// Undoes the 0 that edit_dialog_ok stored. An OK function calls it when it does not accept the
// input, and it must do so before closing the dialog.
void edit_dialog_reset(EditDialog *ed) {
  if (ed != nullptr && ed->cancel_flag != nullptr) {
    *ed->cancel_flag = 1;
  }
}

GtkWidget *get_active_edit_id(void) {
  return active_edit_id;
}

GtkWidget *get_active_edit_name(void) {
  return active_edit_name;
}

GtkWidget *get_active_edit_text(void) {
  return active_edit_text;
}

// Lets a widget outside the edit dialog take the slot. Its owner should pass NULL before
// destroying it, as the slot holds no reference.
void set_active_edit_name(GtkWidget *w) {
  active_edit_name = w;
}

GtkWidget *dialog_option_switch(GtkWidget *box, EditDialog *ed, OptionFlags bit,
                                const Model *pmod) {
  const char *label = nullptr;
  bool active = false;
  switch (bit) {
  case OPT_BOOTSTRAP:
    label = _("Use bootstrap");
    break;
  case OPT_FULL:
    label = _("Show full restricted estimates");
    break;
  case OPT_ROBUST:
    label = _("Robust standard errors");
    active = model_has(pmod, OPT_ROBUST);
    break;
  case OPT_ITERATE:
    label = _("Iterated estimation");
    break;
  case OPT_VERBOSE:
    label = _("Show details of iterations");
    break;
  default:
    // A bit without a label here adds nothing to the box.
    return nullptr;
  }
  GtkWidget *b = gtk_check_button_new_with_label(label);
  g_object_set_data(G_OBJECT(b), "opt", GUINT_TO_POINTER(bit));
  // Set before "toggled" is connected, so no handler runs and the bit is written into ed->opt by
  // hand below.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), active);
  if (active) {
    ed->opt |= bit;
  } else {
    ed->opt &= ~bit;
  }
  g_signal_connect(b, "toggled", G_CALLBACK(option_toggled), ed);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), b, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(box), hbox, FALSE, FALSE, 0);
  return b;
}

// The pointer leads into the remembered text itself, so it holds until that text is replaced or
// forgotten. Text saved under another code gives NULL.
const char *edit_dialog_saved_text(int code) {
  return edit_saved && edit_save_code == code ? edit_save_buf.c_str() : nullptr;
}
