// The MPI operations vemzompi hands the core library (vemzo/mpi.h), on
// MPI_COMM_WORLD.
#pragma once

struct VemzoMpiOps;

// The table of operations; static, valid for the whole run. MPI must be
// initialised before any of them is called.
const VemzoMpiOps *cli_mpi_ops(void);
