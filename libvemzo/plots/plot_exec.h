// The executor's entry for the plot commands (gnuplot, boxplot, scatters,
// tsplots, qqplot).
#pragma once

#include <vemzo/exec.h>

// Sets *handled when the command parsed into s->cmd is a plot command and
// runs it on dset: the plot goes to the file its --output (or --plot) option
// names, else to the program's graph hook, else to a gnuplot file in the
// working folder; a plot written to a file is reported ("wrote NAME") on
// s->out. 0 or an error code (message set).
int exec_plot_command(ExecState *s, Dataset *dset, bool *handled);

struct FreqDist;
struct VMatrix;

// freq --show-plot or --plot=/--output=: the frequency plot of fd (with the
// normal or gamma density of its test), reported like the plot commands.
// 0 when neither option is given. 0 or an error code.
int maybe_plot_freq(ExecState *s, const FreqDist *fd);
// corr --plot=/--output=: the heat map of the correlation matrix.
int maybe_plot_corr(ExecState *s, const VMatrix *m);
