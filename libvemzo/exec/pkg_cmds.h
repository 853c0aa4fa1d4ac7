// The executor's package commands: pkg (install, unload, remove, query,
// index, run-sample) and include of a function package.
#pragma once

#include <vemzo/exec.h>

namespace vexec {

// Sets *handled when s->cmd is "pkg", or "include" of a package file (a
// name ending in ".vpk"), and runs it. 0 or an error code with the message
// set.
int exec_pkg_command(ExecState *s, Dataset *dset, bool *handled);

} // namespace vexec
