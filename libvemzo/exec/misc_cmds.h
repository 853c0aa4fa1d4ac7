// Smaller commands of the executor (misc_cmds.cpp).
#pragma once

#include <vemzo/exec.h>

#include <string>

namespace vexec {

// info, setmiss, discrete, varlist, eval, pvalue, clear, spearman, difftest
// and runs. Sets *handled when s->cmd is one of them and runs it; args is
// the text after the command word (what eval and pvalue read).
int exec_misc_command(ExecState *s, Dataset *dset, const std::string &args, bool *handled);

} // namespace vexec
