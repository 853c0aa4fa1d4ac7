// TeX of an estimated model for the model window's LaTeX menu: the coefficient table or the
// equation, shown as a PDF, copied to the clipboard or saved as a TeX file.
#pragma once

#include <gtk/gtk.h>

#include "vemzo/dataset.h"

struct Model;
struct PrintBuffer;

// Writes pmod as a TeX fragment: with the buffer's format holding the equation bit
// (VEMZO_FORMAT_EQN) the estimated equation with standard errors (option T: t-ratios) under
// the coefficients, else the table of coefficients, standard errors, t-ratios and p-values
// with the model's main statistics (the custom column formats of the "Tabular options" dialog
// when they are in force). Names are escaped. Returns 0, or E_DATA for a model with an error
// code or without coefficients (nothing written).
int tex_print_model(const Model *pmod, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// The LaTeX actions of a model window (data is the ViewerWindow): the window's model printed
// by tex_print_model, as a table or, when the action's name contains "Eqn", as an equation
// (with the window's equation option), then compiled and shown, copied or saved.
void model_tex_view(GtkAction *action, gpointer vwin);
void model_tex_copy(GtkAction *action, gpointer vwin);
void model_tex_save(GtkAction *action, gpointer vwin);
