// The mpi block runner (placeholder until parallel runs are built).
#include "vemzo/mpiblock.h"

#include "vemzo/errors.h"

int vemzo_run_mpi_block(const char **, int, OptionFlags, Dataset *, PrintBuffer *) {
  vemzo_errmsg_set("mpi: not available yet");
  return E_NOTIMP;
}
