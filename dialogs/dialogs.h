// Generic option dialogs: radio choices, blurbs and the other small dialogs
// that commands use to ask for their parameters.
#pragma once

#include <gtk/gtk.h>

// A horizontal box holding a label with the text (padding 5), for packing
// into a dialog.
GtkWidget *dialog_blurb_box(const char *text);

// A blocking dialog with one radio button per label (title NULL: "vemzo";
// blurb may be NULL) over parent (NULL: the main window). Returns the chosen
// index, or -1 when cancelled or closed. hcode is the context-help code (0 none).
int radio_dialog(const char *title, const char *blurb, const char **opts, int nopts, int deflt,
                 int hcode, GtkWidget *parent);

// What every dialog here returns when cancelled, closed, or refused because
// another blocking dialog is open.
constexpr int DIALOG_CANCELLED = -1;

// The builder behind radio_dialog and radio_dialog_with_check: check_var
// NULL gives no check box. A default outside 0..nopts-1 shows (and returns at
// OK) the first option. Help code above 0: a Help button; else the dialog is
// kept above other windows.
int real_radio_dialog(const char *title, const char *blurb, const char **opts, int nopts, int deflt,
                      int hcode, int *check_var, const char *check_label, GtkWidget *parent);

// radio_dialog with one check box under the radios, starting from *check_var
// and writing 1 or 0 into it at every toggle (also when the dialog is then
// cancelled). check_label is used as given.
int radio_dialog_with_check(const char *title, const char *blurb, const char **opts, int nopts,
                            int deflt, int hcode, int *check_var, const char *check_label,
                            GtkWidget *parent);

// Binding callbacks: each writes into the caller's int at once. set_radio_opt
// stores the button's "action" index, option_check_set 1 or 0, option_spin_set
// the spin value, set_checks_opt 1 or 0 into active[the button's "optnum"].
void set_radio_opt(GtkWidget *b, int *var);
void option_check_set(GtkWidget *b, int *var);
void option_spin_set(GtkWidget *b, int *var);
void set_checks_opt(GtkWidget *b, int *active);

// A row with label (may be NULL) and a spin button over min..max showing *var
// (step 1; 2 when hcode is 45, the frequency bins); each change writes *var;
// Enter activates the dialog's default button. The row carries the spin
// button as "spin-button"; *padj (when given) receives the adjustment.
GtkWidget *option_spinbox(int *var, const char *label, int smin, int smax, int hcode,
                          GtkAdjustment **padj);

// Builds, without showing, a blocking dialog of check boxes (labels untranslated,
// active[i] < 0 greyed and unbound, else bound live), radios (n_radios < 0: they
// come first; the labels of the checks follow theirs) bound to *radio_var, and a
// spin row bound to *spin_var when given. Checks check_min..check_max-1 form a
// group of which one must stay on ("No model is specified" at OK otherwise) when
// 0 <= check_min < check_max <= n_checks. OK writes 0 into *retptr and destroys
// the dialog. hcode 0: no Help, kept above; 45: neither. NULL when another
// blocking dialog is open (that one is raised).
GtkWidget *build_checks_dialog(const char *title, const char *blurb, const char **labels,
                               int n_checks, int *active, int check_min, int check_max,
                               int n_radios, int *radio_var, int *spin_var, const char *spin_label,
                               int spin_min, int spin_max, int hcode, GtkWidget *parent,
                               int *retptr);

// build_checks_dialog shown (blocking): 0 on OK, -1 otherwise. The caller's
// ints keep what the user set even after a cancel.
int checks_dialog(const char *title, const char *blurb, const char **labels, int n_checks,
                  int *active, int check_min, int check_max, int n_radios, int *radio_var,
                  int *spin_var, const char *spin_label, int spin_min, int spin_max, int hcode,
                  GtkWidget *parent);

// Check boxes only; 0 or -1.
int checks_only_dialog(const char *title, const char *blurb, const char **labels, int n_checks,
                       int *active, int hcode, GtkWidget *parent);

// One spin row only; 0 or -1 (the value changed before a cancel stays written).
int spin_dialog(const char *title, const char *blurb, int *spin_var, const char *spin_label,
                int spin_min, int spin_max, int hcode, GtkWidget *parent);

// Registers w to be packed after check box i of the next checks dialog,
// sensitive exactly while that box is on. The next checks-dialog build takes
// the registration whatever happens: when it cannot use it (refused because
// another blocking dialog is open, no box i) the widget is destroyed, and a
// second registration destroys the first's widget. w NULL clears it.
void set_checks_dialog_extra(int i, GtkWidget *w);

// The blocking dialog "vemzo: MIDAS term" for the high-frequency regressor name (m series):
// its parameterization (0 U-MIDAS, 1 normalized exponential Almon, 2 and 3 normalized beta
// with zero or non-zero last lag, 4 Almon polynomial, 5 one-parameter beta, offered only
// when others is 0), number of parameters (1 to 10) and minimum and maximum lag (-100 to
// 100), starting from and written back to the four ints. 0 on OK; -1 when cancelled or when
// another blocking dialog is open (that one is raised, nothing written).
int midas_term_dialog(const char *name, int m, int *minlag, int *maxlag, int *ptype, int *nparm,
                      int others, GtkWidget *parent);
