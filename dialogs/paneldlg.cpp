// The panel plot dialog: a radio button per kind of plot, greyed out by the
// number of units in the chosen range, and observation buttons for that range.
#include "dialogs/paneldlg.h"

#include "core/dlgutils.h"
#include "dialogs/dialogs.h"
#include "dialogs/rangedlg.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <array>

namespace {

// More units than this make an overlaid or sequenced plot unreadable.
constexpr int MAX_OVERLAY_UNITS = 130;

// The observation label counts groups instead of observations.
constexpr int COUNT_GROUPS = 64;

// Lets the user pick a plot and a unit range that suit each other. panel_graph_dialog keeps this
// state on its stack and passes its address to the signal handlers, which is valid because the
// call blocks until the dialog is gone. A change of range runs sensitize_panel_options, which may
// move the choice; a click on a radio button runs radio_toggled, which stores it. OK copies the
// range into local ints, and these reach the caller only if the dialog was not cancelled.
struct PanelGraphState {
  RangeSetting rs;
  int choice = 0;
  bool boxplots_ok = true; // boxplots by group need at least 4 periods per unit
  std::array<GtkWidget *, 7> radios{};
};

// A limit of 0 means no limit, and the limit itself still fits: a grid is allowed with 16 units
// and refused with 17. Boxplots by group must also pass the test on periods, however few units
// there are.
bool choice_fits(const PanelGraphState *st, int i, int n) {
  const int lim = panel_graph_unit_limit(i);
  if (i == PANEL_GRAPH_BOXPLOTS && !st->boxplots_ok) {
    return false;
  }
  return lim == 0 || n <= lim;
}

// Greys out the plots the chosen number of units does not suit; a choice greyed
// out falls back to the group means.
void sensitize_panel_options(GtkSpinButton *, PanelGraphState *st) {
  // Both ends belong to the range, hence the + 1: units 0 to 5 make 6 and still suit the vertical
  // stack, 0 to 6 make 7 and do not.
  const int n =
      obs_button_get_value(st->rs.end_button) - obs_button_get_value(st->rs.start_button) + 1;
  for (int i = 0; i < 7; i++) {
    gtk_widget_set_sensitive(st->radios[i], choice_fits(st, i, n));
  }
  // Must follow the loop, which has just refreshed the flag tested here. The group means have no
  // limit, so the fallback always fits, and activating that button updates st->choice through
  // radio_toggled.
  if (!gtk_widget_get_sensitive(st->radios[st->choice])) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(st->radios[PANEL_GRAPH_MEANS]), TRUE);
  }
}

void radio_toggled(GtkToggleButton *b, PanelGraphState *st) {
  // Switching buttons emits the signal twice, for the one going off and the one coming on; only
  // the latter sets the choice.
  if (gtk_toggle_button_get_active(b)) {
    st->choice = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

// OK: the chosen units go to the caller's ints; the dialog closes.
void panel_units_finalize(GtkButton *, PanelGraphState *st) {
  // Takes in a number typed but not yet committed, so the values read below match what the entries
  // show.
  gtk_spin_button_update(GTK_SPIN_BUTTON(st->rs.start_button));
  gtk_spin_button_update(GTK_SPIN_BUTTON(st->rs.end_button));
  *st->rs.t1_out = obs_button_get_value(st->rs.start_button);
  *st->rs.t2_out = obs_button_get_value(st->rs.end_button);
  // Comes last, because destroying the dialog takes the two spin buttons with it.
  gtk_widget_destroy(st->rs.dialog);
}

GtkWidget *labelled_button(GtkWidget *box, const char *label, GtkWidget *button) {
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 5);
  return button;
}

} // namespace

// The dialog's labels spell out 16, 6 and 150 as text, so a changed limit needs its label changed
// too. The default covers the group means and the single boxplot.
int panel_graph_unit_limit(int choice) {
  switch (choice) {
  case PANEL_GRAPH_OVERLAY:
  case PANEL_GRAPH_SEQUENCE:
    return MAX_OVERLAY_UNITS;
  case PANEL_GRAPH_GRID:
    return 16;
  case PANEL_GRAPH_STACK:
    return 6;
  case PANEL_GRAPH_BOXPLOTS:
    return 150;
  default:
    return 0;
  }
}

int panel_graph_dialog(int *u1, int *u2, const Dataset *dset) {
  if (u1 == nullptr || u2 == nullptr || dset == nullptr || maybe_raise_dialog()) {
    return DIALOG_CANCELLED;
  }
  // At least 1, so the division below cannot be by zero.
  const int T = std::max(1, dset->frequency);
  // Whole units only: 205 observations at frequency 10 give 20 units. The minimum of 1 keeps
  // nunits - 1 from going negative, as the clamps below require.
  const int nunits = std::max(1, dset->obs_count / T);
  // the units as the observations of a private header, numbered 1..N
  Dataset units;
  datainfo_init(&units);
  units.obs_count = nunits;
  dataset_obs_info_default(&units);
  units.sample_first = std::clamp(*u1, 0, nunits - 1);
  // Clamped from sample_first upwards, so the range is never reversed: with 20 units, a request
  // for 5 to 2 becomes 5 to 5.
  units.sample_last = std::clamp(*u2, units.sample_first, nunits - 1);
  const int n = units.sample_last - units.sample_first + 1;

  int ret = DIALOG_CANCELLED;
  // Local copies, so that a cancelled dialog leaves *u1 and *u2 alone.
  int u1_out = units.sample_first, u2_out = units.sample_last;
  PanelGraphState st;
  st.boxplots_ok = T >= 4;
  st.rs.opt = COUNT_GROUPS;
  st.rs.t1_out = &u1_out;
  st.rs.t2_out = &u2_out;
  char *title = g_strdup_printf(_("vemzo: %s"), _("panel plot"));
  st.rs.dialog = vemzo_dialog_new(title, nullptr, DLG_BLOCKING);
  g_free(title);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(st.rs.dialog));
  gtk_box_pack_start(GTK_BOX(vbox), gtk_label_new(_("panel plot")), FALSE, FALSE, 5);
  char *labels[7] = {
      g_strdup(_("single graph: group means")),
      g_strdup_printf(_("single graph: groups overlaid (N <= %d)"), MAX_OVERLAY_UNITS),
      g_strdup_printf(_("single graph: groups in sequence (N <= %d)"), MAX_OVERLAY_UNITS),
      g_strdup(_("multiple plots in grid (N <= 16)")),
      g_strdup(_("multiple plots arranged vertically (N <= 6)")),
      g_strdup(_("boxplots by group (N <= 150)")),
      g_strdup(_("single boxplot"))};
  // The overlay is preselected only if it fits; with 131 units the dialog starts on the group
  // means.
  st.choice = n <= MAX_OVERLAY_UNITS ? PANEL_GRAPH_OVERLAY : PANEL_GRAPH_MEANS;
  GSList *group = nullptr;
  for (int i = 0; i < 7; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, labels[i]);
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    // The loop index is also the PanelGraphChoice value, so the labels must stay in the order of
    // that enum.
    g_object_set_data(G_OBJECT(b), "action", GINT_TO_POINTER(i));
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    st.radios[i] = b;
    g_free(labels[i]);
    if (i == PANEL_GRAPH_STACK) {
      vbox_add_hsep(vbox);
    }
  }
  // Done before the handlers are connected; st.choice already holds this value.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(st.radios[st.choice]), TRUE);
  for (GtkWidget *b : st.radios) {
    g_signal_connect(b, "toggled", G_CALLBACK(radio_toggled), &st);
  }
  vbox_add_hsep(vbox);

  st.rs.obs_label = gtk_label_new("");
  gtk_widget_set_name(st.rs.obs_label, "obs-count");
  gtk_box_pack_start(GTK_BOX(vbox), st.rs.obs_label, FALSE, FALSE, 5);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(" "), FALSE, FALSE, 5);
  // The last argument, the page size, is 0 so that the value can reach the upper bound, nunits -
  // 1.
  st.rs.start_adj = gtk_adjustment_new(units.sample_first, 0, nunits - 1, 1, 1, 0);
  st.rs.end_adj = gtk_adjustment_new(units.sample_last, 0, nunits - 1, 1, 1, 0);
  st.rs.start_button =
      labelled_button(hbox, _("Start:"), obs_button_new(st.rs.start_adj, &units, OBS_BUTTON_START));
  st.rs.end_button =
      labelled_button(hbox, _("End:"), obs_button_new(st.rs.end_adj, &units, OBS_BUTTON_END));
  gtk_widget_set_name(st.rs.start_button, "first-unit");
  gtk_widget_set_name(st.rs.end_button, "last-unit");
  obs_button_set_partner(st.rs.start_button, st.rs.end_button);
  obs_button_set_partner(st.rs.end_button, st.rs.start_button);
  g_object_set_data(G_OBJECT(st.rs.start_button), "rset", &st.rs);
  g_object_set_data(G_OBJECT(st.rs.end_button), "rset", &st.rs);
  g_signal_connect(st.rs.start_button, "value-changed", G_CALLBACK(sensitize_panel_options), &st);
  g_signal_connect(st.rs.end_button, "value-changed", G_CALLBACK(sensitize_panel_options), &st);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  // No value has changed yet, so the label and the greying are brought up to date by hand, once
  // the buttons and radios they read exist.
  update_obs_label(nullptr, &st.rs);
  sensitize_panel_options(nullptr, &st);
  vbox_add_hsep(vbox);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(st.rs.dialog));
  cancel_delete_button(aa, st.rs.dialog);
  // ret stays DIALOG_CANCELLED unless this button is used; the choice is passed by address because
  // it can change until then.
  GtkWidget *ok = ok_validate_button(aa, &ret, &st.choice);
  g_signal_connect(ok, "clicked", G_CALLBACK(panel_units_finalize), &st);
  gtk_widget_grab_default(ok);
  gtk_window_set_keep_above(GTK_WINDOW(st.rs.dialog), TRUE);
  gtk_widget_show_all(st.rs.dialog); // blocks until the dialog is gone
  // Choices start at 0, so a negative value means no OK and the range is not written back.
  if (ret >= 0) {
    *u1 = u1_out;
    *u2 = u2_out;
  }
  return ret;
}
