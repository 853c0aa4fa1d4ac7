// The panel plot dialog: a radio button per kind of plot, greyed out by the
// number of units in the chosen range, and spin buttons for that range.
#include "dialogs/paneldlg.h"

#include "core/dlgutils.h"
#include "dialogs/dialogs.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <array>

namespace {

// More units than this make an overlaid or sequenced plot unreadable.
constexpr int MAX_OVERLAY_UNITS = 80;

struct PanelGraphState {
  int choice = 0;
  int u1 = 0, u2 = 0;
  int ret = -1;
  std::array<GtkWidget *, 7> radios{};
};

void refresh_sensitivity(PanelGraphState *st) {
  const int n = st->u2 - st->u1 + 1;
  int first_ok = -1;
  for (int i = 0; i < 7; i++) {
    int lim = panel_graph_unit_limit(i);
    bool ok = n >= 1 && (lim == 0 || n <= lim);
    gtk_widget_set_sensitive(st->radios[i], ok);
    if (ok && first_ok < 0)
      first_ok = i;
  }
  if (!gtk_widget_get_sensitive(st->radios[st->choice]) && first_ok >= 0)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(st->radios[first_ok]), TRUE);
}

void radio_toggled(GtkToggleButton *b, PanelGraphState *st) {
  if (gtk_toggle_button_get_active(b))
    st->choice = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
}

void unit_changed(GtkSpinButton *sb, PanelGraphState *st) {
  int v = gtk_spin_button_get_value_as_int(sb) - 1;
  if (g_object_get_data(G_OBJECT(sb), "last") != nullptr)
    st->u2 = v;
  else
    st->u1 = v;
  refresh_sensitivity(st);
}

void ok_clicked(GtkButton *, GtkWidget *dlg) {
  auto *st = static_cast<PanelGraphState *>(g_object_get_data(G_OBJECT(dlg), "state"));
  if (st->u1 <= st->u2)
    st->ret = st->choice;
  gtk_widget_destroy(dlg);
}

} // namespace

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
  if (u1 == nullptr || u2 == nullptr || dset == nullptr || maybe_raise_dialog())
    return DIALOG_CANCELLED;
  const int T = std::max(1, dset->frequency);
  const int nunits = std::max(1, dset->obs_count / T);
  PanelGraphState st;
  st.u1 = std::clamp(*u1, 0, nunits - 1);
  st.u2 = std::clamp(*u2, st.u1, nunits - 1);
  GtkWidget *dlg = vemzo_dialog_new(_("vemzo: panel plot"), nullptr, DLG_BLOCKING);
  g_object_set_data(G_OBJECT(dlg), "state", &st);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  char *labels[7] = {
      g_strdup(_("single graph: group means")),
      g_strdup_printf(_("single graph: groups overlaid (N <= %d)"), MAX_OVERLAY_UNITS),
      g_strdup_printf(_("single graph: groups in sequence (N <= %d)"), MAX_OVERLAY_UNITS),
      g_strdup(_("multiple plots in grid (N <= 16)")),
      g_strdup(_("multiple plots arranged vertically (N <= 6)")),
      g_strdup(_("boxplots by group (N <= 150)")),
      g_strdup(_("single boxplot"))};
  GSList *group = nullptr;
  for (int i = 0; i < 7; i++) {
    GtkWidget *b = gtk_radio_button_new_with_label(group, labels[i]);
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(b));
    g_object_set_data(G_OBJECT(b), "action", GINT_TO_POINTER(i));
    g_signal_connect(b, "toggled", G_CALLBACK(radio_toggled), &st);
    gtk_box_pack_start(GTK_BOX(vbox), b, FALSE, FALSE, 0);
    st.radios[i] = b;
    g_free(labels[i]);
  }
  vbox_add_hsep(vbox);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Include groups")), FALSE, FALSE, 0);
  for (int k = 0; k < 2; k++) {
    GtkWidget *sb = gtk_spin_button_new_with_range(1, nunits, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(sb), (k == 0 ? st.u1 : st.u2) + 1);
    if (k == 1) {
      g_object_set_data(G_OBJECT(sb), "last", GINT_TO_POINTER(1));
      gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("to")), FALSE, FALSE, 0);
    }
    gtk_widget_set_name(sb, k == 0 ? "first-unit" : "last-unit");
    g_signal_connect(sb, "value-changed", G_CALLBACK(unit_changed), &st);
    gtk_box_pack_start(GTK_BOX(hbox), sb, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);
  refresh_sensitivity(&st);
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(ok_clicked), dlg);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  if (st.ret >= 0) {
    *u1 = st.u1;
    *u2 = st.u2;
  }
  return st.ret;
}
