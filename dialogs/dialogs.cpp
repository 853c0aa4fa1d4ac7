// Generic option dialogs: radio choices, checks with a spin row, and the
// callbacks that bind their controls live to the caller's variables.
#include "dialogs/dialogs.h"

#include <cstring>
#include <vector>

#include <glib/gi18n.h>

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"

namespace {

// The dialog arrives as the signal's user data. Destroying it here is what ends the blocking show
// in real_radio_dialog.
void destroy_dialog(GtkButton *, GtkWidget *dlg) {
  gtk_widget_destroy(dlg);
}

// One radio button per label (translated) in one group, each carrying its
// index as "action"; the one at *var starts active. The binding is connected
// only once every button is made, so that setting the start state writes
// nothing into *var.
void add_radio_group(GtkWidget *vbox, const char **labels, int n, int *var) {
  // The buttons are kept so that a later, separate pass can connect the signals.
  std::vector<GtkWidget *> buttons;
  GSList *group = nullptr;
  for (int i = 0; i < n; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, _(labels[i]));
    // Each new radio button changes the head of the group list, so the list is read again before
    // it is handed to the next button.
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "action", GINT_TO_POINTER(i));
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    buttons.push_back(b);
  }
  // With three labels and a start value of 7, *var becomes 0, so an OK without any click yields 0
  // and not 7. With no labels *var is left alone.
  if (n > 0 && (*var < 0 || *var >= n)) {
    *var = 0; // the first button shows as active: that is the choice
  }
  for (int i = 0; i < n; i++) {
    if (i == *var) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[i]), TRUE);
    }
  }
  // set_radio_opt does not look at whether the button is on. GTK also emits "clicked" on the
  // button being switched off, but that happens before the handlers of the newly chosen button
  // run, so the index written last is the new one. var must stay valid for as long as the buttons
  // exist.
  for (GtkWidget *b : buttons) {
    g_signal_connect(b, "clicked", G_CALLBACK(set_radio_opt), var);
  }
}

} // namespace

// The text is shown as given; a caller that wants it translated does that first, unlike the radio
// and check labels, which go through gettext here.
GtkWidget *dialog_blurb_box(const char *text) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *label = gtk_label_new(text);
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
  gtk_widget_show_all(hbox);
  return hbox;
}

// A NULL var makes the click a no-op. The index comes from the "action" data that add_radio_group
// attached; a button without that data would read as 0.
void set_radio_opt(GtkWidget *b, int *var) {
  if (var != nullptr) {
    *var = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

void option_check_set(GtkWidget *b, int *var) {
  *var = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) ? 1 : 0;
}

void option_spin_set(GtkWidget *b, int *var) {
  *var = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(b));
}

// active is the start of the array, not one element, so the same callback and pointer serve all
// bound boxes and "optnum" picks the slot.
void set_checks_opt(GtkWidget *b, int *active) {
  int i = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "optnum"));
  active[i] = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) ? 1 : 0;
}

namespace {

// Enter in the spin field acts like pressing the dialog's default button, which the builder sets
// with gtk_widget_grab_default. The toplevel is looked up at that moment because the row is not
// yet inside a window when it is built; the type check covers a row that was never packed into
// one.
gboolean spin_activates_default(GtkWidget *spin, gpointer) {
  GtkWidget *top = gtk_widget_get_toplevel(spin);
  if (GTK_IS_WINDOW(top)) {
    gtk_window_activate_default(GTK_WINDOW(top));
  }
  return FALSE;
}

} // namespace

GtkWidget *option_spinbox(int *var, const char *label, int smin, int smax, int hcode,
                          GtkAdjustment **padj) {
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  if (label != nullptr) {
    GtkWidget *l = gtk_label_new(label);
    gtk_box_pack_start(GTK_BOX(hbox), l, FALSE, FALSE, 5);
  }
  // frequency bins go odd to odd
  double step = hcode == CMD_FREQ ? 2 : 1;
  // the caller gets what the spin shows, also for a start outside the bounds
  if (smin <= smax) {
    *var = CLAMP(*var, smin, smax);
  }
  // A start of 50 over 1..10 has already been cut to 10 in *var, so variable and display agree
  // without any signal. The page size must be 0, since GTK limits the value to the maximum minus
  // the page size. With step 2, a start of 5 goes on to 7 and 9.
  GtkAdjustment *adj = gtk_adjustment_new(*var, smin, smax, step, step, 0);
  // Zero decimals keep the display in whole numbers, matching the integer read in option_spin_set.
  GtkWidget *spin = gtk_spin_button_new(adj, 1, 0);
  if (label != nullptr) {
    // The visible label is a separate widget, so the spin button gets the same text as its
    // accessible name for screen readers.
    atk_object_set_name(gtk_widget_get_accessible(spin), label);
  }
  g_signal_connect(spin, "activate", G_CALLBACK(spin_activates_default), nullptr);
  // Connected after the start value is in place, so only later changes write to *var, which has to
  // outlive the row.
  g_signal_connect(spin, "value-changed", G_CALLBACK(option_spin_set), var);
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
  g_object_set_data(G_OBJECT(hbox), "spin-button", spin);
  // The spin button holds the reference to the adjustment; the caller gets a borrowed pointer,
  // valid while the spin button lives.
  if (padj != nullptr) {
    *padj = adj;
  }
  return hbox;
}

namespace {

// The caller's widget waiting to follow a check box of the next checks dialog.
GtkWidget *check_extra = nullptr;
// -1 matches no box index and stands for "nothing registered".
int check_extra_pos = -1;

// A registered widget that no dialog took: freed, so that it can never turn
// up in a later, unrelated dialog.
void drop_extra_widget(GtkWidget *w) {
  if (w != nullptr) {
    // A widget never packed still has only its floating reference. Sinking it gives this function
    // a real one, so that destroy followed by unref releases the memory; destroy alone would leave
    // the floating reference behind.
    g_object_ref_sink(w);
    gtk_widget_destroy(w);
    g_object_unref(w);
  }
}

// Takes the pending registration out of the statics for one build.
struct PendingExtra {
  // Set to NULL once a check box has taken the widget, which turns the destructor into a no-op.
  GtkWidget *w;
  int pos;
  // The members copy the statics before the body clears them, so whatever path the build takes,
  // the next one starts with no registration.
  PendingExtra() : w(check_extra), pos(check_extra_pos) {
    check_extra = nullptr;
    check_extra_pos = -1;
  }
  ~PendingExtra() { drop_extra_widget(w); } // unless a check box took it
  // Copying is barred because two holders would each drop the same widget.
  PendingExtra(const PendingExtra &) = delete;
  PendingExtra &operator=(const PendingExtra &) = delete;
};

// OK of a checks dialog: a linked group must keep at least one box on.
void checks_dialog_ok(GtkWidget *ok, GtkWidget *dlg) {
  // "active" is attached only for a linked group; without it the dialog may close with all boxes
  // off.
  int *active = static_cast<int *>(g_object_get_data(G_OBJECT(dlg), "active"));
  if (active != nullptr) {
    int cmin = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dlg), "check-min"));
    int cmax = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dlg), "check-max"));
    bool any = false;
    // cmax is exclusive, and greyed entries, being negative, count as off. With cmin 1, cmax 3 and
    // active {1, 0, -1}, box 0 lies outside the group, so the warning appears, the dialog stays
    // open and *retptr keeps its value.
    for (int i = cmin; i < cmax; i++) {
      any = any || active[i] > 0;
    }
    if (!any) {
      warnbox(_("No model is specified"));
      return;
    }
  }
  // The result is written before the destroy, because destroying the dialog lets the blocked
  // caller go on and read it. Closing the dialog any other way leaves the caller's initial value.
  int *retptr = static_cast<int *>(g_object_get_data(G_OBJECT(ok), "retptr"));
  if (retptr != nullptr) {
    *retptr = 0;
  }
  gtk_widget_destroy(dlg);
}

void checks_dialog_add_radios(GtkWidget *vbox, const char **labels, int n, int *radio_var) {
  add_radio_group(vbox, labels, n, radio_var);
}

// Builds the boxes in label order and may take the widget out of extra, which is why that is
// passed by reference. The active array is bound, not copied, so it must outlive the dialog.
void checks_dialog_add_checks(GtkWidget *dlg, GtkWidget *vbox, const char **labels, int n,
                              int *active, int cmin, int cmax, PendingExtra &extra) {
  // An invalid range means no group at all: 0 and 0, as checks_only_dialog passes, or 2 to 5 with
  // only 4 boxes, give neither separators nor a check at OK.
  bool linked = cmin >= 0 && cmin < cmax && cmax <= n;
  GtkWidget *prev = nullptr;
  GtkWidget *first = nullptr;
  for (int i = 0; i < n; i++) {
    if (linked && i == cmin) {
      vbox_add_hsep(vbox);
    }
    GtkWidget *b = gtk_check_button_new_with_label(_(labels[i]));
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    // A negative entry gets no handler, so the caller finds it unchanged afterwards.
    if (active[i] < 0) {
      gtk_widget_set_sensitive(b, FALSE);
    } else {
      // The start state is set before the handler is connected, so it does not write back into
      // active.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), active[i] != 0);
      g_object_set_data(G_OBJECT(b), "optnum", GINT_TO_POINTER(i));
      g_signal_connect(b, "toggled", G_CALLBACK(set_checks_opt), active);
    }
    // a greyed box stays greyed: it is bound to nothing
    if (i > 0 && active[i] >= 0 && strstr(labels[i], "Perron-Qu") != nullptr) {
      gtk_widget_set_sensitive(b, active[0] > 0);
      sensitize_conditional_on(b, prev);
    }
    // Packing hands the widget to the box, and clearing extra.w then keeps the destructor from
    // destroying it. A position of n or more never matches here, so that widget is dropped when
    // the build ends.
    if (i == extra.pos && extra.w != nullptr) {
      gtk_box_pack_start(GTK_BOX(vbox), extra.w, FALSE, FALSE, 0);
      gtk_widget_set_sensitive(extra.w, active[i] > 0);
      sensitize_conditional_on(extra.w, b);
      extra.w = nullptr;
    }
    if (linked && i == cmax - 1) {
      vbox_add_hsep(vbox);
    }
    if (first == nullptr) {
      first = b;
    }
    prev = b;
  }
  // Stored for checks_dialog_ok, which reads the live values through this pointer at the moment OK
  // is clicked.
  if (linked) {
    g_object_set_data(G_OBJECT(dlg), "active", active);
    g_object_set_data(G_OBJECT(dlg), "check-min", GINT_TO_POINTER(cmin));
    g_object_set_data(G_OBJECT(dlg), "check-max", GINT_TO_POINTER(cmax));
  }
  if (n == 1) {
    g_object_set_data(G_OBJECT(dlg), "checkbox", first);
  }
}

} // namespace

void set_checks_dialog_extra(int i, GtkWidget *w) {
  // Registering the same widget again must not destroy it; only its position changes.
  if (check_extra != w) {
    drop_extra_widget(check_extra); // a second registration replaces the first
  }
  check_extra = w;
  check_extra_pos = w != nullptr ? i : -1;
}

GtkWidget *build_checks_dialog(const char *title, const char *blurb, const char **labels,
                               int n_checks, int *active, int check_min, int check_max,
                               int n_radios, int *radio_var, int *spin_var, const char *spin_label,
                               int spin_min, int spin_max, int hcode, GtkWidget *parent,
                               int *retptr) {
  // this build uses the pending extra widget or drops it, also when refused
  PendingExtra extra;
  if (maybe_raise_dialog()) {
    return nullptr;
  }
  // Negative n_radios needs radio_var as well, hence the test against 0. A dialog with a spin row
  // only passes with both pointers NULL.
  if ((n_radios != 0 && radio_var == nullptr) || (n_checks > 0 && active == nullptr)) {
    g_critical("build_checks_dialog: radios need radio_var and checks need active");
    return nullptr;
  }
  GtkWidget *dlg = vemzo_dialog_new(title, parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (blurb != nullptr) {
    gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(blurb), TRUE, TRUE, 5);
  }
  if (spin_var != nullptr) {
    GtkWidget *row = option_spinbox(spin_var, spin_label, spin_min, spin_max, hcode, nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), row, FALSE, FALSE, 5);
  }
  // The sign of n_radios sets the order in labels and on screen. With n_radios -2 and n_checks 3,
  // labels 0 and 1 are radios and labels - n_radios points at label 2, the first check; with
  // n_radios 2, the checks take labels 0 to 2 and the radios start at label 3.
  if (n_radios < 0) {
    checks_dialog_add_radios(vbox, labels, -n_radios, radio_var);
    if (n_checks > 0) {
      vbox_add_hsep(vbox);
      checks_dialog_add_checks(dlg, vbox, labels - n_radios, n_checks, active, check_min, check_max,
                               extra);
    }
  } else {
    if (n_checks > 0) {
      checks_dialog_add_checks(dlg, vbox, labels, n_checks, active, check_min, check_max, extra);
    }
    if (n_radios > 0) {
      vbox_add_hsep(vbox);
      checks_dialog_add_radios(vbox, labels + n_checks, n_radios, radio_var);
    }
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  gtk_widget_set_can_default(ok, TRUE);
  // Only the pointer is stored, so the int behind it must live until the dialog is gone.
  g_object_set_data(G_OBJECT(ok), "retptr", retptr);
  g_signal_connect(ok, "clicked", G_CALLBACK(checks_dialog_ok), dlg);
  gtk_widget_grab_default(ok);
  if (hcode == 0) {
    gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  } else if (hcode != CMD_FREQ) {
    context_help_button(aa, hcode);
  }
  return dlg;
}

int checks_dialog(const char *title, const char *blurb, const char **labels, int n_checks,
                  int *active, int check_min, int check_max, int n_radios, int *radio_var,
                  int *spin_var, const char *spin_label, int spin_min, int spin_max, int hcode,
                  GtkWidget *parent) {
  // Only the OK handler changes this, so cancel and window close both come back as -1.
  int ret = -1;
  GtkWidget *dlg =
      build_checks_dialog(title, blurb, labels, n_checks, active, check_min, check_max, n_radios,
                          radio_var, spin_var, spin_label, spin_min, spin_max, hcode, parent, &ret);
  if (dlg == nullptr) {
    return -1;
  }
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

int checks_only_dialog(const char *title, const char *blurb, const char **labels, int n_checks,
                       int *active, int hcode, GtkWidget *parent) {
  return checks_dialog(title, blurb, labels, n_checks, active, 0, 0, 0, nullptr, nullptr, nullptr,
                       0, 0, hcode, parent);
}

// labels may be NULL because with no checks and no radios nothing reads it.
int spin_dialog(const char *title, const char *blurb, int *spin_var, const char *spin_label,
                int spin_min, int spin_max, int hcode, GtkWidget *parent) {
  return checks_dialog(title, blurb, nullptr, 0, nullptr, 0, 0, 0, nullptr, spin_var, spin_label,
                       spin_min, spin_max, hcode, parent);
}

int real_radio_dialog(const char *title, const char *blurb, const char **opts, int nopts, int deflt,
                      int hcode, int *check_var, const char *check_label, GtkWidget *parent) {
  if (maybe_raise_dialog()) {
    return DIALOG_CANCELLED;
  }
  int ret = DIALOG_CANCELLED;
  // The radios write here at each click, and ret takes the value only at OK. A cancel after
  // several clicks therefore still returns DIALOG_CANCELLED.
  int choice = deflt;
  GtkWidget *dlg = vemzo_dialog_new(title, parent, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (blurb != nullptr) {
    gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(blurb), TRUE, TRUE, 5);
  }
  add_radio_group(vbox, opts, nopts, &choice);

  if (check_var != nullptr) {
    vbox_add_hsep(vbox);
    GtkWidget *cb = gtk_check_button_new_with_label(check_label != nullptr ? check_label : "");
    // Set before "toggled" is connected, so a start value such as 5 stays 5 in *check_var until
    // the user toggles the box.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cb), *check_var != 0);
    g_signal_connect(cb, "toggled", G_CALLBACK(option_check_set), check_var);
    gtk_box_pack_start(GTK_BOX(vbox), cb, FALSE, FALSE, 0);
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  // OK first copies the choice into ret, then destroys the dialog
  GtkWidget *ok = ok_validate_button(aa, &ret, &choice);
  // Handlers run in the order they were connected, so this must come after ok_validate_button; the
  // other way round the dialog would go before ret is filled.
  g_signal_connect(ok, "clicked", G_CALLBACK(destroy_dialog), dlg);
  gtk_widget_grab_default(ok);
  if (hcode > 0) {
    context_help_button(aa, hcode);
  } else {
    gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  }
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

int radio_dialog(const char *title, const char *blurb, const char **opts, int nopts, int deflt,
                 int hcode, GtkWidget *parent) {
  // The NULL check_var suppresses the check box, so the NULL label is never looked at.
  return real_radio_dialog(title, blurb, opts, nopts, deflt, hcode, nullptr, nullptr, parent);
}

int radio_dialog_with_check(const char *title, const char *blurb, const char **opts, int nopts,
                            int deflt, int hcode, int *check_var, const char *check_label,
                            GtkWidget *parent) {
  return real_radio_dialog(title, blurb, opts, nopts, deflt, hcode, check_var, check_label, parent);
}
