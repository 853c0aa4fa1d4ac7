// Running an `mpi ... end mpi` block of tolmo commands in parallel: the
// executor gathers the block's lines and hands them here.
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;

// Runs the n lines of an mpi block (without the opening `mpi` and the
// closing `end mpi` lines) with the options of the `mpi` command (N np,
// T omp-threads, F send-functions, L local, S single-rank, Q quiet) against
// dset, writing the ranks' output to prn. 0 or an error code with the
// message set; E_NOTIMP while parallel runs are not available.
int vemzo_run_mpi_block(const char **lines, int n, OptionFlags opt, Dataset *dset,
                        PrintBuffer *prn);
