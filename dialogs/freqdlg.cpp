// The frequency-distribution, kernel-density and random-seed dialogs:
// blocking, bound to the caller's variables as the generic dialogs are.
#include "dialogs/freqdlg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <glib/gi18n.h>

#include <vemzo/distributions.h>

#include "commands/library.h"
#include "core/dlgutils.h"
#include "dialogs/dialogs.h"

// ---- bin arithmetic ---------------------------------------------------------------

namespace {

// A constant series has no span to divide: one unit stands in, so that the
// widths stay positive and the bounds ordered.
double freq_span(double xmin, double xmax) {
  const double span = xmax - xmin;
  // A NaN end, an infinite range or a reversed one (xmax below xmin) fails this test too and gets
  // the same unit span, so the divisions by a bin count further on work from a positive finite
  // number.
  return (std::isfinite(span) && span > 0) ? span : 1.0;
}

} // namespace

// For data from 2 to 12, n = 50 and a width of 1, the span is 10: bins run from 3 to 50, widths
// from 0.2 to 3.33, and the start from 0 to 1.99.
FreqBounds freq_spin_bounds(int n, double xmin, double xmax, double width) {
  const double span = freq_span(xmin, xmax);
  FreqBounds b{};
  b.bins_min = 3;
  b.bins_max = std::max(n, 3);
  b.width_min = span / b.bins_max;
  b.width_max = span / 3;
  // Written as a negated test so that NaN, which fails comparisons, takes the fallback along with
  // zero, negative and infinite widths.
  if (!(std::isfinite(width) && width > 0)) {
    width = b.width_min;
  }
  b.start_min = xmin - 0.2 * span;
  // The upper bound stops a hundredth of a width short of xmin, so the smallest observation lies
  // inside the first bin and not on its edge.
  b.start_max = xmin - 0.01 * width;
  // A width above 20 spans puts the upper bound under the lower one: with span 10 and width 300
  // the maximum is xmin - 3 and the minimum xmin - 2. The range then shrinks to a single point, as
  // an adjustment needs ordered bounds.
  if (b.start_max < b.start_min) {
    b.start_max = b.start_min;
  }
  return b;
}

double freq_start_for_width(double xmin, double width) {
  // Half a bin below xmin centres the first bin on the smallest value. With width 1, xmin = 2
  // gives 1.5, while xmin = 0.3 gives 0 in place of -0.2.
  const double start = xmin - 0.5 * width;
  return (xmin >= 0 && start < 0) ? 0.0 : start;
}

double freq_width_for_bins(double xmin, double xmax, int bins) {
  // One bin fewer in the divisor leaves half a bin of overhang at both ends: 11 bins over 2 to 12
  // have width 1 and, starting at 1.5, end at 12.5.
  return freq_span(xmin, xmax) / (std::max(bins, 2) - 1);
}

int freq_bins_for_layout(double start, double width, double xmax) {
  if (!(std::isfinite(width) && width > 0)) {
    return 1;
  }
  // The reverse of freq_width_for_bins: start 1.5, width 1 and xmax 12 give ceil(10.5) = 11 bins,
  // the count that produced that width.
  const double k = std::ceil((xmax - start) / width);
  if (!std::isfinite(k) || k < 1) {
    return 1;
  }
  // Converting a double beyond the int range is undefined behaviour, so a tiny width over a long
  // span saturates here before the cast.
  return k > G_MAXINT ? G_MAXINT : static_cast<int>(k);
}

// ---- frequency distribution -------------------------------------------------------

namespace {

// Shared state of the signal handlers. The three pointers are the caller's own variables, written
// while the dialog is open; the spin pointers are filled in by add_bins_table and stay null when
// the dialog has no bins.
struct FreqDialogInfo {
  int *bins;
  double *start;
  double *width;
  double xmin;
  double xmax;
  GtkWidget *bins_spin;
  GtkWidget *start_spin;
  GtkWidget *width_spin;
};

// Each spin writes its variable; the one of the form in use also moves the
// other form's values, so that both always describe the same bins.
void freq_info_set(GtkSpinButton *b, FreqDialogInfo *fi) {
  GtkWidget *w = GTK_WIDGET(b);
  if (w == fi->bins_spin) {
    *fi->bins = gtk_spin_button_get_value_as_int(b);
    // Sensitivity tells a change by the user from one made by this handler. Setting width_spin
    // below emits its own value-changed and re-enters this function, but that spin is insensitive
    // while the bins rule, so the inner call just stores the width and does not move the bins
    // back.
    if (gtk_widget_get_sensitive(w)) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(fi->width_spin),
                                freq_width_for_bins(fi->xmin, fi->xmax, *fi->bins));
      *fi->width = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->width_spin));
      // The start is worked out from *width as read back from the spin, after clamping to its
      // bounds, so that it fits the width actually in force.
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(fi->start_spin),
                                freq_start_for_width(fi->xmin, *fi->width));
      *fi->start = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->start_spin));
    }
  } else if (w == fi->start_spin) {
    *fi->start = gtk_spin_button_get_value(b);
  } else {
    *fi->width = gtk_spin_button_get_value(b);
    if (gtk_widget_get_sensitive(w)) {
      // The mirror of the bins branch: bins_spin is insensitive here, so its nested signal stores
      // the count and goes no further.
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(fi->bins_spin),
                                freq_bins_for_layout(*fi->start, *fi->width, fi->xmax));
      *fi->bins = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fi->bins_spin));
    }
  }
}

// The first radio (bins) or the second (start and width) chooses the form.
void freq_info_control(GtkToggleButton *b, FreqDialogInfo *fi) {
  // Switching radios emits "toggled" twice, from the one going off and the one coming on; the
  // first is ignored.
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  const bool by_bins = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action")) == 0;
  // These flags do more than limit what can be edited: freq_info_set and revise_finfo read them to
  // learn which form is in use, so the bins spin must be the opposite of the other two.
  gtk_widget_set_sensitive(fi->bins_spin, by_bins);
  gtk_widget_set_sensitive(fi->start_spin, !by_bins);
  gtk_widget_set_sensitive(fi->width_spin, !by_bins);
}

// OK settles which form applies: the other one's values are unset.
void revise_finfo(GtkButton *, FreqDialogInfo *fi) {
  // Reads the flag set by freq_info_control, so the widgets must still exist when this runs.
  if (gtk_widget_get_sensitive(fi->bins_spin)) {
    *fi->start = NAN;
    *fi->width = NAN;
  } else {
    *fi->bins = 0;
  }
}

void freq_set_dist(GtkToggleButton *b, int *dist) {
  // The radio being switched off also emits "toggled"; without this test its code could overwrite
  // the new choice.
  if (gtk_toggle_button_get_active(b)) {
    *dist = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "action"));
  }
}

GtkWidget *freq_spin(double lo, double hi, double step, double page, int digits, double value) {
  // The page size is 0 because GTK limits an adjustment's value to the upper bound less the page
  // size; this way hi itself can be reached. The value set afterwards is clamped into lo..hi.
  GtkAdjustment *adj = gtk_adjustment_new(lo, lo, hi, step, page, 0);
  GtkWidget *spin = gtk_spin_button_new(adj, 1, digits);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  return spin;
}

void attach_label(GtkWidget *grid, GtkWidget *w, int row) {
  gtk_widget_set_halign(w, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), w, 0, row, 1, 1);
}

void add_bins_table(GtkWidget *vbox, FreqDialogInfo *fi, int n) {
  const FreqBounds b = freq_spin_bounds(n, fi->xmin, fi->xmax, *fi->width);
  // Without a usable width the bin count supplies one, since the start below is computed from it.
  // A *bins of 0 counts as 3 here.
  if (!(std::isfinite(*fi->width) && *fi->width > 0)) {
    *fi->width = freq_width_for_bins(fi->xmin, fi->xmax, std::max(*fi->bins, b.bins_min));
  }
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 5);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 5);

  const char *bins_label = _("Number of bins:");
  // The first radio of a new group starts active, so the dialog opens in the form that chooses by
  // number of bins.
  GtkWidget *r1 = gtk_radio_button_new_with_label(nullptr, bins_label);
  g_object_set_data(G_OBJECT(r1), "action", GINT_TO_POINTER(0));
  attach_label(grid, r1, 0);
  // With a step of 2, the arrows go from an odd count to the next odd one: 3, 5, 7.
  fi->bins_spin = freq_spin(b.bins_min, b.bins_max, 2, 2, 0, *fi->bins);
  atk_object_set_name(gtk_widget_get_accessible(fi->bins_spin), bins_label);
  gtk_grid_attach(GTK_GRID(grid), fi->bins_spin, 1, 0, 1, 1);

  const char *start_label = _("Minimum value, left bin:");
  GtkWidget *r2 = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(r1), start_label);
  g_object_set_data(G_OBJECT(r2), "action", GINT_TO_POINTER(1));
  attach_label(grid, r2, 1);
  fi->start_spin = freq_spin(b.start_min, b.start_max, 0.001, 0.01, 3,
                             freq_start_for_width(fi->xmin, *fi->width));
  atk_object_set_name(gtk_widget_get_accessible(fi->start_spin), start_label);
  gtk_grid_attach(GTK_GRID(grid), fi->start_spin, 1, 1, 1, 1);

  const char *width_label = _("Bin width:");
  attach_label(grid, gtk_label_new(width_label), 2);
  fi->width_spin = freq_spin(b.width_min, b.width_max, 0.001, 0.01, 3, *fi->width);
  atk_object_set_name(gtk_widget_get_accessible(fi->width_spin), width_label);
  gtk_grid_attach(GTK_GRID(grid), fi->width_spin, 1, 2, 1, 1);

  // what the caller holds is what the spins show, after their clamping
  *fi->bins = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fi->bins_spin));
  *fi->start = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->start_spin));
  *fi->width = gtk_spin_button_get_value(GTK_SPIN_BUTTON(fi->width_spin));
  // Matches the first radio being active at creation; no "toggled" signal has set these flags yet.
  gtk_widget_set_sensitive(fi->start_spin, FALSE);
  gtk_widget_set_sensitive(fi->width_spin, FALSE);

  // Connected after the spins exist and hold their first values. Earlier, filling bins_spin would
  // have run freq_info_set while the width and start pointers were still null.
  for (GtkWidget *s : {fi->bins_spin, fi->start_spin, fi->width_spin}) {
    g_signal_connect(s, "value-changed", G_CALLBACK(freq_info_set), fi);
  }
  g_signal_connect(r1, "toggled", G_CALLBACK(freq_info_control), fi);
  g_signal_connect(r2, "toggled", G_CALLBACK(freq_info_control), fi);
  gtk_box_pack_start(GTK_BOX(vbox), grid, FALSE, FALSE, 5);
}

void add_dist_radios(GtkWidget *vbox, int *dist, double xmin) {
  struct {
    const char *label;
    int code;
  } opts[] = {{N_("Show data only"), 0},
              {N_("Test against normal distribution"), D_NORMAL},
              {N_("Test against gamma distribution"), D_GAMMA}};
  // The gamma entry comes last in the table, so that shortening the count drops it when xmin is
  // negative.
  const int n_opts = xmin >= 0 ? 3 : 2;
  // A code that is not on offer, such as gamma left from an earlier series when xmin is now -1,
  // falls back to 0, so that the active radio and *dist agree.
  if (std::none_of(opts, opts + n_opts, [dist](const auto &o) { return o.code == *dist; })) {
    *dist = 0;
  }
  GSList *group = nullptr;
  for (int i = 0; i < n_opts; i++) {
    GtkWidget *r = gtk_radio_button_new_with_label(group, _(opts[i].label));
    // GTK puts a new radio at the head of the group list, so the pointer has to be fetched again
    // before the next button joins.
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(r));
    g_object_set_data(G_OBJECT(r), "action", GINT_TO_POINTER(opts[i].code));
    // Set before the handler is connected, so that building the group does not write to *dist.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r), opts[i].code == *dist);
    g_signal_connect(r, "toggled", G_CALLBACK(freq_set_dist), dist);
    gtk_box_pack_start(GTK_BOX(vbox), r, FALSE, FALSE, 0);
  }
}

} // namespace

int freq_dialog(const char *title, const char *blurb, int *bins, int n, double *start,
                double *width, double xmin, double xmax, int *dist, int *plot) {
  // Tested before anything is built or stored: a refused call leaves the caller's variables as
  // they were.
  if (maybe_raise_dialog()) {
    return -1;
  }
  int ret = -1;
  GtkWidget *dlg = vemzo_dialog_new(title, nullptr, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  if (blurb != nullptr) {
    gtk_box_pack_start(GTK_BOX(vbox), dialog_blurb_box(blurb), FALSE, FALSE, 5);
  }
  // The handlers keep a pointer to this local. That works because gtk_widget_show_all below does
  // not return while the dialog is open.
  FreqDialogInfo fi{bins, start, width, xmin, xmax, nullptr, nullptr, nullptr};
  if (bins != nullptr) {
    add_bins_table(vbox, &fi, n);
    if (n > 15) {
      vbox_add_hsep(vbox);
    }
  }
  if (n > 15 && dist != nullptr) {
    add_dist_radios(vbox, dist, xmin);
  }
  if (plot != nullptr) {
    vbox_add_hsep(vbox);
    GtkWidget *cb = gtk_check_button_new_with_label(_("show plot"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cb), *plot != 0);
    g_signal_connect(cb, "toggled", G_CALLBACK(option_check_set), plot);
    gtk_box_pack_start(GTK_BOX(vbox), cb, FALSE, FALSE, 5);
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_validate_button(aa, &ret, nullptr);
  if (bins != nullptr) {
    // before the slot is written and the dialog goes
    g_signal_connect(ok, "clicked", G_CALLBACK(revise_finfo), &fi);
  }
  // Handlers run in the order they were connected, so revise_finfo has read the spins' sensitivity
  // before this one destroys them.
  g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_widget_destroy), dlg);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  if (bins != nullptr) {
    context_help_button(aa, CMD_FREQ);
  } else {
    gtk_window_set_keep_above(GTK_WINDOW(dlg), TRUE);
  }
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// ---- kernel density ---------------------------------------------------------------

int density_dialog(int, double *bandwidth_factor) {
  // a second blocking dialog is refused here as everywhere
  if (maybe_raise_dialog()) {
    return -1;
  }
  // The -1 stands unless OK replaces it, which is how cancel and closing the window are reported.
  // The kernel starts at 0 to match the radio made active below.
  int ret = -1, kernel = 0;
  GtkWidget *dlg = vemzo_dialog_new(_("density estimation options"), nullptr, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GSList *group = nullptr;
  for (int i = 0; i < 2; i++) {
    const char *label = i == 0 ? _("Gaussian kernel") : _("Epanechnikov kernel");
    GtkWidget *r = gtk_radio_button_new_with_label(group, label);
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(r));
    g_object_set_data(G_OBJECT(r), "action", GINT_TO_POINTER(i));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r), i == 0);
    g_signal_connect(r, "clicked", G_CALLBACK(set_radio_opt), &kernel);
    gtk_box_pack_start(GTK_BOX(vbox), r, FALSE, FALSE, 0);
  }
  vbox_add_hsep(vbox);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  const char *bw_label = _("bandwidth adjustment factor:");
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(bw_label), FALSE, FALSE, 5);
  GtkWidget *spin = gtk_spin_button_new_with_range(0.25, 4, 0.05);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 2);
  // No handler is connected yet, so this does not reach the caller; *bandwidth_factor is therefore
  // set by hand to the same 1.0.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 1.0);
  *bandwidth_factor = 1.0;
  atk_object_set_name(gtk_widget_get_accessible(spin), bw_label);
  g_signal_connect(spin, "value-changed", G_CALLBACK(set_double_from_spin), bandwidth_factor);
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_validate_button(aa, &ret, &kernel);
  g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_widget_destroy), dlg);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_DENSITY);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
  return ret;
}

// ---- random seed ------------------------------------------------------------------

namespace {

// Lives on the stack of rand_seed_dialog for as long as that call blocks; it gives the OK handler
// the spin to read and the dialog to close.
struct SeedDialog {
  GtkWidget *dlg;
  GtkWidget *spin;
};

void set_rand_seed(GtkButton *, SeedDialog *sd) {
  // the spin may still hold typed text not yet taken
  gtk_spin_button_update(GTK_SPIN_BUTTON(sd->spin));
  const double x = gtk_spin_button_get_value(GTK_SPIN_BUTTON(sd->spin));
  // The clamp keeps the conversion to 32 bits defined whatever the spin returns. A double holds
  // integers of this size exactly, so no digit of the seed is lost.
  const auto seed = static_cast<uint32_t>(std::clamp(x, 1.0, 4294967295.0));
  vemzo_rand_set_seed(seed);
  lib_command_sprintf("set seed %u", static_cast<unsigned>(seed));
  record_command_verbatim();
  // Closing comes last: it destroys the spin read above and lets the blocked rand_seed_dialog
  // return.
  gtk_widget_destroy(sd->dlg);
}

} // namespace

void rand_seed_dialog(void) {
  if (maybe_raise_dialog()) {
    return;
  }
  GtkWidget *dlg =
      vemzo_dialog_new(_("vemzo: seed for random numbers"), nullptr, DLG_BLOCKING | DLG_RESIZABLE);
  // The spin does not exist yet; it is filled in below, before the OK handler that uses it is
  // connected.
  SeedDialog sd{dlg, nullptr};
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(dlg));
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  const char *label = _("Seed for generator:");
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(label), FALSE, FALSE, 5);
  GtkAdjustment *adj = gtk_adjustment_new(vemzo_rand_get_seed(), 1, 4294967295.0, 1, 10000, 0);
  sd.spin = gtk_spin_button_new(adj, 1, 0);
  // The range starts at 1, so a current seed of 0 would be shown as 1.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(sd.spin), vemzo_rand_get_seed());
  gtk_entry_set_width_chars(GTK_ENTRY(sd.spin), 10);
  // Enter in the spin triggers the default widget, which is OK once it has been given the default
  // below.
  gtk_entry_set_activates_default(GTK_ENTRY(sd.spin), TRUE);
  atk_object_set_name(gtk_widget_get_accessible(sd.spin), label);
  gtk_box_pack_start(GTK_BOX(hbox), sd.spin, TRUE, TRUE, 5);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(dlg));
  cancel_delete_button(aa, dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(set_rand_seed), &sd);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  context_help_button(aa, CMD_GENSEED);
  gtk_widget_show_all(dlg); // blocks until the dialog is gone
}
