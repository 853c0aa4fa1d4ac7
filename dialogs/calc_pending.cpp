// Interim bodies for calculator pieces that are still being written: each
// says so and does nothing else, so the program links and the menus answer.

#include "core/dialogs.h"
#include "dialogs/calculator.h"

#include <glib/gi18n.h>

void dist_graph_callback(GtkWidget *, CalculatorWindow *) {
  errbox(_("The distribution graphs calculator is not available yet"));
}

void calc_select_plot_page(CalculatorWindow *) {
  errbox(_("The add distribution graph calculator is not available yet"));
}

void plot_curve_dialog(void) {
  errbox(_("The plot a curve dialog is not available yet"));
}
