// The plot commands as the executor runs them: the parsed list and options
// handed to the plot routines, and the report of where the plot went.
#include "libvemzo/plots/plot_exec.h"

#include "libvemzo/exec/exec_options.h"

#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The options the plot routines act on; any other option of these commands
// is refused by name before the command runs.
const bool options_declared = [] {
  vexec::declare_handled_options(CMD_GNUPLOT, "time-series with-lines with-impulses with-steps "
                                              "dummy fit suppress-fitted inverse-fit single-yaxis "
                                              "band matrix font splot control plot output");
  vexec::declare_handled_options(CMD_PANPLOT,
                                 "means overlay sequence grid stack boxplots plot output");
  vexec::declare_handled_options(CMD_BOXPLOT, "notches factorized panel plot output");
  vexec::declare_handled_options(CMD_SCATTERS, "with-lines time-series plot output");
  vexec::declare_handled_options(CMD_TSPLOTS, "matrix plot output");
  vexec::declare_handled_options(CMD_QQPLOT, "z-scores raw plot output");
  // freq and corr draw their plots here, beside what their handlers do
  for (auto [ci, words] :
       {std::pair{CMD_FREQ, " show-plot plot output"}, {CMD_CORR, " plot output"}}) {
    const char *had = vexec::handled_option_words(ci);
    if (had)
      vexec::declare_handled_options(ci, (std::string(had) + words).c_str());
  }
  return true;
}();

using DatasetPtr = std::unique_ptr<Dataset, void (*)(Dataset *)>;

// --matrix=NAME: the matrix's columns as the series of a dataset of its rows
// (series k is column k, named by the column's name where it has a usable
// one), so that the plot routines draw them as they draw series.
DatasetPtr matrix_columns_dataset(int ci, int *err) {
  DatasetPtr d(nullptr, destroy_dataset);
  const char *word = vemzo_command_word(ci);
  const char *name = get_optval_string(ci, vemzo_opt('X'));
  const Matrix *m = name ? get_matrix_by_name(name) : nullptr;
  if (!m) {
    vemzo_errmsg_sprintf("%s --matrix: '%s' is not a matrix", word, name ? name : "");
    *err = E_UNKVAR;
    return d;
  }
  if (m->rows < 2 || m->cols < 1) {
    vemzo_errmsg_sprintf("%s --matrix: %s has %d x %d elements; at least two rows are needed", word,
                         name, m->rows, m->cols);
    *err = E_TOOFEW;
    return d;
  }
  d.reset(create_new_dataset(1, m->rows, 0));
  if (!d) {
    *err = E_ALLOC;
    return d;
  }
  for (int j = 0; j < m->cols && !*err; j++) {
    const char *cn = vemzo_matrix_get_colname(m, j);
    std::string nm = cn && vemzo_is_valid_series_name(cn) && current_series_index(d.get(), cn) < 0
                         ? std::string(cn)
                         : "col" + std::to_string(j + 1);
    *err = dataset_add_named_series(d.get(), nm.c_str(), m->val + (size_t)j * m->rows);
  }
  if (*err)
    d.reset();
  return d;
}

// The columns a --matrix plot draws: the list's numbers (all columns when the
// list is empty, where that is allowed).
int matrix_columns_list(int ci, const int *list, const Dataset *d, std::vector<int> *out) {
  int nc = d->series_count - 1;
  out->assign(1, 0);
  if (!list || list[0] == 0) {
    for (int j = 1; j <= nc; j++)
      out->push_back(j);
  } else {
    for (int i = 1; i <= list[0]; i++) {
      if (list[i] != VEMZO_LISTSEP && (list[i] < 1 || list[i] > nc)) {
        vemzo_errmsg_sprintf("%s --matrix: column %d is out of range (1 to %d)",
                             vemzo_command_word(ci), list[i], nc);
        return E_INVARG;
      }
      out->push_back(list[i]);
    }
  }
  (*out)[0] = (int)out->size() - 1;
  return 0;
}

// gnuplot x y z --splot: the 3-D scatter, which takes none of the 2-D
// plot's options.
int splot_command(const int *list, const Dataset *dset, OptionFlags opt,
                  const std::string &output) {
  OptionFlags other = opt & ~(vemzo_opt('D') | vemzo_opt('U'));
  if (other) {
    for (int b = 0; b < 26; b++)
      if (other & vemzo_opt('A' + b)) {
        const char *w = vemzo_option_word(CMD_GNUPLOT, vemzo_opt('A' + b));
        vemzo_errmsg_sprintf("gnuplot --splot cannot be combined with --%s", w ? w : "?");
        return E_BADOPT;
      }
  }
  return gnuplot_3d(list, nullptr, dset, opt, output);
}

// gnuplot y x z --control: y against x, both adjusted for z.
int control_command(const int *list, const Dataset *dset, OptionFlags opt,
                    const std::string &output) {
  OptionFlags other = opt & ~(vemzo_opt('C') | vemzo_opt('U'));
  if (other) {
    vemzo_errmsg_set("gnuplot --control takes none of the other plot options");
    return E_BADOPT;
  }
  return xy_plot_with_control(list, nullptr, dset, 0, output);
}

// panplot x: one panel series by unit, in the way its one option names.
int panplot_command(const int *list, const Dataset *dset, OptionFlags opt,
                    const std::string &output) {
  if (!list || list[0] != 1) {
    vemzo_errmsg_set("panplot: give one series");
    return E_ARGS;
  }
  const int v = list[1];
  const OptionFlags kinds = opt & ~vemzo_opt('U');
  if (kinds & (kinds - 1)) {
    vemzo_errmsg_set("panplot: give at most one of --means, --overlay, --sequence, --grid, "
                     "--stack and --boxplots");
    return E_BADOPT;
  }
  if (kinds == vemzo_opt('S')) {
    const int l[] = {1, v};
    return gnuplot(l, nullptr, dset, vemzo_opt('T') | vemzo_opt('O'), output);
  }
  if (kinds == vemzo_opt('B')) {
    const int l[] = {1, v};
    return boxplots(l, nullptr, dset, vemzo_opt('P'), output);
  }
  OptionFlags o = kinds == vemzo_opt('M')   ? vemzo_opt('M')
                  : kinds == vemzo_opt('G') ? vemzo_opt('D')
                  : kinds == vemzo_opt('A') ? vemzo_opt('A')
                                            : 0;
  return vemzo_panel_ts_plot(v, dset, o, output);
}

void report(ExecState *s) {
  if (s->out && !vemzo_no_plots() && !vemzo_plot_went_to_window())
    pprintf(s->out, "wrote %s\n", vemzo_plotfile());
}

} // namespace

int exec_plot_command(ExecState *s, Dataset *dset, bool *handled) {
  CommandRecord *cmd = s->cmd;
  int ci = cmd->ci;
  switch (ci) {
  case CMD_GNUPLOT:
  case CMD_BOXPLOT:
  case CMD_SCATTERS:
  case CMD_TSPLOTS:
  case CMD_QQPLOT:
  case CMD_PANPLOT:
    break;
  default:
    *handled = false;
    return 0;
  }
  *handled = true;
  std::string output = plot_output_option(ci, cmd->opt);
  int err = 0;
  switch (ci) {
  case CMD_GNUPLOT:
  case CMD_TSPLOTS:
    if (cmd->opt & vemzo_opt('X')) {
      DatasetPtr md = matrix_columns_dataset(ci, &err);
      std::vector<int> cols;
      if (!err)
        err = matrix_columns_list(ci, cmd->list, md.get(), &cols);
      OptionFlags o = cmd->opt & ~vemzo_opt('X');
      if (!err && ci == CMD_GNUPLOT)
        err = gnuplot(cols.data(), nullptr, md.get(), o, output);
      else if (!err)
        err = multi_plots(cols.data(), md.get(), o | vemzo_opt('T'), output);
    } else if (ci == CMD_GNUPLOT && (cmd->opt & vemzo_opt('C'))) {
      err = control_command(cmd->list, dset, cmd->opt, output);
    } else if (ci == CMD_GNUPLOT && (cmd->opt & vemzo_opt('D'))) {
      err = splot_command(cmd->list, dset, cmd->opt, output);
    } else if (ci == CMD_GNUPLOT) {
      err = gnuplot(cmd->list, nullptr, dset, cmd->opt, output);
    } else {
      err = multi_plots(cmd->list, dset, cmd->opt | vemzo_opt('T'), output);
    }
    break;
  case CMD_BOXPLOT:
    err = boxplots(cmd->list, nullptr, dset, cmd->opt, output);
    break;
  case CMD_SCATTERS:
    err = multi_plots(cmd->list, dset, cmd->opt, output);
    break;
  case CMD_PANPLOT:
    err = panplot_command(cmd->list, dset, cmd->opt, output);
    break;
  default:
    err = qq_plot(cmd->list, dset, cmd->opt, output);
    break;
  }
  // a plot for the window is the hook's to show; a file is named for the user
  if (!err)
    report(s);
  return err;
}

int maybe_plot_freq(ExecState *s, const FreqDist *fd) {
  OptionFlags opt = s->cmd->opt;
  if (!fd || !(opt & (vemzo_opt('G') | vemzo_opt('U'))))
    return 0;
  std::vector<double> mid(fd->midpt, fd->midpt + fd->numbins);
  std::vector<double> count(fd->f, fd->f + fd->numbins);
  double width = 1;
  if (fd->endpt && fd->numbins > 0)
    width = fd->endpt[1] - fd->endpt[0];
  else if (fd->numbins > 1)
    width = fd->midpt[1] - fd->midpt[0];
  int dist = fd->dist == D_NORMAL ? 1 : fd->dist == D_GAMMA ? 2 : 0;
  int err = plot_freq(fd->varname, mid, count, width, fd->n, dist, fd->xbar, fd->sdx,
                      plot_output_option(CMD_FREQ, opt));
  if (!err)
    report(s);
  return err;
}

int maybe_plot_corr(ExecState *s, const VMatrix *m) {
  if (!m || !(s->cmd->opt & vemzo_opt('U')))
    return 0;
  vemzo::UserMatrixPtr c(vemzo_matrix_alloc(m->dim, m->dim));
  if (!c)
    return E_ALLOC;
  std::copy(m->vec, m->vec + m->dim * m->dim, c->val);
  std::vector<std::string> names(m->names, m->names + m->dim);
  int err =
      matrix_plot(c.get(), names, "Correlation matrix", plot_output_option(CMD_CORR, s->cmd->opt));
  if (!err)
    report(s);
  return err;
}
