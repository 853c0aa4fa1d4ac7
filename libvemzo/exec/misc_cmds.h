// Smaller commands of the executor (misc_cmds.cpp).
#pragma once

#include <vemzo/exec.h>

#include <string>

namespace vexec {

// info, setmiss, discrete, varlist, eval, pvalue, clear, spearman, difftest,
// runs, join and outfile. Sets *handled when s->cmd is one of them and runs it; args is
// the text after the command word (what eval and pvalue read).
int exec_misc_command(ExecState *s, Dataset *dset, const std::string &args, bool *handled);

// Ends the redirection outfile started for s (any state when s is NULL):
// the output goes where it went before, the file is put in place or the
// string variable set. 0, E_DATA when nothing is redirected, or the error
// of writing the file.
int close_outfile(ExecState *s);

// Ends a redirection of s that is still open (the state goes away).
void drop_outfile_of(ExecState *s);

// delete --type=T: deletes every user variable of type T (scalar, matrix,
// string, list, bundle or array; private ones stay). 0, E_INVARG for
// another word, E_ARGS when names are given as well.
int delete_by_type(ExecState *s);

// The valid pairs of series a and b over the sample with the ranks of each
// (ties averaged), a row a pair: the details of the rank correlations.
void print_rank_table(const Dataset *dset, int a, int b, PrintBuffer *prn);

} // namespace vexec
