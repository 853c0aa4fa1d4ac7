// The process's place in an MPI job and the operations vemzompi registers
// for the script functions that pass values between processes.
#include "vemzo/mpi.h"

#include <cstdint>

#include <glib.h>

#include "vemzo/distributions.h"
#include "vemzo/errors.h"
#include "vemzo/libvemzo.h"

namespace {

const VemzoMpiOps *g_ops = nullptr;
int g_rank = -1;
int g_size = 0;

} // namespace

void vemzo_mpi_register(const VemzoMpiOps *ops) {
  g_ops = ops;
  if (ops == nullptr) {
    g_rank = -1;
    g_size = 0;
  }
}

const VemzoMpiOps *vemzo_mpi_ops(void) {
  return g_ops;
}

int vemzo_mpi_rank(void) {
  return g_ops != nullptr ? g_rank : -1;
}

int vemzo_mpi_size(void) {
  return g_ops != nullptr ? g_size : 0;
}

int libvemzo_mpi_init(int rank, int np, int one_per_process) {
  if (g_ops == nullptr) {
    vemzo_errmsg_set("MPI: no operations are registered");
    return E_INVARG;
  }
  if (np < 1 || rank < 0 || rank >= np) {
    vemzo_errmsg_sprintf("MPI: process %d of %d is not a valid place in a job", rank, np);
    return E_INVARG;
  }
  // without a dot directory the library still works, as elsewhere
  if (libvemzo_init() != 0)
    vemzo_error_clear();
  g_rank = rank;
  g_size = np;
  // Rank 0's seed for all; Knuth's multiplicative step sets the processes'
  // streams apart.
  uint32_t seed = vemzo_rand_get_seed();
  void *buf = &seed;
  size_t len = sizeof seed;
  int code = g_ops->bcast(&buf, &len, 0);
  if (code == 0 && rank != 0) {
    if (len == sizeof seed)
      seed = *static_cast<uint32_t *>(buf);
    else
      code = -1;
    g_free(buf);
  }
  if (code != 0) {
    vemzo_errmsg_set("MPI: the processes could not share a random seed");
    return E_EXTERNAL;
  }
  if (one_per_process)
    seed += static_cast<uint32_t>(rank) * 2654435761u;
  vemzo_rand_set_seed(seed);
  return 0;
}
