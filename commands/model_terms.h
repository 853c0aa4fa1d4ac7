// Adding, omitting and restricting the terms of an estimated model from its window: add and
// omit (tests or new models), the sum of a set of coefficients, linear restrictions typed in
// the edit dialog, and the confidence ellipse of two coefficients.
#pragma once

#include "vemzo/dataset.h"

typedef struct _GtkWidget GtkWidget;
struct EditDialog;
struct Model;
struct Selector;

// Completion callback of the one-list dialogs "add" (1) and "omit" (94) over a model window
// (selector_get_data). Add with the LM option and omit with the Wald option are tests shown
// as text; otherwise the larger or smaller model opens in a new model window. The test is
// stored with the model, and the line recorded under the model's number. Returns 1 for an
// empty selection ("No variables are selected"), a line that does not parse or no buffer;
// otherwise the test's error code (0 after the core's warning code 20, shown as a warning).
int do_add_omit(Selector *sr);

// Completion callback of "coeffsum" (16): the sum of the chosen coefficients, its standard
// error and t-ratio in a window of role 16, recorded under the model's number. 0 with no list
// or after a core error (shown); 1 when the line does not parse.
int do_coeff_sum(Selector *sr);

// Completion callback of "ConfEllipse" (241): the list holds the confidence level's alpha and
// two 0-based coefficient numbers. 1 when it does not read so; 2 with no model; otherwise 0
// after the plot or the error (shown).
int do_confidence_region(Selector *sr);

// OK function of the edit dialog "restrict" (115) over a model, system or VECM window: reads
// the text line by line and builds the restriction set on the window's model, system or VECM.
// A model's set is tested on the model's own sample (the dataset's sample is put back
// afterwards) and the block recorded with "restrict" and "end restrict" added where the text
// lacks them; a system takes the restrictions and is estimated again; a VECM gives the LR test
// and the restricted alpha and beta, or with option F the restricted VECM in a new VECM window.
// An error in the text keeps the dialog open.
void do_restrict(GtkWidget *button, EditDialog *ed);

// ---- Pieces the handlers are made of (tests call them) ------------------------------

// The restriction text as the reader sees it: the lines that go to the restriction set (blank
// lines dropped, each trimmed, reading stopped at "end restrict", "restrict" lines noted and
// left out), whether a "restrict" line came and whether "end restrict" ended it.
struct RestrictionLines {
  int n_lines = 0;
  char **lines = nullptr; // NULL-terminated (g_strfreev)
  bool had_start = false;
  bool had_end = false;
};
// Splits text into *out (the caller g_strfreev's out->lines). Lines longer than the command
// buffer (131072 bytes) are refused: E_TOOLONG with out->lines NULL.
int restriction_text_lines(const char *text, RestrictionLines *out);
