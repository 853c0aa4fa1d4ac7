// The dialog that asks which kind of plot a panel series gets and over which
// units.
#pragma once

#include <gtk/gtk.h>

#include <vemzo/dataset.h>

// Choices of panel_graph_dialog, in the order shown.
enum PanelGraphChoice {
  PANEL_GRAPH_MEANS = 0,
  PANEL_GRAPH_OVERLAY = 1,
  PANEL_GRAPH_SEQUENCE = 2,
  PANEL_GRAPH_GRID = 3,
  PANEL_GRAPH_STACK = 4,
  PANEL_GRAPH_BOXPLOTS = 5,
  PANEL_GRAPH_SINGLE_BOX = 6
};

// Most units each choice can draw (0: no limit).
int panel_graph_unit_limit(int choice);

// A blocking dialog asking for the kind of panel plot (the choices above,
// greyed out when the range holds more units than they can draw) and the
// range of units, *u1 to *u2 (0-based, written back on OK). The chosen index,
// or -1 when cancelled (or another blocking dialog is open).
int panel_graph_dialog(int *u1, int *u2, const Dataset *dset);
