// The periodogram's option dialog: sample periodogram or a Bartlett window of
// a chosen width, log scale, and the unit of the frequency axis.
#pragma once

#include <gtk/gtk.h>

typedef unsigned int OptionFlags;

// The blocking dialog "vemzo: periodogram" over parent. Writes into *opt the
// bits O (Bartlett window), L (log scale), R (radians) or D (degrees) and
// into *bandwidth the window width (kept within bwmin..bwmax). 0 on OK, -1
// when cancelled, closed or when another blocking dialog is open. The
// caller's values keep what the user set even after a cancel.
int pergm_dialog(OptionFlags *opt, int *bandwidth, int bwmin, int bwmax, GtkWidget *parent);
