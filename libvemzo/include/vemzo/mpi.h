// Message passing between the processes of an MPI job. The library itself
// does not link MPI: vemzompi registers a table of the operations it needs
// at start-up, and the script functions (mpisend, mpirecv, mpibcast,
// mpireduce, mpiallred, mpiscatter, mpibarrier) and accessors ($mpirank,
// $mpisize) go through it. Without a table those functions fail with
// "...: MPI is not available outside vemzompi".
#pragma once

#include <cstddef>

// Element-wise reductions of the reduce operation.
enum VemzoMpiReduceOp { VEMZO_MPI_SUM = 1, VEMZO_MPI_PROD, VEMZO_MPI_MAX, VEMZO_MPI_MIN };

// The operations on MPI_COMM_WORLD that a program linking MPI supplies. Each
// returns 0, or a nonzero MPI error code that error_string describes.
// Buffers handed back are new (g_malloc; the caller frees them with g_free).
struct VemzoMpiOps {
  // Sends len bytes to process dest.
  int (*send)(const void *buf, size_t len, int dest);
  // Receives one message from process src into *buf (*len bytes).
  int (*recv)(int src, void **buf, size_t *len);
  // Process root's *buf and *len reach every process: root's buffer is left
  // as it is, the others get a new one.
  int (*bcast)(void **buf, size_t *len, int root);
  // Reduces n doubles element-wise by op (VemzoMpiReduceOp) over all
  // processes, in place: the result lands in x at root, or everywhere when
  // all is nonzero (x elsewhere is then unspecified).
  int (*reduce)(double *x, int n, int op, int root, int all);
  // Gathers every process's bytes at root (everywhere when all): *out gets
  // their concatenation in rank order and *lens the size-many byte counts.
  // Processes that receive nothing get NULL for both.
  int (*gather)(const void *buf, size_t len, int root, int all, void **out, size_t **lens);
  // Waits until every process arrives.
  int (*barrier)(void);
  // A static text for an error code of the operations above.
  const char *(*error_string)(int code);
};

// Registers the operations (the table must outlive their use; NULL
// unregisters). Called by vemzompi before libvemzo_mpi_init.
void vemzo_mpi_register(const VemzoMpiOps *ops);

// The registered operations, or NULL outside an MPI job.
const VemzoMpiOps *vemzo_mpi_ops(void);

// Initialises the library for process rank of np (libvemzo_init included)
// and seeds its random-number generator: every process takes rank 0's seed,
// plus a step per rank when one_per_process is nonzero so the processes
// draw separate streams that one seed reproduces. The operations must be
// registered first. 0, or an error code with the message set.
int libvemzo_mpi_init(int rank, int np, int one_per_process);

// This process's rank ($mpirank): -1 outside an MPI job.
int vemzo_mpi_rank(void);

// The number of processes ($mpisize): 0 outside an MPI job.
int vemzo_mpi_size(void);

// The MPI flavour whose mpiexec options the mpi block uses: "OpenMPI" (the
// default) or "MPICH". 0, or E_INVARG for another name (message set).
int set_mpi_variant(const char *name);
