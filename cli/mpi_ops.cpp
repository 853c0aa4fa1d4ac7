// The core library's message passing done with MPI on MPI_COMM_WORLD: bytes
// to and from one process, broadcast, gather, element-wise reductions of
// doubles and the barrier.
#include "cli/mpi_ops.h"

#include <climits>
#include <cstdint>
#include <vector>

#include <mpi.h>

#include <glib.h>

#include <vemzo/mpi.h>

namespace {

// Each operation passes raw bytes or doubles through MPI and returns 0, one of the two negative
// codes below, or MPI's own error code, which op_error_string turns into text. A receiver does not
// know the length beforehand, so op_recv probes for it, while op_bcast and op_gather exchange
// lengths before the data. Broadcast, gather, reduction and barrier are collective: every process
// must make the matching call in the same order. The buffers handed back come from GLib's
// allocator and belong to the caller.
constexpr int TAG_VALUE = 1;

// MPI counts are ints: a larger message is refused rather than cut.
constexpr int ERR_TOO_BIG = -2;
constexpr int ERR_NOMEM = -3;

// Writes *n only when len fits, so INT_MAX itself passes and one byte more is refused with *n
// untouched.
int count_of(size_t len, int *n) {
  if (len > static_cast<size_t>(INT_MAX))
    return ERR_TOO_BIG;
  *n = static_cast<int>(len);
  return 0;
}

int op_send(const void *buf, size_t len, int dest) {
  int n = 0;
  if (int err = count_of(len, &n))
    return err;
  return MPI_Send(buf, n, MPI_BYTE, dest, TAG_VALUE, MPI_COMM_WORLD);
}

int op_recv(int src, void **buf, size_t *len) {
  MPI_Status st;
  // The probe waits for a message without taking it, which gives its length before the buffer is
  // allocated.
  int err = MPI_Probe(src, TAG_VALUE, MPI_COMM_WORLD, &st);
  int n = 0;
  if (err == MPI_SUCCESS)
    err = MPI_Get_count(&st, MPI_BYTE, &n);
  if (err != MPI_SUCCESS)
    return err;
  // An empty message still gets one byte, because g_try_malloc(0) returns null and would look like
  // a failed allocation.
  char *p = static_cast<char *>(g_try_malloc(n > 0 ? n : 1));
  if (p == nullptr)
    return ERR_NOMEM;
  err = MPI_Recv(p, n, MPI_BYTE, src, TAG_VALUE, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  if (err != MPI_SUCCESS) {
    g_free(p);
    return err;
  }
  *buf = p;
  *len = static_cast<size_t>(n);
  return 0;
}

int op_bcast(void **buf, size_t *len, int root) {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  // the size first, so the others can make room; a refusal travels as -1
  long long n = *len > static_cast<size_t>(INT_MAX) ? -1 : static_cast<long long>(*len);
  if (rank != root)
    n = 0;
  // A refusal of -1 reaches every process here, so all return before the second broadcast and none
  // is left waiting in it.
  int err = MPI_Bcast(&n, 1, MPI_LONG_LONG, root, MPI_COMM_WORLD);
  if (err != MPI_SUCCESS)
    return err;
  if (n < 0)
    return ERR_TOO_BIG;
  if (rank != root) {
    char *p = static_cast<char *>(g_try_malloc(n > 0 ? n : 1));
    if (p == nullptr)
      return ERR_NOMEM;
    *buf = p;
    *len = static_cast<size_t>(n);
  }
  err = MPI_Bcast(*buf, static_cast<int>(n), MPI_BYTE, root, MPI_COMM_WORLD);
  // Only the receivers free the buffer; at the root it is the caller's own.
  if (err != MPI_SUCCESS && rank != root) {
    g_free(*buf);
    *buf = nullptr;
  }
  return err;
}

MPI_Op mpi_op(int op) {
  switch (op) {
  case VEMZO_MPI_PROD:
    return MPI_PROD;
  case VEMZO_MPI_MAX:
    return MPI_MAX;
  case VEMZO_MPI_MIN:
    return MPI_MIN;
  // Any code not listed above means a sum.
  default:
    return MPI_SUM;
  }
}

int op_reduce(double *x, int n, int op, int root, int all) {
  if (all)
    return MPI_Allreduce(MPI_IN_PLACE, x, n, MPI_DOUBLE, mpi_op(op), MPI_COMM_WORLD);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == root)
    return MPI_Reduce(MPI_IN_PLACE, x, n, MPI_DOUBLE, mpi_op(op), root, MPI_COMM_WORLD);
  // Away from the root x is only read and keeps its values; MPI ignores the receive buffer there.
  return MPI_Reduce(x, nullptr, n, MPI_DOUBLE, mpi_op(op), root, MPI_COMM_WORLD);
}

// Works in three rounds: the lengths, a vote on whether to go ahead, then the data. Processes that
// receive nothing leave *out and *lens null.
int op_gather(const void *buf, size_t len, int root, int all, void **out, size_t **lens) {
  *out = nullptr;
  *lens = nullptr;
  int rank = 0, np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  int n = 0;
  // every process must take part in both steps, so a refusal goes in the count
  int mine = count_of(len, &n) == 0 ? n : -1;
  bool lands = all || rank == root;
  std::vector<int> counts(lands ? np : 0);
  int err = all ? MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD)
                : MPI_Gather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, root, MPI_COMM_WORLD);
  if (err != MPI_SUCCESS)
    return err;
  std::vector<int> displs(lands ? np : 0);
  long long total = 0;
  bool refused = mine < 0;
  for (int i = 0; lands && i < np; i++) {
    refused = refused || counts[i] < 0;
    // Counts of 3, 0 and 5 give offsets 0, 3 and 3 and a total of 8. An offset too large for int
    // is never used, since the total is then refused as well.
    displs[i] = static_cast<int>(total);
    total += counts[i] > 0 ? counts[i] : 0;
  }
  refused = refused || total > INT_MAX;
  // the receivers tell the others whether the gather goes ahead
  int go = refused ? 0 : 1;
  // The minimum makes a single 0 stop everyone, including processes that never saw the total.
  err = MPI_Allreduce(MPI_IN_PLACE, &go, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (err != MPI_SUCCESS)
    return err;
  if (!go)
    return ERR_TOO_BIG;
  char *p = nullptr;
  if (lands) {
    p = static_cast<char *>(g_try_malloc(total > 0 ? total : 1));
    if (p == nullptr)
      return ERR_NOMEM;
  }
  err = all ? MPI_Allgatherv(buf, n, MPI_BYTE, p, counts.data(), displs.data(), MPI_BYTE,
                             MPI_COMM_WORLD)
            : MPI_Gatherv(buf, n, MPI_BYTE, p, counts.data(), displs.data(), MPI_BYTE, root,
                          MPI_COMM_WORLD);
  if (err != MPI_SUCCESS || !lands) {
    g_free(p);
    return err;
  }
  size_t *ls = g_new(size_t, np);
  for (int i = 0; i < np; i++)
    ls[i] = static_cast<size_t>(counts[i]);
  *out = p;
  *lens = ls;
  return 0;
}

int op_barrier(void) {
  return MPI_Barrier(MPI_COMM_WORLD);
}

const char *op_error_string(int code) {
  if (code == ERR_TOO_BIG)
    return "the message is larger than 2 GB, more than MPI can pass at once";
  if (code == ERR_NOMEM)
    return "out of memory";
  // The text is shared by all calls, so the next MPI code looked up overwrites it.
  static char text[MPI_MAX_ERROR_STRING + 1];
  int n = 0;
  if (MPI_Error_string(code, text, &n) != MPI_SUCCESS)
    return "unknown MPI error";
  text[n] = '\0';
  return text;
}

const VemzoMpiOps ops = {op_send,   op_recv,    op_bcast,       op_reduce,
                         op_gather, op_barrier, op_error_string};

} // namespace

const VemzoMpiOps *cli_mpi_ops(void) {
  return &ops;
}
