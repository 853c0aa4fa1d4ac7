// Option widgets of the selector dialogs: switches, radio groups and option combos by command
// code, each bound to its option letter in Selector.opts from the moment it is built, and the
// export dialog's choice of file format.
#pragma once

#include <string>
#include <vector>

#include "vemzo/dataset.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkToggleButton GtkToggleButton;
struct Selector;

// ---- Which builders a dialog calls ------------------------------------------------------------

// Non-zero when the dialog of sr gets radio buttons. For omit (CMD_OMIT) opened from a Heckit
// model it sets W in Selector.opts (the omit test is a Wald test) and returns 0; for add
// (CMD_ADD) only a model window's OLS model gets them.
int want_radios(Selector *sr);
// Non-zero for the codes that get an option combo.
int want_combo(int ci);

// The builders pack their rows into Selector.vbox; each does nothing for a code it has no
// widgets for. Every widget's initial state comes from the remembered choices (model_opt of a
// model being revised, verbose, arma_const, ...) and its bit is set or cleared in
// Selector.opts at once, so the word is complete even when the user touches nothing.
// The radios of the add and omit tests (CMD_ADD, CMD_OMIT, CMD_VAR_OMIT) are the one-list
// dialog's own (selector/simple_sel.cpp), and the regularised least-squares block
// (build_pelka_block) is placed by the model dialog itself: for those codes
// build_selector_radios adds nothing.
void build_selector_switches(Selector *sr);
void build_selector_radios(Selector *sr);
void build_selector_combo(Selector *sr);
// The button row is build_selector_buttons (selector/selector.h).

// ---- Switches -------------------------------------------------------------------------------

// Binds toggle button b to option bit: stores bit under "opt", connects "toggled" to
// option_callback (or, reversed, reverse_option_callback), sets the bit in Selector.opts to
// match the initial state (checked, or for a reversed switch unchecked, sets it), packs b into
// a new horizontal box packed into Selector.vbox, makes b show the initial state and returns
// the box, to which the caller may add further widgets of the same row.
GtkWidget *pack_switch(GtkWidget *b, Selector *sr, int checked, int reversed, int bit);
// The same, b packed into the given box.
void pack_switch_in(GtkWidget *box, GtkWidget *b, Selector *sr, int checked, int reversed, int bit);
// A radio b with a companion widget w (and optional label text before it) in one row of
// Selector.vbox: bit stored under "opt", option_callback connected, the bit cleared, b
// left inactive.
void pack_switch_with_extra(GtkWidget *b, Selector *sr, int bit, GtkWidget *w, const char *label);
// "toggled" handlers: the bit under "opt" set while active (reversed: cleared while active).
void option_callback(GtkToggleButton *b, Selector *sr);
void reverse_option_callback(GtkToggleButton *b, Selector *sr);

// ---- Code sets and data tests ----------------------------------------------------------------

// The codes that get the "Robust standard errors" row, and among them the maximum-likelihood
// estimators (which offer an HC button only for clustering on cross-section data).
bool selector_robust_code(int ci);
bool selector_ml_robust_code(int ci);
// Seasonal dummies make sense: quarterly or monthly time series (also special time series), or
// daily time series of 5, 6 or 7 days.
bool selector_seasonals_possible(const Dataset *dset);

// ---- Export formats -------------------------------------------------------------------------

// The formats of the export dialog, in the order of its combo.
enum ExportFormat {
  EXPORT_CSV,
  EXPORT_GEOJSON,
  EXPORT_VMD,
  EXPORT_VMDB,
  EXPORT_DB,
  EXPORT_R,
  EXPORT_OCTAVE,
  EXPORT_STATA,
  EXPORT_JMULTI,
  EXPORT_PCGIVE,
  EXPORT_N_FORMATS
};

// The formats offered for dset (a map: no native database, JMulTi or PcGive, GeoJSON first;
// otherwise no GeoJSON, and a native database only for data of frequency 1 or quarterly or
// monthly time series), and the one chosen initially.
std::vector<int> export_formats_offered(const Dataset *dset);
int export_initial_format(const Dataset *dset);
// The option letter (its bit) that stands for format f; 0 for a format out of range.
OptionFlags export_format_opt(int f);
// The format whose letter opt holds (the first in combo order), or -1 when none.
int export_format_from_opts(OptionFlags opt);
// The untranslated label of format f ("CSV", "GeoJSON", ...), or "" out of range.
const char *export_format_label(int f);

// ---- What the core cannot write -----------------------------------------------------------

// The letters of the options among opt that the core's command ci has no word for (for
// example "I" for iterated panel WLS), in alphabetical order; empty when every bit reaches the
// command line, and also for a code that is no core command. A caller building a line from a
// selector's word refuses it when this is not empty: the core would drop those bits without a word.
std::string selector_options_unwritten(int ci, OptionFlags opt);
// When opt holds options the command ci cannot write (see selector_options_unwritten): shows
// "<command>: \"<label>\" is not available yet", naming each by its label in sr's dialog, and
// returns 1; otherwise 0.
int selector_refuse_unwritten(const Selector *sr, int ci, OptionFlags opt);
