// Option widgets of the selector dialogs: each switch, radio and option combo is bound to its
// letter in Selector.opts when it is built and keeps it in step on every change, so the word
// the callback reads is the dialog's state whether or not the user touched it.
#include "selector/seloptions.h"

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "selector/estcontrols.h"
#include "selector/remembered.h"
#include "selector/selector.h"
#include "selector/varlists.h"
#include "windows/viewers.h"

#include <vemzo/command.h>
#include <vemzo/libset.h>
#include <vemzo/model.h>

#include <algorithm>
#include <initializer_list>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

namespace {

// Lives in the unnamed namespace, so it does not clash at link time with the function of the same
// name in the dialog's source.
bool in_set(int ci, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), ci) != set.end();
}

OptionFlags O(char c) {
  return vemzo_opt(c);
}

// Looks at model_opt, the word remembered outside the dialog, and not at sr->opts. It serves to
// choose starting states; later changes go to sr->opts alone.
bool remembered_opt(char c) {
  return (model_opt & O(c)) != 0;
}

void set_accessible_name(GtkWidget *w, const char *name) {
  AtkObject *a = gtk_widget_get_accessible(w);
  if (a != nullptr) {
    atk_object_set_name(a, name);
  }
}

GtkWidget *hbox_new(void) {
  return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
}

// A bit of 0 changes nothing either way, since or-ing 0 and and-ing with ~0 both leave the word as
// it was. Radios that stand for the default rely on this.
void set_bit(Selector *sr, int bit, bool on) {
  if (on) {
    sr->opts |= bit;
  } else {
    sr->opts &= ~bit;
  }
}

// A widget with no "opt" data yields 0, which set_bit treats as "no letter".
int widget_bit(gpointer w) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "opt"));
}

GtkWidget *check_new(const char *label) {
  return gtk_check_button_new_with_label(label);
}

// A plain (or reversed) check box on letter c in a row of its own.
GtkWidget *switch_row(Selector *sr, const char *label, char c, bool checked, bool reversed) {
  GtkWidget *b = check_new(label);
  // The button must not be packed again by the caller: pack_switch gives it a row in the dialog's
  // box.
  pack_switch(b, sr, checked, reversed, O(c));
  return b;
}

// The options combos read and write the dialog's word in place (only one selector exists).
OptionFlags *opts_word(Selector *sr) {
  // The cast holds only while Selector.opts has the size and layout of OptionFlags, because the
  // combo writes through this pointer.
  return reinterpret_cast<OptionFlags *>(&sr->opts);
}

// ---- Option combo tables ------------------------------------------------------------------

const char *arma_strs[] = {N_("Exact Maximum Likelihood"), N_("Conditional Maximum Likelihood"),
                           nullptr};
// In these tables the value at position i belongs to the string at position i, and 0 marks the
// choice that needs no letter. The strings end with a null pointer and the values do not, so an
// entry must be added to both at the same place.
const OptionFlags arma_vals[] = {0, vemzo_opt('C')};
ComboOptions arma_opts = {nullptr, arma_vals, arma_strs};

const char *coint_strs[] = {N_("test without constant"), N_("test with constant"),
                            N_("with constant and trend"), N_("with constant and quadratic trend"),
                            nullptr};
// The choice without a letter is at position 1 here, which is why build_selector_combo starts this
// combo at 1 and not at 0.
const OptionFlags coint_vals[] = {vemzo_opt('N'), 0, vemzo_opt('T'), vemzo_opt('R')};
ComboOptions coint_opts = {nullptr, coint_vals, coint_strs};

// The core's Johansen and VECM commands write the restricted trend as C (crt); A is their
// asymptotic p-values.
const char *vecm_strs[] = {N_("No constant"),           N_("Restricted constant"),
                           N_("Unrestricted constant"), N_("Restricted trend"),
                           N_("Unrestricted trend"),    nullptr};
// The order must follow the numbering of jcase, which picks the starting position directly: 0
// starts at "No constant" and 3 at "Restricted trend".
const OptionFlags vecm_vals[] = {vemzo_opt('N'), vemzo_opt('R'), 0, vemzo_opt('C'), vemzo_opt('T')};
ComboOptions vecm_opts = {nullptr, vecm_vals, vecm_strs};

const char *export_strs[] = {N_("CSV"),
                             N_("GeoJSON"),
                             N_("vemzo datafile (.vmd)"),
                             N_("vemzo binary datafile (.vmdb)"),
                             N_("vemzo database (.bin)"),
                             N_("space separated (R-friendly)"),
                             N_("Octave"),
                             N_("Stata"),
                             N_("JMulTi"),
                             N_("PcGive"),
                             nullptr};
// Indexed by the EXPORT_ format number, as in export_format_opt and export_format_label, so
// neither this table nor export_strs can be reordered without changing those numbers too.
const OptionFlags export_vals[] = {vemzo_opt('C'), vemzo_opt('P'), vemzo_opt('Z'), vemzo_opt('B'),
                                   vemzo_opt('D'), vemzo_opt('R'), vemzo_opt('M'), vemzo_opt('S'),
                                   vemzo_opt('J'), vemzo_opt('G')};
ComboOptions export_opts = {nullptr, export_vals, export_strs};

const char *gmm_strs[] = {N_("One-step estimation"), N_("Two-step estimation"),
                          N_("Iterated estimation"), nullptr};
const OptionFlags gmm_vals[] = {0, vemzo_opt('T'), vemzo_opt('I')};
ComboOptions gmm_opts = {nullptr, gmm_vals, gmm_strs};

const char *count_strs[] = {N_("Poisson"), N_("NegBin 2"), N_("NegBin 1"), nullptr};
const OptionFlags count_vals[] = {0, vemzo_opt('N'), vemzo_opt('M')};
ComboOptions count_opts = {nullptr, count_vals, count_strs};

const char *duration_strs[] = {N_("Weibull"), N_("Exponential"), N_("Log-logistic"),
                               N_("Log-normal"), nullptr};
const OptionFlags duration_vals[] = {0, vemzo_opt('E'), vemzo_opt('L'), vemzo_opt('Z')};
ComboOptions duration_opts = {nullptr, duration_vals, duration_strs};

const char *re_strs[] = {N_("Swamy-Arora"), N_("Swamy-Arora / Baltagi-Chang"), N_("Nerlove"),
                         nullptr};
// re_method_sync names positions 1 and 2 outright, as X and E, so this order and that function
// have to change together.
const OptionFlags re_vals[] = {0, vemzo_opt('X'), vemzo_opt('E')};
ComboOptions re_opts = {nullptr, re_vals, re_strs};

// The tables are static and outlive a dialog, so the pointer to the options word is set afresh
// each time. Otherwise a second dialog would write into the word of the first one.
GtkWidget *options_combo(Selector *sr, ComboOptions *co, int deflt, const int *masked = nullptr,
                         GCallback callback = nullptr) {
  co->optp = opts_word(sr);
  return vemzo_opts_combo_full(co, deflt, masked, callback, sr);
}

// A row of Selector.vbox (padding 5): an optional label, then the combo.
void combo_row(Selector *sr, const char *label, GtkWidget *combo) {
  GtkWidget *hbox = hbox_new();
  // Without a label the combo gets no accessible name here either; the callers that pass null rely
  // on the combo's own text.
  if (label != nullptr) {
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(label), FALSE, FALSE, 5);
    set_accessible_name(combo, label);
  }
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 5);
}

// ---- Switches ---------------------------------------------------------------------------------

// The "Robust standard errors" row with the HC control beside it (Selector.hccb).
void robust_row(Selector *sr) {
  const int ci = sr->ci;
  // Codes of the maximum-likelihood kind start ticked only when R is remembered, while the others
  // also follow the user's general preference for robust errors. With the preference on and
  // nothing remembered, the first kind starts off and the second on.
  const bool ml = selector_ml_robust_code(ci);
  const bool hc_pref = using_hc_by_default() != 0;
  const bool remembered = remembered_opt('R');
  vbox_add_vwedge(sr->vbox);
  GtkWidget *b = check_new(ci == CMD_QUANTREG ? _("Robust standard errors/intervals")
                                              : _("Robust standard errors"));
  GtkWidget *hbox = pack_switch(b, sr, remembered || (!ml && hc_pref), FALSE, O('R'));
  GtkWidget *hc = nullptr;
  // CMD_VAR chooses between the default variant and HAC in place. Other codes get a button leading
  // to hc_config, and maximum-likelihood codes get that only for cross-sectional data when
  // cluster_option_ok agrees.
  if (ci == CMD_VAR) {
    hc = gtk_combo_box_text_new();
    combo_box_append_text(hc, get_default_hc_string(ci));
    combo_box_append_text(hc, "HAC");
    gtk_combo_box_set_active(GTK_COMBO_BOX(hc), 0);
    set_accessible_name(hc, _("Robust covariance variant"));
  } else if (!ml || (dataset != nullptr && dataset->structure == DS_CROSS_SECTION &&
                     cluster_option_ok(ci))) {
    hc = gtk_button_new_with_label(get_default_hc_string(ci));
    set_accessible_name(hc, _("Robust covariance variant"));
    g_signal_connect(G_OBJECT(hc), "clicked", G_CALLBACK(hc_config), sr);
  }
  if (hc != nullptr) {
    gtk_box_pack_start(GTK_BOX(hbox), hc, FALSE, FALSE, 5);
    gtk_widget_set_sensitive(hc, hc_pref || remembered);
    // From here on the control follows the check box, so the variant can be changed only while
    // robust errors are asked for.
    sensitize_conditional_on(hc, b);
    // Assigned only when a control was made, so code using hccb must expect that a command
    // offering robust errors may have none.
    sr->hccb = hc;
  }
}

// Engle-Granger's test-down criterion follows its check box.
void test_down_row(Selector *sr) {
  GtkWidget *b = check_new(_("Test down from maximum lag order"));
  GtkWidget *hbox = pack_switch(b, sr, FALSE, FALSE, O('E'));
  GtkWidget *combo = gtk_combo_box_text_new();
  combo_box_append_text(combo, _("AIC"));
  combo_box_append_text(combo, _("BIC"));
  combo_box_append_text(combo, _("t-statistic"));
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  set_accessible_name(combo, _("Test-down criterion"));
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  // The check box starts unticked, so the combo starts insensitive to match; the line after it
  // ties the two together for later changes.
  gtk_widget_set_sensitive(combo, FALSE);
  sensitize_conditional_on(combo, b);
  // The criterion has no option letter: only E, for testing down at all, goes into sr->opts. The
  // choice itself has to be read from this widget.
  sr->extra[7] = combo;
}

void seasonals_switch(Selector *sr) {
  // If the data cannot have seasonals, the box is both cleared and disabled, so a remembered
  // want_seasonals cannot carry D into a dialog where the user is unable to untick it.
  const bool ok = selector_seasonals_possible(dataset);
  GtkWidget *b = switch_row(sr, _("Include seasonal dummies"), 'D', want_seasonals && ok, false);
  gtk_widget_set_sensitive(b, ok);
}

void quadrature_changed(GtkSpinButton *spin, gpointer) {
  // the random-effects probit runs as probit: its value goes under that command's code
  set_optval_int(CMD_PROBIT, O('G'), gtk_spin_button_get_value_as_int(spin));
}

void quadrature_row(Selector *sr) {
  vbox_add_vwedge(sr->vbox);
  GtkWidget *hbox = hbox_new();
  GtkWidget *label = gtk_label_new(_("Quadrature points"));
  gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 5);
  GtkWidget *spin = gtk_spin_button_new_with_range(3, 64, 1);
  // Set before the handler is connected, so this change is not reported by a signal.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 8);
  set_accessible_name(spin, _("Quadrature points"));
  gtk_box_pack_start(GTK_BOX(hbox), spin, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
  sr->extra[0] = spin;
  g_signal_connect(G_OBJECT(spin), "value-changed", G_CALLBACK(quadrature_changed), nullptr);
  // Called once by hand so that the starting value of 8 is stored even if the user does not touch
  // the spin button.
  quadrature_changed(GTK_SPIN_BUTTON(spin), nullptr);
  // No switch is bound to this letter: the command carries its number of points whatever the user
  // picks, and G says that the value is there.
  sr->opts |= O('G');
}

void arima_switches(Selector *sr) {
  const bool arima = sr->ci == CMD_ARIMA;
  vbox_add_vwedge(sr->vbox);
  GtkWidget *c = check_new(_("Include a constant"));
  // Packed as reversed, so the letter N stands for the unticked box: ticked means a constant and
  // no N.
  GtkWidget *hbox = pack_switch(c, sr, arma_const, TRUE, O('N'));
  if (arima) {
    pack_switch_in(hbox, check_new(_("Show details of iterations")), sr, verbose, FALSE, O('V'));
    sr->hess_button = check_new(_("Parameter covariance matrix via Hessian"));
    pack_switch(sr->hess_button, sr, arma_hessian, TRUE, O('G'));
    // the Hessian is the exact likelihood's and the native estimator's
    gtk_widget_set_sensitive(sr->hess_button, !arma_x12 && !remembered_opt('C'));
  }
  sr->xdiff_button = check_new(_("Difference the independent variables"));
  pack_switch(sr->xdiff_button, sr, arima_xdiff, TRUE, O('Y'));
  // Differencing the regressors means something only when the model itself is differenced, so at
  // least one of the two orders must be above 0, and the native estimator must be in use.
  gtk_widget_set_sensitive(sr->xdiff_button, (arima_d > 0 || arima_D > 0) && !arma_x12);
  if (arima) {
    sr->x12a_button = check_new(_("Use X-12-ARIMA"));
    pack_switch(sr->x12a_button, sr, arma_x12, FALSE, O('X'));
    // Connected after pack_switch has set the starting state, so x12a_vs_native_opts runs on later
    // changes and not while the dialog is still being built.
    g_signal_connect(G_OBJECT(sr->x12a_button), "toggled", G_CALLBACK(x12a_vs_native_opts), sr);
  }
}

void mp_bits_row(Selector *sr) {
  GtkWidget *hbox = hbox_new();
  gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(_("Bits per floating-point value")), FALSE, FALSE,
                     5);
  GtkWidget *combo = gtk_combo_box_text_new();
  const int bits = libset_get_int(LIBSET_MP_BITS);
  int active = 0;
  // Offers 256, 512, 1024, 2048 and 4096. If the current setting is none of these, active keeps
  // its 0 and the combo shows 256.
  for (int i = 0, b = 256; b <= 4096; i++, b *= 2) {
    char s[8];
    g_snprintf(s, sizeof s, "%d", b);
    combo_box_append_text(combo, s);
    if (b == bits) {
      active = i;
    }
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  set_accessible_name(combo, _("Bits per floating-point value"));
  // Connected after the starting entry is chosen, so merely opening the dialog does not write the
  // setting. The choice goes to the library setting and not to sr->opts.
  g_signal_connect(G_OBJECT(combo), "changed", G_CALLBACK(gui_set_mp_bits), nullptr);
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 5);
}

// ---- Radios ------------------------------------------------------------------------------------

GtkWidget *radio_new(GtkWidget *group, const char *label) {
  // A null group starts a new one. GTK makes the first radio of a group active by itself, so a
  // group has a choice even before the code sets one.
  return group == nullptr
             ? gtk_radio_button_new_with_label(nullptr, label)
             : gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(group), label);
}

// A radio group of plain radios: labels[0] carries no bit; chosen is the index chosen first.
std::vector<GtkWidget *> radio_group(Selector *sr, std::initializer_list<const char *> labels,
                                     std::initializer_list<char> letters, int chosen) {
  std::vector<GtkWidget *> out;
  GtkWidget *group = nullptr;
  auto letter = letters.begin();
  int i = 0;
  for (const char *label : labels) {
    GtkWidget *b = radio_new(group, label);
    // Letters trail the labels by one: with three labels and letters R and C, label 1 gets R and
    // label 2 gets C. A label with no letter left keeps bit 0 and so leaves the options word
    // untouched.
    int bit = 0;
    if (i > 0 && letter != letters.end()) {
      bit = O(*letter++);
    }
    // On a change of choice GTK emits "toggled" for the radio going off as well as for the one
    // coming on. Each handler looks after its own letter, so the old one is cleared without
    // knowing about the rest of the group.
    pack_switch(b, sr, i == chosen, FALSE, bit);
    group = group == nullptr ? b : group;
    out.push_back(b);
    i++;
  }
  return out;
}

// Hildreth-Lu's fine-tuning: no-corc (N) stands only while Hildreth-Lu is chosen and the
// check is off, so switching to another method never carries it along.
void hilu_sync(Selector *sr, GtkWidget *hilu, GtkWidget *fine) {
  const bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(hilu));
  gtk_widget_set_sensitive(fine, on);
  // With Hildreth-Lu chosen and the check unticked N is set; ticking the check or choosing another
  // method clears it.
  set_bit(sr, O('N'), on && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fine)));
}

// A radio and the widget of its row whose letters go together: either one changing runs the
// pair's rule.
struct RadioPair {
  // Gets the radio and the companion in that order whichever of them changed, so a rule can read
  // both states without asking which signal arrived.
  void (*sync)(Selector *, GtkWidget *radio, GtkWidget *companion);
  GtkWidget *radio;
  GtkWidget *companion;
};

void radio_pair_changed(GtkWidget *w, Selector *sr) {
  // The same record hangs on both widgets, so it is found from whichever one emitted the signal.
  auto *p = static_cast<RadioPair *>(g_object_get_data(G_OBJECT(w), "radio-pair"));
  p->sync(sr, p->radio, p->companion);
}

// Binds radio and companion under sync (run on "toggled" of the radio and
// companion_signal of the companion).
void bind_radio_pair(Selector *sr, GtkWidget *radio, GtkWidget *companion,
                     const char *companion_signal,
                     void (*sync)(Selector *, GtkWidget *, GtkWidget *)) {
  auto *p = g_new(RadioPair, 1);
  *p = RadioPair{sync, radio, companion};
  // The radio owns the record and frees it when it is destroyed, while the companion only borrows
  // the pointer. Giving both a free function would release it twice.
  g_object_set_data_full(G_OBJECT(radio), "radio-pair", p, g_free);
  g_object_set_data(G_OBJECT(companion), "radio-pair", p);
  // Binding does not run the rule. Callers do so once themselves after setting the starting state,
  // as ar1_radios and panel_radios do.
  g_signal_connect(G_OBJECT(radio), "toggled", G_CALLBACK(radio_pair_changed), sr);
  g_signal_connect(G_OBJECT(companion), companion_signal, G_CALLBACK(radio_pair_changed), sr);
}

void ar1_radios(Selector *sr) {
  // P is looked at before H. A result of 2 lies outside the two-label group built next, so neither
  // of its radios is set there and Cochrane-Orcutt stays active until Hildreth-Lu is chosen
  // further down.
  int chosen = remembered_opt('P') ? 1 : remembered_opt('H') ? 2 : 0;
  auto r = radio_group(sr, {_("Cochrane-Orcutt"), _("Prais-Winsten")}, {'P'}, chosen);
  GtkWidget *hilu = radio_new(r[0], _("Hildreth-Lu"));
  GtkWidget *fine = check_new(_("Fine-tune using Cochrane-Orcutt"));
  // the core's ar1 writes "no fine-tuning" as N (no-corc)
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(fine), !(chosen == 2 && remembered_opt('N')));
  pack_switch_with_extra(hilu, sr, O('H'), fine, nullptr);
  bind_radio_pair(sr, hilu, fine, "toggled", hilu_sync);
  if (chosen == 2) {
    // Activating the radio emits "toggled", and that is what sets H: pack_switch_with_extra has
    // cleared the letter, and the change goes through option_callback.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(hilu), TRUE);
  }
  // When another method was chosen no signal has reached the pair, so this call disables the
  // fine-tuning check and clears N.
  hilu_sync(sr, hilu, fine);
}

// A spin that takes part only while its radio is chosen.
GtkWidget *radio_spin(double value, double lo, double hi, double step, int digits) {
  GtkWidget *spin = gtk_spin_button_new_with_range(lo, hi, step);
  // gtk_spin_button_new_with_range works out its own number of digits from the step, so the wanted
  // number has to be set after construction.
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), digits);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
  // Both callers start with the other radio chosen, so the spin begins disabled;
  // sensitize_conditional_on follows the radio from then on.
  gtk_widget_set_sensitive(spin, FALSE);
  return spin;
}

void logistic_radios(Selector *sr) {
  vbox_add_vwedge(sr->vbox);
  auto r = radio_group(sr, {_("Automatic maximum")}, {}, 0);
  GtkWidget *b = radio_new(r[0], _("Specified maximum"));
  GtkWidget *spin = radio_spin(1, 0, 1e10, 0.01, 1);
  set_accessible_name(spin, _("Specified maximum"));
  pack_switch_with_extra(b, sr, O('M'), spin, nullptr);
  sensitize_conditional_on(spin, b);
  // The letter M says only that a maximum was given. The number itself stays in this spin button,
  // which has to be read together with the letter.
  sr->extra[1] = spin;
}

void quantreg_radios(Selector *sr) {
  auto r = radio_group(sr, {_("Compute standard errors")}, {}, 0);
  GtkWidget *b = radio_new(r[0], _("Compute confidence intervals"));
  // The value is the confidence level and not α: the starting 0.9 corresponds to α = 0.1, and the
  // range runs from 0.7 to 0.99.
  GtkWidget *spin = radio_spin(0.9, 0.7, 0.99, 0.01, 2);
  set_accessible_name(spin, _("1 - α ="));
  pack_switch_with_extra(b, sr, O('I'), spin, _("1 - α ="));
  sensitize_conditional_on(spin, b);
  sr->extra[1] = spin;
}

// The random-effects variance method counts only with random effects: leaving them clears its
// letter, coming back restores the combo's choice.
void re_method_sync(Selector *sr, GtkWidget *re, GtkWidget *combo) {
  const bool on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(re));
  gtk_widget_set_sensitive(combo, on);
  const int pos = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  // Positions follow re_vals. Position 0 has no letter, so choosing it clears both X and E, as
  // does leaving random effects with the combo at any position.
  set_bit(sr, O('X'), on && pos == 1);
  set_bit(sr, O('E'), on && pos == 2);
}

void panel_radios(Selector *sr) {
  auto r = radio_group(sr, {_("Fixed effects")}, {}, 0);
  GtkWidget *re = radio_new(r[0], _("Random effects"));
  GtkWidget *combo = options_combo(sr, &re_opts, 0);
  set_accessible_name(combo, _("Random effects method"));
  pack_switch_with_extra(re, sr, O('U'), combo, nullptr);
  bind_radio_pair(sr, re, combo, "changed", re_method_sync);
  if (remembered_opt('U')) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(re), TRUE);
  }
  // With fixed effects as the starting choice no signal has come from the pair, so the combo would
  // stay enabled without this call.
  re_method_sync(sr, re, combo);
}

// ---- Combos ------------------------------------------------------------------------------------

void arma_combo(Selector *sr) {
  GtkWidget *combo = options_combo(sr, &arma_opts, remembered_opt('C') ? 1 : 0, nullptr,
                                   G_CALLBACK(arma_estimator_switch));
  // The callback set on the combo gets its dialog from this data. It is attached after the combo
  // is built, so nothing before this line may depend on it.
  g_object_set_data(G_OBJECT(combo), "selector", sr);
  set_accessible_name(combo, _("Estimator"));
  GtkWidget *hbox = hbox_new();
  gtk_box_pack_start(GTK_BOX(hbox), combo, FALSE, FALSE, 5);
  GtkWidget *prefs = gtk_button_new_from_icon_name("preferences-system", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(prefs, _("Iteration settings"));
  set_accessible_name(prefs, _("Iteration settings"));
  // The handler receives the combo as its data and not sr, which lets it see the chosen estimator.
  g_signal_connect(G_OBJECT(prefs), "clicked", G_CALLBACK(call_iters_dialog), combo);
  gtk_box_pack_start(GTK_BOX(hbox), prefs, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 5);
}

void export_combo(Selector *sr) {
  std::vector<int> shown = export_formats_offered(dataset);
  std::vector<int> mask = {0};
  for (int f = 0; f < EXPORT_N_FORMATS; f++) {
    if (std::find(shown.begin(), shown.end(), f) == shown.end()) {
      mask.push_back(f);
    }
  }
  // The mask carries its own length in front: if formats 1 and 4 are hidden, it becomes {2, 1, 4}.
  // The first slot is reserved as 0 above and filled once the count is known.
  mask[0] = static_cast<int>(mask.size()) - 1;
  const int initial = export_initial_format(dataset);
  // This is a position among the shown formats and not a format number. If 0, 2 and 3 are offered,
  // format 2 is at position 1. The starting format is one that export_formats_offered keeps, so
  // the search finds it.
  const int pos = static_cast<int>(std::find(shown.begin(), shown.end(), initial) - shown.begin());
  // the mask is read only while the combo is made
  GtkWidget *combo = options_combo(sr, &export_opts, pos, mask.data());
  combo_row(sr, _("Select format"), combo);
}

// The entry of a hand-made combo that model_opt names: the first of letters it holds (entry
// 1 for the first letter), else 0.
int entry_from_model_opt(std::initializer_list<char> letters) {
  // Counts from 1 because entry 0 is the one without a letter. For E, L, Z with L remembered the
  // result is 2, so the letters must be given in the order of the combo's own table.
  int i = 1;
  for (char c : letters) {
    if (remembered_opt(c)) {
      return i;
    }
    i++;
  }
  return 0;
}

} // namespace

// ---- Switch primitives ---------------------------------------------------------------------

void option_callback(GtkToggleButton *b, Selector *sr) {
  // The letter to change comes from the widget itself, so one handler serves all the plain
  // switches and radios.
  set_bit(sr, widget_bit(b), gtk_toggle_button_get_active(b));
}

void reverse_option_callback(GtkToggleButton *b, Selector *sr) {
  // The letter stands for the unticked state here, as with N for "Include a constant".
  set_bit(sr, widget_bit(b), !gtk_toggle_button_get_active(b));
}

// Binds a button to its letter for the life of the dialog. The letter is stored as data before the
// handler can run, since the handler reads it from the widget.
void pack_switch_in(GtkWidget *box, GtkWidget *b, Selector *sr, int checked, int reversed,
                    int bit) {
  g_object_set_data(G_OBJECT(b), "opt", GINT_TO_POINTER(bit));
  g_signal_connect(G_OBJECT(b), "toggled",
                   reversed ? G_CALLBACK(reverse_option_callback) : G_CALLBACK(option_callback),
                   sr);
  // Set by hand because GTK emits "toggled" only on a real change. A reversed box that starts
  // unticked gets no signal from the last line, and its letter would otherwise be missing until
  // the user clicked it.
  set_bit(sr, bit, reversed ? !checked : checked);
  gtk_box_pack_start(GTK_BOX(box), b, FALSE, FALSE, 5);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), checked);
}

// Returns the row so that a caller can put a related control beside the button, as robust_row and
// test_down_row do.
GtkWidget *pack_switch(GtkWidget *b, Selector *sr, int checked, int reversed, int bit) {
  GtkWidget *hbox = hbox_new();
  pack_switch_in(hbox, b, sr, checked, reversed, bit);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
  return hbox;
}

// Starts with the letter off and does not activate the button. A caller that wants it chosen at
// the start activates it afterwards, and the handler connected here then sets the letter.
void pack_switch_with_extra(GtkWidget *b, Selector *sr, int bit, GtkWidget *w, const char *label) {
  g_object_set_data(G_OBJECT(b), "opt", GINT_TO_POINTER(bit));
  g_signal_connect(G_OBJECT(b), "toggled", G_CALLBACK(option_callback), sr);
  set_bit(sr, bit, false);
  GtkWidget *hbox = hbox_new();
  gtk_box_pack_start(GTK_BOX(hbox), b, FALSE, FALSE, 5);
  if (label != nullptr) {
    gtk_box_pack_start(GTK_BOX(hbox), gtk_label_new(label), FALSE, FALSE, 5);
  }
  gtk_box_pack_start(GTK_BOX(hbox), w, FALSE, FALSE, 5);
  gtk_box_pack_start(GTK_BOX(sr->vbox), hbox, FALSE, FALSE, 0);
}

// ---- Code sets ------------------------------------------------------------------------------

bool selector_robust_code(int ci) {
  return in_set(ci, {10,  31,  48,  56,  64,  74,  75,  82,  93,  98, 107,
                     109, 136, 137, 138, 143, 250, 266, 267, 268, 273});
}

bool selector_ml_robust_code(int ci) {
  // These codes are a subset of those in selector_robust_code, which decides whether robust_row is
  // built at all. A code added only here would have no effect on the switches.
  return in_set(ci, {10, 31, 56, 64, 75, 82, 107, 109, 136, 266, 267, 268, 273});
}

bool selector_seasonals_possible(const Dataset *dset) {
  if (dset == nullptr) {
    return false;
  }
  const int s = dset->structure, pd = dset->frequency;
  // Frequencies 4 and 12 count for both kinds of time series. The line further down also lets in
  // 5, 6 and 7, but only for DS_TIME_SERIES.
  if ((s == DS_TIME_SERIES || s == DS_SPECIAL_TIME_SERIES) && (pd == 4 || pd == 12)) {
    return true;
  }
  return s == DS_TIME_SERIES && pd >= 5 && pd <= 7;
}

// Besides answering, this may change sr->opts, so it should be called once for each dialog and
// only after the Selector is set up.
int want_radios(Selector *sr) {
  const int ci = sr->ci;
  if (in_set(ci, {6, 29, 56, 74, 75, 98, 101, 107, 109, 119, 145, 246, 250, 274})) {
    return 1;
  }
  if (ci != CMD_ADD && ci != CMD_OMIT) {
    return 0;
  }
  // only the tests on a model carry their viewer as the data (a matrix from
  // series carries its name)
  const auto *vwin = static_cast<const ViewerWindow *>(sr->data);
  // The casts are unchecked: whoever opens CMD_ADD or CMD_OMIT must pass a viewer whose data is a
  // Model, or null. Either pointer being null leaves pmod null, which is handled below.
  const auto *pmod = vwin != nullptr ? static_cast<const Model *>(vwin->data) : nullptr;
  if (ci == CMD_ADD) {
    // For adding variables the choice is offered only when the model was estimated by OLS; without
    // a model the answer is 0.
    return pmod != nullptr && pmod->command == CMD_OLS;
  }
  if (ci == CMD_OMIT) {
    if (pmod != nullptr && pmod->command == CMD_HECKIT) {
      // This kind of model leaves no choice, so the letter is set directly and no radios are asked
      // for.
      sr->opts |= O('W');
      return 0;
    }
    return 1;
  }
  return 0;
}

// Must name the same commands as the cases of build_selector_combo: a code missing here does not
// get its combo, and one without a case there gets nothing.
int want_combo(int ci) {
  return in_set(ci, {8, 17, 18, 31, 141, 163, 244, 271, 273});
}

// ---- Builders -----------------------------------------------------------------------------

void build_selector_switches(Selector *sr) {
  // The tests below are independent, so one command can collect rows from several of them:
  // CMD_GARCH matches three by name. Their order is the order of the rows on screen.
  const int ci = sr->ci;
  if (ci == CMD_REPROBIT) {
    quadrature_row(sr);
  }
  if (selector_robust_code(ci)) {
    robust_row(sr);
  }
  if (ci == CMD_ARIMA || ci == CMD_ALAGSEL) {
    arima_switches(sr);
  }
  if (ci == CMD_GARCH) {
    switch_row(sr, _("Include a constant"), 'N', garch_const, true);
  }
  if (in_set(ci, {10, 48, 56, 75, 107, 136, 266, 267, 268, 269})) {
    switch_row(sr, _("Show details of iterations"), 'V', verbose, false);
  }
  if (ci == CMD_GARCH) {
    switch_row(sr, _("Standardize the residuals"), 'Z', remembered_opt('Z'), false);
    switch_row(sr, _("Use Fiorentini et al algorithm"), 'F', remembered_opt('F'), false);
  }
  if (ci == CMD_COINT) {
    test_down_row(sr);
    switch_row(sr, _("Skip initial DF tests"), 'S', false, false);
  }
  if (in_set(ci, {17, 18, 141})) {
    switch_row(sr, _("Show details of regressions"), 'V', verbose, false);
  }
  if (ci == CMD_VAR || ci == CMD_VLAGSEL) {
    switch_row(sr, _("Include a constant"), 'N', varconst, true);
    switch_row(sr, _("Include a trend"), 'T', vartrend, false);
  }
  if (in_set(ci, {17, 18, 138, 141, 245})) {
    seasonals_switch(sr);
  }
  if (ci == CMD_PANEL_WLS) {
    switch_row(sr, _("Iterated weighted least squares"), 'I', false, false);
  }
  // For OLS the time dummies are offered only on panel data, while CMD_PANEL needs no such test.
  if (ci == CMD_PANEL ||
      (ci == CMD_OLS && dataset != nullptr && dataset->structure == DS_STACKED_TIME_SERIES)) {
    switch_row(sr, _("Include time dummies"), 'D', remembered_opt('D'), false);
  }
  if (ci == CMD_DPANEL) {
    switch_row(sr, _("Include time dummies"), 'D', remembered_opt('D'), false);
    switch_row(sr, _("Include levels equations (GMM-SYS)"), 'L', remembered_opt('L'), false);
    // Either the user's own setting or the remembered letter is enough to start this box ticked;
    // the two switches after it work the same way.
    switch_row(sr, _("Collapse instruments"), 'C', dpd_coll || remembered_opt('C'), false);
    switch_row(sr, _("Asymptotic standard errors"), 'A', dpd_asy || remembered_opt('A'), false);
    switch_row(sr, _("DPD-style initial covariance matrix"), 'X', dpd_dpd || remembered_opt('X'),
               false);
  }
  if (ci == CMD_XTAB) {
    switch_row(sr, _("Show zeros explicitly"), 'Z', false, false);
  }
  if (ci == CMD_CORR) {
    // listwise deletion only when asked: the core's default is pairwise samples
    GtkWidget *b = switch_row(sr, _("Ensure uniform sample size"), 'N', false, false);
    int n = sr->rvars1 != nullptr ? varlist_row_count(sr, SR_RVARS1, nullptr) : 0;
    // With two series the pairwise and the listwise samples are the same, so the box is enabled
    // only from three rows upwards. It is kept in extra[0], where other code can reach it.
    gtk_widget_set_sensitive(b, n > 2);
    sr->extra[0] = b;
  }
  if (ci == CMD_GR_BOX) {
    switch_row(sr, _("Show interval for median"), 'O', false, false);
  }
  if (ci == CMD_THREEDPLOT) {
    switch_row(sr, _("Make plot interactive"), 'I', true, false);
  }
  if (ci == CMD_HSK) {
    // Ticked and reversed, so the dialog opens without N, and unticking the box to leave the
    // squares out sets it.
    switch_row(sr, _("Variance equation includes squares"), 'N', true, true);
  }
  if (ci == CMD_MIDASREG) {
    switch_row(sr, _("Prefer NLS via Levenberg-Marquardt"), 'L', remembered_opt('L'), false);
  }
  if (ci == CMD_SUMMARY || ci == CMD_FSUMMARY) {
    // Unticked and reversed, so S is in the options word from the moment the dialog opens, and
    // ticking the box removes it.
    switch_row(sr, _("Show all statistics"), 'S', false, true);
  }
  if (ci == CMD_MPOLS) {
    mp_bits_row(sr);
  }
}

void build_selector_radios(Selector *sr) {
  switch (sr->ci) {
  case CMD_DPANEL:
    // The first label has no letter, so one-step estimation is the absence of T. Either dpd_2step
    // or a remembered T starts the group on the second radio.
    radio_group(sr, {_("One-step estimation"), _("Two-step estimation")}, {'T'},
                (dpd_2step || remembered_opt('T')) ? 1 : 0);
    break;
  case CMD_HECKIT:
    radio_group(sr, {_("Maximum likelihood estimation"), _("2-step estimation")}, {'T'},
                remembered_opt('T') ? 1 : 0);
    break;
  case CMD_AR1:
    ar1_radios(sr);
    break;
  case CMD_LOGISTIC:
  case CMD_FE_LOGISTIC:
    logistic_radios(sr);
    break;
  case CMD_LOGIT:
  case CMD_PROBIT:
    radio_group(sr, {_("Show slopes at mean"), _("Show p-values")}, {'P'}, lp_pvals ? 1 : 0);
    break;
  case CMD_PANEL:
    panel_radios(sr);
    break;
  case CMD_PCA:
    radio_group(sr, {_("Use correlation matrix"), _("Use covariance matrix")}, {'C'}, 0);
    break;
  case CMD_QUANTREG:
    quantreg_radios(sr);
    break;
  case CMD_SCATTERS:
    radio_group(sr, {_("Use points"), _("Use lines")}, {'O'}, 0);
    break;
  case CMD_XTAB:
    radio_group(
        sr, {_("Plain numerical values"), _("Show row percentages"), _("Show column percentages")},
        {'R', 'C'}, 0);
    break;
  case CMD_REGULARIZED_LS:
    // its block (build_pelka_block) is placed by the dialog itself, before the switches
    break;
  default:
    break;
  }
}

void build_selector_combo(Selector *sr) {
  switch (sr->ci) {
  case CMD_ARIMA:
  case CMD_ALAGSEL:
    arma_combo(sr);
    break;
  case CMD_COINT:
    combo_row(sr, nullptr, options_combo(sr, &coint_opts, 1));
    break;
  case CMD_COINT2:
  case CMD_VECM:
    // jcase is a position in vecm_vals. The clamp keeps a value outside 0 to 4 from pointing past
    // the table.
    combo_row(sr, nullptr, options_combo(sr, &vecm_opts, std::clamp(jcase, 0, 4)));
    break;
  case CMD_EXPORT:
    export_combo(sr);
    break;
  case CMD_IV_GMM: {
    // iterated is named before two-step, as the core's own choice goes
    int e = remembered_opt('I') ? 2 : remembered_opt('T') ? 1 : 0;
    combo_row(sr, nullptr, options_combo(sr, &gmm_opts, e));
    break;
  }
  case CMD_COUNTMOD: {
    // M belongs to position 2 of count_vals and N to position 1. If both letters are remembered, M
    // wins because it is tested first.
    int e = remembered_opt('M') ? 2 : remembered_opt('N') ? 1 : 0;
    combo_row(sr, _("Distribution:"), options_combo(sr, &count_opts, e));
    break;
  }
  case CMD_DURATION:
    combo_row(sr, _("Distribution:"),
              options_combo(sr, &duration_opts, entry_from_model_opt({'E', 'L', 'Z'})));
    break;
  default:
    break;
  }
}

// ---- Export formats -----------------------------------------------------------------------

std::vector<int> export_formats_offered(const Dataset *dset) {
  std::vector<int> out;
  const bool map = dset != nullptr && dset->map_file != nullptr;
  // The database format needs a frequency of 1 with any structure, or a time series of frequency 4
  // or 12. A null dataset fails this.
  const bool db_ok = dset != nullptr &&
                     (dset->frequency == 1 || (dset->structure == DS_TIME_SERIES &&
                                               (dset->frequency == 4 || dset->frequency == 12)));
  for (int f = 0; f < EXPORT_N_FORMATS; f++) {
    // With a map, three formats drop out and GeoJSON stays. Without one, GeoJSON drops out, and
    // the database too unless the frequency allows it. A null dataset is treated as one without a
    // map.
    if (map && (f == EXPORT_DB || f == EXPORT_JMULTI || f == EXPORT_PCGIVE)) {
      continue;
    }
    if (!map && (f == EXPORT_GEOJSON || (f == EXPORT_DB && !db_ok))) {
      continue;
    }
    out.push_back(f);
  }
  return out;
}

int export_initial_format(const Dataset *dset) {
  // Both answers are formats that export_formats_offered keeps for the same dataset, and
  // export_combo relies on that.
  return dset != nullptr && dset->map_file != nullptr ? EXPORT_GEOJSON : EXPORT_CSV;
}

OptionFlags export_format_opt(int f) {
  // A number outside the table gives 0, the word with no option set, so the caller need not check
  // the range first.
  return f >= 0 && f < EXPORT_N_FORMATS ? export_vals[f] : 0;
}

int export_format_from_opts(OptionFlags opt) {
  for (int f = 0; f < EXPORT_N_FORMATS; f++) {
    // The lowest-numbered format wins if several letters are present, and other letters in the
    // word are ignored. A word with no format letter gives -1, which export_format_opt turns back
    // into 0.
    if (opt & export_vals[f]) {
      return f;
    }
  }
  return -1;
}

const char *export_format_label(int f) {
  // The text is marked for translation but returned untranslated, so the caller has to pass it
  // through gettext. It points to static storage and must not be freed.
  return f >= 0 && f < EXPORT_N_FORMATS ? export_strs[f] : "";
}

// ---- What the core cannot write -----------------------------------------------------------

std::string selector_options_unwritten(int ci, OptionFlags opt) {
  std::string out;
  if (vemzo_command_word(ci) == nullptr) {
    return out; // not a core command: its line fails on its own
  }
  for (char c = 'A'; c <= 'Z'; c++) {
    // Asks for each letter on its own. An empty string from print_flags means that this command
    // cannot write the letter; null is not counted as such. The result comes out in alphabetical
    // order.
    const char *s = (opt & O(c)) ? print_flags(O(c), ci) : nullptr;
    if (s != nullptr && *s == '\0') {
      out += c;
    }
  }
  return out;
}

namespace {

// The label of the toggle button of sr's dialog bound to bit, or "" when none is.
std::string switch_label(GtkWidget *w, int bit) {
  if (GTK_IS_TOGGLE_BUTTON(w) && widget_bit(w) == bit) {
    const char *s = gtk_button_get_label(GTK_BUTTON(w));
    if (s != nullptr) {
      return s;
    }
  }
  std::string found;
  // A toggle button is itself a container, so one that did not match is searched too, which finds
  // nothing harmful. The walk goes depth first in packing order and ends at the first match.
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l != nullptr && found.empty(); l = l->next) {
      found = switch_label(static_cast<GtkWidget *>(l->data), bit);
    }
    // Only the list belongs to this function; the child widgets stay with their container.
    g_list_free(kids);
  }
  return found;
}

} // namespace

int selector_refuse_unwritten(const Selector *sr, int ci, OptionFlags opt) {
  // Returns 1 after telling the user, which means the command must not be run, and 0 when each
  // letter can be written or ci is not a core command.
  const std::string letters = selector_options_unwritten(ci, opt);
  if (letters.empty()) {
    return 0;
  }
  std::string names;
  for (char c : letters) {
    // The label comes from the dialog so that the message uses the words the user saw. Without a
    // dialog, or for a letter that no button carries, such as one set by a combo, the text falls
    // back to "option" and the letter.
    std::string label =
        sr != nullptr && sr->vbox != nullptr ? switch_label(sr->vbox, O(c)) : std::string();
    if (label.empty()) {
      label = std::string(_("option")) + " " + c;
    }
    // Separates the quoted names with commas, so letters N and V could read "option N", "Show
    // details of iterations" in the message.
    names += (names.empty() ? "" : ", ") + std::string("\"") + label + "\"";
  }
  const char *word = vemzo_command_word(ci);
  errbox_printf(_("%s: %s is not available yet"), word != nullptr ? word : "?", names.c_str());
  return 1;
}
