// Running the formulas the user types to define variables: the one routine every "new
// variable" dialog ends in.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>

struct EditDialog;
struct Model;
struct PrintBuffer;

// The formula text with leading blanks skipped, taken from ed when given, else from entry;
// NULL when there is none or it is blank. In a locale whose decimal character is a comma, a
// comma that stands outside parentheses, brackets, braces and quotes and is followed by a
// digit becomes a point ("x = 1,5" gives "x = 1.5"; "f(a,1)" stays). New string (g_free).
char *get_genr_string(GtkWidget *entry, EditDialog *ed);

// The decimal-comma rewrite of get_genr_string on s, whatever the locale: a new string
// (g_free).
char *genr_decimal_comma_rewrite(const char *s);

// The line the main window's "Define new variable" dialog runs for text: the text itself
// when it is a full generate command or holds "=", "genr TEXT" for a special word, otherwise
// "series TEXT = NA" (a bare name: *bare_name is then set to true, may be NULL).
std::string genr_dialog_line(const char *text, bool *bare_name);

// The line the specification dialog's "New variable" runs for text: the text itself when it
// is a full generate command, "genr TEXT" for a special word without "=", otherwise
// "series TEXT".
std::string genr_selector_line(const char *text);

// The line a package call dialog's "+" button runs for text typed for an argument of type
// ptype (TYPE_SERIES or TYPE_SCALAR): the text when it already begins with the word "series"
// (or "scalar"), else that word and the text; leading blanks skipped. "" for another type.
std::string genr_fncall_line(const char *text, int ptype);

// Puts line into the command-line buffer and runs it through finish_genr with pmod and ed.
// On failure (a line refused as too long, or an error already shown) ed stays open for a
// correction. 0 or the error code.
int genr_dialog_run(const std::string &line, Model *pmod, EditDialog *ed);

// Runs one generate line ("series x = ...", "scalar s = 2", or a bare formula) through the
// core's generator over dset, its output going to prn. The core's error code.
int gui_run_genr(const char *line, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Runs the line in the command-line buffer as a generate command and finishes: with pmod
// the formula's model accessors read that model; with full_range the sample is widened to
// every observation for the run and restored after. On error the reason (with the core's
// printed diagnosis) is shown and ed stays open. On success ed (if any) closes, the line is
// recorded (under pmod's number when given) and what shows the new variable is refreshed.
// 0 or the error code.
int finish_genr(Model *pmod, EditDialog *ed, int full_range);

// OK handler of the main window's "Define new variable" dialog (no dialog data): runs
// genr_dialog_line of the text through finish_genr; a bare name makes an all-missing series,
// selects it in the series list and opens the data spreadsheet on it.
void do_genr(GtkWidget *button, EditDialog *ed);

// OK handler of the formula dialog a package call dialog opens for a series or scalar
// argument (dialog data: the argument widget, whose object data "ptype" holds TYPE_SERIES or
// TYPE_SCALAR): runs genr_fncall_line of the text; when series (or user scalars) were added,
// hands their number and the widget to fncall_register_genr.
void do_fncall_genr(GtkWidget *button, EditDialog *ed);

// Runs the complete generate line over every observation (the sample is restored after):
// the range-dummy dialog's formula. 0 or the error code (shown).
int do_range_dummy_genr(const char *line);

// Shows error err with the most useful text: the library's message, the generator's printed
// output (may be NULL), or both when they differ.
void errmsg_plus(int err, const char *plus);
