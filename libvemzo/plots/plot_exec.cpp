// The plot commands as the executor runs them: the parsed list and options
// handed to the plot routines, and the report of where the plot went.
#include "libvemzo/plots/plot_exec.h"

#include "libvemzo/exec/exec_options.h"

#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>

#include <string>

namespace {

// The options the plot routines act on; any other option of these commands
// is refused by name before the command runs.
const bool options_declared = [] {
  vexec::declare_handled_options(CMD_GNUPLOT, "time-series with-lines with-impulses with-steps "
                                              "dummy fit suppress-fitted inverse-fit single-yaxis "
                                              "font plot output");
  vexec::declare_handled_options(CMD_BOXPLOT, "notches factorized plot output");
  vexec::declare_handled_options(CMD_SCATTERS, "with-lines time-series plot output");
  vexec::declare_handled_options(CMD_TSPLOTS, "plot output");
  vexec::declare_handled_options(CMD_QQPLOT, "z-scores raw plot output");
  return true;
}();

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
    err = gnuplot(cmd->list, nullptr, dset, cmd->opt, output);
    break;
  case CMD_BOXPLOT:
    err = boxplots(cmd->list, nullptr, dset, cmd->opt, output);
    break;
  case CMD_SCATTERS:
    err = multi_plots(cmd->list, dset, cmd->opt, output);
    break;
  case CMD_TSPLOTS:
    if (cmd->opt & vemzo_opt('X')) {
      vemzo_errmsg_set("tsplots: the --matrix option is not available yet");
      return E_NOTIMP;
    }
    err = multi_plots(cmd->list, dset, cmd->opt | vemzo_opt('T'), output);
    break;
  default:
    err = qq_plot(cmd->list, dset, cmd->opt, output);
    break;
  }
  // a plot for the window is the hook's to show; a file is named for the user
  if (!err && s->out && !vemzo_no_plots() && !vemzo_plot_went_to_window())
    pprintf(s->out, "wrote %s\n", vemzo_plotfile());
  return err;
}
