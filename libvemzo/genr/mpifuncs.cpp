// The script functions that pass values between the processes of an MPI job
// (mpisend, mpirecv, mpibcast, mpireduce, mpiallred, mpiscatter,
// mpibarrier), over the operations vemzompi registers (vemzo/mpi.h).
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/mpi.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace genr {

namespace {

using Args = std::vector<Value>;

// Passes script values between MPI processes by turning them into byte strings and back. put_value
// and get_value mirror each other, so order, widths and type codes must agree, and the reading
// side checks lengths before it copies. The functions get the operations through need_mpi and
// report their errors through check_mpi. Those that change a variable take it by reference, so
// they work on the syntax node and write the result to the variable store. A collective call has
// to be reached by every process with the same root, or the processes wait for each other.
const VemzoMpiOps &need_mpi(const char *fname) {
  const VemzoMpiOps *ops = vemzo_mpi_ops();
  if (ops == nullptr)
    fail(E_NOTIMP, "%s: MPI is not available outside vemzompi", fname);
  return *ops;
}

// Returns only when code is 0; the operations may come without error_string, and the message then
// says unknown.
void check_mpi(const VemzoMpiOps &ops, int code, const char *fname) {
  if (code != 0)
    fail(E_EXTERNAL, "%s: MPI error: %s", fname,
         ops.error_string != nullptr ? ops.error_string(code) : "unknown");
}

// A buffer the operations handed back.
struct GFreeDeleter {
  // What the operations hand back goes through g_free and not delete, also when an error leaves
  // the function early.
  void operator()(void *p) const { g_free(p); }
};
using GBuf = std::unique_ptr<char, GFreeDeleter>;

// ---- Values as bytes ----------------------------------------------------
// The processes run the same program, so numbers go in the machine's order.

struct Writer {
  std::string out;
  void put(const void *p, size_t n) {
    if (n > 0)
      out.append(static_cast<const char *>(p), n);
  }
  template <typename T> void pod(T v) { put(&v, sizeof v); }
  // The length goes first as 8 bytes, so the text may hold zero bytes; "abc" takes 8 + 3 = 11.
  void str(const std::string &s) {
    pod<uint64_t>(s.size());
    put(s.data(), s.size());
  }
};

// Reads a message from front to back in place: p moves on with each value and never passes end.
// The buffer has to outlive the Reader, but the values read from it hold their own copies.
struct Reader {
  const char *p;
  const char *end;
  void get(void *d, size_t n) {
    if (static_cast<size_t>(end - p) < n)
      fail(E_DATA, "MPI: a message from another process ended early");
    if (n > 0)
      std::memcpy(d, p, n);
    p += n;
  }
  template <typename T> T pod() {
    T v;
    get(&v, sizeof v);
    return v;
  }
  // Reads a number of items and refuses it when the bytes left cannot hold that many of unit bytes
  // each. Dividing what is left avoids the overflow a product could have: with 40 bytes left and
  // 4-byte ints, at most 10 pass. Callers can thus allocate by the result.
  size_t count(size_t unit) {
    uint64_t n = pod<uint64_t>();
    if (unit > 0 && n > static_cast<size_t>(end - p) / unit)
      fail(E_DATA, "MPI: a message from another process ended early");
    return static_cast<size_t>(n);
  }
  std::string str() {
    size_t n = count(1);
    std::string s(p, n);
    p += n;
    return s;
  }
};

[[noreturn]] void cannot_pass(const char *fname, int type) {
  fail(E_TYPES,
       "%s: a %s cannot be passed between processes (scalars, strings, matrices, bundles and "
       "arrays can)",
       fname, vemzo_type_get_name(type));
}

// One byte tells whether there are names at all, and get_names returns null for 0; the count is
// not written, as the reader knows it from the matrix's shape.
void put_names(Writer &w, char *const *names, int n) {
  w.pod<uint8_t>(names != nullptr);
  for (int i = 0; names != nullptr && i < n; i++)
    w.str(names[i]);
}

char **get_names(Reader &r, int n) {
  if (r.pod<uint8_t>() == 0)
    return nullptr;
  char **S = strings_array_new(n);
  if (S == nullptr)
    fail(E_ALLOC, "MPI: out of memory");
  for (int i = 0; i < n; i++)
    S[i] = g_strdup(r.str().c_str());
  return S;
}

// Writes the type code, then the contents, calling itself for members of bundles and arrays. A
// scalar takes 4 + 8 = 12 bytes; a 2 by 3 matrix without names takes 4 + 8 + 48 + 2 = 62. Any
// change here needs the same change in get_value.
void put_value(Writer &w, const Value &v, const char *fname) {
  w.pod<int32_t>(v.type);
  switch (v.type) {
  case TYPE_SCALAR:
    w.pod(v.x);
    break;
  case TYPE_STRING:
    w.str(*v.str);
    break;
  case TYPE_MATRIX: {
    const Matrix &m = *v.m;
    w.pod<int32_t>(m.rows);
    w.pod<int32_t>(m.cols);
    w.put(m.val, sizeof(double) * m.rows * m.cols);
    put_names(w, m.rownames, m.rows);
    put_names(w, m.colnames, m.cols);
    break;
  }
  case TYPE_LIST: {
    const std::vector<int> &l = *v.list;
    w.pod<uint64_t>(l.size());
    w.put(l.data(), sizeof(int) * l.size());
    break;
  }
  case TYPE_BUNDLE:
    w.str(v.bundle->creator);
    w.pod<uint64_t>(v.bundle->items.size());
    for (const auto &[key, item] : v.bundle->items) {
      w.str(key);
      put_value(w, item, fname);
    }
    break;
  case TYPE_ARRAY:
    w.pod<int32_t>(v.array->elem_type);
    w.pod<uint64_t>(v.array->items.size());
    for (const Value &item : v.array->items)
      put_value(w, item, fname);
    break;
  // Reached for members of bundles and arrays too, so one series deep inside a bundle stops the
  // whole value before any of it is sent.
  default:
    cannot_pass(fname, v.type);
  }
}

Value get_value(Reader &r) {
  Value v;
  v.type = r.pod<int32_t>();
  switch (v.type) {
  case TYPE_SCALAR:
    v.x = r.pod<double>();
    break;
  case TYPE_STRING:
    v.str = std::make_shared<std::string>(r.str());
    break;
  case TYPE_MATRIX: {
    int rows = r.pod<int32_t>();
    int cols = r.pod<int32_t>();
    // The shape is tested against the bytes left before memory is asked for: with 3 rows and 48
    // bytes left, 48 / 3 / 8 allows at most 2 columns. The division is skipped when rows is 0.
    if (rows < 0 || cols < 0 ||
        (rows > 0 && static_cast<size_t>(cols) > static_cast<size_t>(r.end - r.p) / rows / 8))
      fail(E_DATA, "MPI: a message from another process ended early");
    v.m = make_matrix(rows, cols);
    if (!v.m)
      fail(E_ALLOC, "MPI: out of memory");
    r.get(v.m->val, sizeof(double) * rows * cols);
    v.m->rownames = get_names(r, rows);
    v.m->colnames = get_names(r, cols);
    break;
  }
  case TYPE_LIST: {
    size_t n = r.count(sizeof(int));
    v.list = std::make_shared<std::vector<int>>(n);
    r.get(v.list->data(), sizeof(int) * n);
    break;
  }
  case TYPE_BUNDLE: {
    // Owned from the start, so a message that breaks off in the middle releases what was built so
    // far.
    v.bundle = std::shared_ptr<Bundle>(new Bundle, vemzo_bundle_destroy);
    v.bundle->creator = r.str();
    size_t n = r.count(1);
    for (size_t i = 0; i < n; i++) {
      std::string key = r.str();
      v.bundle->items[key] = get_value(r);
    }
    break;
  }
  case TYPE_ARRAY: {
    v.array = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
    v.array->elem_type = r.pod<int32_t>();
    size_t n = r.count(1);
    for (size_t i = 0; i < n; i++)
      v.array->items.push_back(get_value(r));
    break;
  }
  default:
    fail(E_DATA, "MPI: a message from another process holds an unknown type (%d)", v.type);
  }
  return v;
}

std::string to_bytes(const Value &v, const char *fname) {
  Writer w;
  put_value(w, v, fname);
  return std::move(w.out);
}

// Reads one value from exactly len bytes; leftovers are an error because they mean the two sides
// disagree about the layout. The value does not point into buf, which the caller may free
// afterwards.
Value from_bytes(const char *buf, size_t len) {
  Reader r{buf, buf + len};
  Value v = get_value(r);
  if (r.p != r.end)
    fail(E_DATA, "MPI: a message from another process is longer than its value");
  return v;
}

// ---- Arguments -----------------------------------------------------------

// A process number given as argument: an integer in 0..size-1.
int rank_arg(const Value &v, const char *fname, const char *what) {
  double x = to_scalar(v, fname);
  int np = vemzo_mpi_size();
  // Written as a negated whole so that NaN, which fails every comparison, is refused too; the cast
  // below then stays within int.
  if (!(x == std::floor(x) && x >= 0 && x < np))
    fail(E_INVARG, "%s: the %s must be a process number from 0 to %d, not %g", fname, what, np - 1,
         x);
  return static_cast<int>(x);
}

// The variable a reference argument (&name) names; its store slot, nullptr
// when no such variable exists.
const std::string &ref_name(const Node &arg, const char *fname) {
  // The argument is looked at as syntax and not evaluated, because the functions need the variable
  // itself and it may not exist yet. The name returned lives in the syntax tree.
  if (arg.kind != NK::Unary || arg.op != OP_ADDR || arg.kids[0]->kind != NK::Name)
    fail(E_TYPES, "%s: the first argument must be a reference to a variable (&name)", fname);
  return arg.kids[0]->text;
}

// The value at name on the process that supplies it.
Value &ref_value(Ctx &c, const std::string &name, const char *fname) {
  Value *slot = store_lookup(name);
  if (slot == nullptr) {
    if (c.d != nullptr && current_series_index(c.d, name.c_str()) >= 0)
      cannot_pass(fname, TYPE_SERIES);
    fail(E_UNKVAR, "%s: '%s' is not defined", fname, name.c_str());
  }
  return *slot;
}

// Puts v under name: a new variable, or one of the same type replaced.
void ref_store(Ctx &c, const std::string &name, Value v, const char *fname) {
  Value *slot = store_lookup(name);
  if (slot == nullptr) {
    // Without this test a received value would be stored under the name of an existing series.
    if (c.d != nullptr && current_series_index(c.d, name.c_str()) >= 0)
      cannot_pass(fname, TYPE_SERIES);
    store_set(name, std::move(v));
    return;
  }
  // A variable keeps its type: a matrix arriving for a scalar is refused, though its message has
  // been received by then.
  if (slot->type != v.type)
    fail(E_TYPES, "%s: '%s' is a %s here but a %s came from the other process", fname, name.c_str(),
         vemzo_type_get_name(slot->type), vemzo_type_get_name(v.type));
  *slot = std::move(v);
  // Overwriting the slot does not go through store_set, so a changed scalar is announced here.
  if (slot->type == TYPE_SCALAR)
    note_scalar_change();
}

std::string op_arg(Ctx &c, const Node &arg, const char *fname) {
  return to_string(eval(c, arg), fname);
}

int optional_root(Ctx &c, const Node &n, size_t pos, const char *fname) {
  return n.kids.size() > pos ? rank_arg(eval(c, *n.kids[pos]), fname, "root") : 0;
}

// ---- Reductions ----------------------------------------------------------

enum class Red { Elementwise, Vcat, Hcat, Acat };

struct RedOp {
  const char *name;
  Red kind;
  int code; // VemzoMpiReduceOp for element-wise ones
};

// The null name ends the table for find_red_op, so new operations go before it.
const RedOp red_ops[] = {{"sum", Red::Elementwise, VEMZO_MPI_SUM},
                         {"prod", Red::Elementwise, VEMZO_MPI_PROD},
                         {"max", Red::Elementwise, VEMZO_MPI_MAX},
                         {"min", Red::Elementwise, VEMZO_MPI_MIN},
                         {"vcat", Red::Vcat, 0},
                         {"hcat", Red::Hcat, 0},
                         {"acat", Red::Acat, 0},
                         {nullptr, Red::Elementwise, 0}};

const RedOp &find_red_op(const std::string &name, const char *fname) {
  for (int i = 0; red_ops[i].name; i++)
    if (name == red_ops[i].name)
      return red_ops[i];
  fail(E_INVARG, "%s: unknown operation '%s' (sum, prod, max, min, vcat, hcat or acat)", fname,
       name.c_str());
}

// Element-wise reduction of a scalar or matrix. Every process first learns
// whether all hold the same type and size, so none starts a reduction the
// others would not match.
Value reduce_elementwise(const VemzoMpiOps &ops, const Value &v, int code, int root, bool all,
                         const char *fname) {
  if (v.type != TYPE_SCALAR && v.type != TYPE_MATRIX)
    fail(E_TYPES, "%s: a %s cannot be reduced element-wise (scalars and matrices can)", fname,
         vemzo_type_get_name(v.type));
  int rows = v.type == TYPE_MATRIX ? v.m->rows : 1;
  int cols = v.type == TYPE_MATRIX ? v.m->cols : 1;
  // Each quantity travels with its negative, so one maximum gives both the largest value and minus
  // the smallest. They agree only if all processes hold the same: rows 3 and 4 give 4 and -3, and
  // 4 differs from 3. The last argument of the reduction, 1, brings the answer to every process
  // even when the real one lands on root alone.
  double shape[6] = {double(v.type),  double(rows),  double(cols),
                     -double(v.type), -double(rows), -double(cols)};
  check_mpi(ops, ops.reduce(shape, 6, VEMZO_MPI_MAX, root, 1), fname);
  if (shape[0] != -shape[3] || shape[1] != -shape[4] || shape[2] != -shape[5])
    fail(E_NONCONF, "%s: the processes hold values of different types or sizes", fname);
  if (v.type == TYPE_SCALAR) {
    double x = v.x;
    check_mpi(ops, ops.reduce(&x, 1, code, root, all), fname);
    return Value::scalar(x);
  }
  // Reduced in a copy, since v shares its matrix with the variable.
  MatrixPtr m = wrap_matrix(vemzo_matrix_copy(v.m.get()));
  if (!m)
    fail(E_ALLOC, "%s: out of memory", fname);
  check_mpi(ops, ops.reduce(m->val, rows * cols, code, root, all), fname);
  return Value::matrix(m);
}

// Every process's value, in rank order, where the gather lands; empty
// elsewhere.
std::vector<Value> gather_values(const VemzoMpiOps &ops, const Value &v, int root, bool all,
                                 const char *fname) {
  std::string bytes = to_bytes(v, fname);
  void *out = nullptr;
  size_t *lens = nullptr;
  check_mpi(ops, ops.gather(bytes.data(), bytes.size(), root, all, &out, &lens), fname);
  GBuf hold(static_cast<char *>(out));
  std::unique_ptr<size_t, GFreeDeleter> hold_lens(lens);
  std::vector<Value> vals;
  if (out == nullptr && lens == nullptr)
    return vals;
  // The messages lie end to end in one buffer: with lengths 12 and 62 the second starts at byte
  // 12. Each value must use up exactly its own length, which from_bytes checks.
  const char *p = hold.get();
  for (int i = 0; i < vemzo_mpi_size(); i++) {
    vals.push_back(from_bytes(p, lens[i]));
    p += lens[i];
  }
  return vals;
}

// The processes' matrices stacked top to bottom (vcat) or side by side.
// Empty matrices add nothing; the first piece gives the names along the
// side that is kept.
Value stack_matrices(Ctx &c, const std::vector<Value> &vals, bool vertical, const char *fname) {
  std::vector<MatrixPtr> ms;
  for (const Value &v : vals) {
    // Scalars become matrices here, so vcat of one scalar per process gives a column.
    MatrixPtr m = to_matrix(c, v, fname);
    if (m->rows * m->cols > 0)
      ms.push_back(m);
  }
  if (ms.empty())
    return Value::matrix(make_matrix(0, 0));
  // The side that must agree: 2 by 3 and 4 by 3 under vcat keep 3 columns and total 6 rows, filled
  // from rows 0 and 2.
  int keep = vertical ? ms[0]->cols : ms[0]->rows, total = 0;
  for (const MatrixPtr &m : ms) {
    int k = vertical ? m->cols : m->rows;
    if (k != keep)
      fail(E_NONCONF, "%s: %s needs matrices with the same number of %s (%d and %d)", fname,
           vertical ? "vcat" : "hcat", vertical ? "columns" : "rows", keep, k);
    total += vertical ? m->rows : m->cols;
  }
  MatrixPtr r = vertical ? make_matrix(total, keep) : make_matrix(keep, total);
  if (!r)
    fail(E_ALLOC, "%s: out of memory", fname);
  int at = 0;
  for (const MatrixPtr &m : ms) {
    if (vertical)
      emap(*r).middleRows(at, m->rows) = emap(*m);
    else
      emap(*r).middleCols(at, m->cols) = emap(*m);
    at += vertical ? m->rows : m->cols;
  }
  if (vertical)
    r->colnames = copy_names(ms[0]->colnames, keep);
  else
    r->rownames = copy_names(ms[0]->rownames, keep);
  return Value::matrix(r);
}

// vals must hold at least one value, which real_reduce ensures by calling this only where the
// gather lands. The elements are joined in rank order, and even an empty array has to have the
// common element type.
Value concat_arrays(const std::vector<Value> &vals, const char *fname) {
  Value r;
  r.type = TYPE_ARRAY;
  r.array = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
  r.array->elem_type = vals[0].array->elem_type;
  for (const Value &v : vals) {
    if (v.array->elem_type != r.array->elem_type)
      fail(E_TYPES, "%s: acat needs arrays of one element type (%s and %s)", fname,
           vemzo_type_get_name(r.array->elem_type), vemzo_type_get_name(v.array->elem_type));
    r.array->items.insert(r.array->items.end(), v.array->items.begin(), v.array->items.end());
  }
  return r;
}

// The reduction of reference argument 0 by the operation named in argument
// 1, stored where it lands (root, or everywhere when all).
Value real_reduce(Ctx &c, const Node &n, bool all, const char *fname) {
  const VemzoMpiOps &ops = need_mpi(fname);
  const std::string &name = ref_name(*n.kids[0], fname);
  const RedOp &op = find_red_op(op_arg(c, *n.kids[1], fname), fname);
  int root = all ? 0 : optional_root(c, n, 2, fname);
  Value v = ref_value(c, name, fname);
  // On a process where nothing lands, result is not used and the variable keeps its old value.
  bool lands = all || vemzo_mpi_rank() == root;
  Value result;
  if (op.kind == Red::Elementwise) {
    result = reduce_elementwise(ops, v, op.code, root, all, fname);
  } else {
    if (op.kind == Red::Acat ? v.type != TYPE_ARRAY
                             : v.type != TYPE_MATRIX && v.type != TYPE_SCALAR)
      fail(E_TYPES, "%s: %s cannot join a %s", fname, op.name, vemzo_type_get_name(v.type));
    std::vector<Value> vals = gather_values(ops, v, root, all, fname);
    if (lands)
      result = op.kind == Red::Acat ? concat_arrays(vals, fname)
                                    : stack_matrices(c, vals, op.kind == Red::Vcat, fname);
  }
  // Goes straight to the slot and not through ref_store, which would refuse a change of type.
  if (lands) {
    // a scalar joined into a matrix changes the variable's type
    Value *slot = store_lookup(name);
    *slot = std::move(result);
    if (slot->type == TYPE_SCALAR)
      note_scalar_change();
  }
  return Value::scalar(0);
}

} // namespace

// ---- The functions -------------------------------------------------------

Value f_mpisend(Ctx &, Args &a, const Node &) {
  const char *fname = "mpisend";
  const VemzoMpiOps &ops = need_mpi(fname);
  int dest = rank_arg(a[1], fname, "destination");
  if (dest == vemzo_mpi_rank())
    fail(E_INVARG, "%s: a process cannot send to itself", fname);
  std::string bytes = to_bytes(a[0], fname);
  check_mpi(ops, ops.send(bytes.data(), bytes.size(), dest), fname);
  return Value::scalar(0);
}

Value f_mpirecv(Ctx &, Args &a, const Node &) {
  const char *fname = "mpirecv";
  const VemzoMpiOps &ops = need_mpi(fname);
  int src = rank_arg(a[0], fname, "source");
  if (src == vemzo_mpi_rank())
    fail(E_INVARG, "%s: a process cannot receive from itself", fname);
  void *buf = nullptr;
  size_t len = 0;
  check_mpi(ops, ops.recv(src, &buf, &len), fname);
  GBuf hold(static_cast<char *>(buf));
  return from_bytes(hold.get(), len);
}

Value f_mpibcast(Ctx &c, Args &, const Node &n) {
  const char *fname = "mpibcast";
  const VemzoMpiOps &ops = need_mpi(fname);
  const std::string &name = ref_name(*n.kids[0], fname);
  int root = optional_root(c, n, 1, fname);
  if (vemzo_mpi_rank() == root) {
    std::string bytes = to_bytes(ref_value(c, name, fname), fname);
    // Root lends the bytes of its own string, which must not go through g_free; the others start
    // with null and get a buffer that hold frees. The variable on root is not stored again.
    void *buf = bytes.data();
    size_t len = bytes.size();
    check_mpi(ops, ops.bcast(&buf, &len, root), fname);
  } else {
    void *buf = nullptr;
    size_t len = 0;
    check_mpi(ops, ops.bcast(&buf, &len, root), fname);
    GBuf hold(static_cast<char *>(buf));
    ref_store(c, name, from_bytes(hold.get(), len), fname);
  }
  return Value::scalar(0);
}

Value f_mpireduce(Ctx &c, Args &, const Node &n) {
  return real_reduce(c, n, false, "mpireduce");
}

Value f_mpiallred(Ctx &c, Args &, const Node &n) {
  return real_reduce(c, n, true, "mpiallred");
}

// The rows (or columns) of root's matrix dealt out in rank order: each
// process gets a block of n / size, the first n % size one more.
Value f_mpiscatter(Ctx &c, Args &, const Node &n) {
  const char *fname = "mpiscatter";
  const VemzoMpiOps &ops = need_mpi(fname);
  const std::string &name = ref_name(*n.kids[0], fname);
  std::string how = op_arg(c, *n.kids[1], fname);
  if (how != "byrows" && how != "bycols")
    fail(E_INVARG, "%s: the second argument must be \"byrows\" or \"bycols\", not \"%s\"", fname,
         how.c_str());
  bool byrows = how == "byrows";
  int root = optional_root(c, n, 2, fname);
  int rank = vemzo_mpi_rank();
  // Processes other than root ignore the old value of their variable apart from its type, which
  // ref_store compares with the matrix that arrives.
  if (rank != root) {
    void *buf = nullptr;
    size_t len = 0;
    check_mpi(ops, ops.recv(root, &buf, &len), fname);
    GBuf hold(static_cast<char *>(buf));
    ref_store(c, name, from_bytes(hold.get(), len), fname);
    return Value::scalar(0);
  }
  const Value &v = ref_value(c, name, fname);
  if (v.type != TYPE_MATRIX)
    fail(E_TYPES, "%s: '%s' is a %s, not a matrix", fname, name.c_str(),
         vemzo_type_get_name(v.type));
  MatrixPtr m = v.m;
  int np = vemzo_mpi_size();
  // 10 rows over 4 processes give base 2 and extra 2: blocks of 3, 3, 2, 2 starting at 0, 3, 6, 8.
  // With fewer rows than processes the last ones get empty blocks.
  int total = byrows ? m->rows : m->cols, base = total / np, extra = total % np;
  Value mine;
  for (int k = 0, at = 0; k < np; k++) {
    int len = base + (k < extra ? 1 : 0);
    MatrixPtr piece = byrows ? make_matrix(len, m->cols) : make_matrix(m->rows, len);
    if (!piece)
      fail(E_ALLOC, "%s: out of memory", fname);
    std::vector<int> pos;
    for (int i = at; i < at + len; i++)
      pos.push_back(i);
    if (byrows) {
      emap(*piece) = emap(*m).middleRows(at, len);
      piece->colnames = copy_names(m->colnames, m->cols);
      piece->rownames = pick_names(m->rownames, pos);
    } else {
      emap(*piece) = emap(*m).middleCols(at, len);
      piece->rownames = copy_names(m->rownames, m->rows);
      piece->colnames = pick_names(m->colnames, pos);
    }
    at += len;
    Value pv = Value::matrix(piece);
    // Root's own block is only set aside here and stored after the loop, so a failed send leaves
    // its variable whole.
    if (k == root) {
      mine = pv;
    } else {
      std::string bytes = to_bytes(pv, fname);
      check_mpi(ops, ops.send(bytes.data(), bytes.size(), k), fname);
    }
  }
  ref_store(c, name, mine, fname);
  return Value::scalar(0);
}

Value f_mpibarrier(Ctx &, Args &, const Node &) {
  const VemzoMpiOps &ops = need_mpi("mpibarrier");
  // Carries no data; a process goes on once all have arrived.
  check_mpi(ops, ops.barrier(), "mpibarrier");
  return Value::scalar(0);
}

} // namespace genr
