// Inner records of the generator and the user-variable store: the value every
// expression node yields, bundles, arrays and the store's lookup.
#pragma once

#include <vemzo/genr.h>
#include <vemzo/uservar.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace genr {

struct Value;
using MatrixPtr = std::shared_ptr<Matrix>;

// A matrix held by shared values (freed with vemzo_matrix_free).
MatrixPtr make_matrix(int rows, int cols);
MatrixPtr wrap_matrix(Matrix *m);

// One value. Series are either a view of a dataset series (sview, full
// length) or an owned full-length vector (sown); sview is never kept beyond
// the evaluation of one formula.
struct Value {
  int type = TYPE_NONE;
  double x = 0.0;                            // TYPE_SCALAR
  const double *sview = nullptr;             // TYPE_SERIES data (obs_count values)
  std::shared_ptr<std::vector<double>> sown; // owner of sview when not a dataset series
  MatrixPtr m;                               // TYPE_MATRIX
  std::shared_ptr<std::string> str;          // TYPE_STRING
  std::shared_ptr<std::vector<int>> list;    // TYPE_LIST: count-first series numbers
  std::shared_ptr<Bundle> bundle;            // TYPE_BUNDLE
  std::shared_ptr<VArray> array;             // TYPE_ARRAY

  static Value scalar(double v) {
    Value r;
    r.type = TYPE_SCALAR;
    r.x = v;
    return r;
  }
  static Value series(std::shared_ptr<std::vector<double>> v) {
    Value r;
    r.type = TYPE_SERIES;
    r.sview = v->data();
    r.sown = std::move(v);
    return r;
  }
  static Value string(std::string s) {
    Value r;
    r.type = TYPE_STRING;
    r.str = std::make_shared<std::string>(std::move(s));
    return r;
  }
  static Value matrix(MatrixPtr mp) {
    Value r;
    r.type = TYPE_MATRIX;
    r.m = std::move(mp);
    return r;
  }
};

// Names that follow a matrix through copies, slices, transposes and joins:
// a copy of n names; the names at positions pos (0-based); the names of a join, na of
// a then nb of b, empty for the side without names; each NULL when neither
// source has names. The transpose gets the source's names swapped.
char **copy_names(char *const *names, int n);
char **pick_names(char *const *names, const std::vector<int> &pos);
char **join_names(char *const *a, int na, char *const *b, int nb);
void transpose_names(Matrix &dst, const Matrix &src);

// Makes sure a series value owns its data (a copy of a dataset view).
void value_own_series(Value &v, int n);

// A deep copy (matrices, bundles and arrays copied; series owned).
Value value_deep_copy(const Value &v, int n);

} // namespace genr

struct Bundle {
  std::map<std::string, genr::Value> items;
  std::string creator; // the function package that made it, "" when none
};

struct VArray {
  int elem_type = TYPE_STRING;
  std::vector<genr::Value> items;
};

namespace genr {

// The store's slot for name, or nullptr. Slots stay where they are until the
// variable is deleted; store_generation() changes whenever one is deleted
// or takes a value of another type, so a cached slot pointer (and the type
// read from it) is valid while the generation is unchanged.
Value *store_lookup(const std::string &name);
extern unsigned long g_store_gen; // kept by the store; read through store_generation()
inline unsigned long store_generation() {
  return g_store_gen;
}
// Puts v under name (replacing); returns the slot.
Value *store_set(const std::string &name, Value v);
// The type of a store slot whose variable is gone while its entry stays for
// reuse (store_lookup never returns one; a cached slot pointer may point to
// one and must then be read as "no such variable"). A free slot holds no
// owner (its pointers are all empty).
constexpr int SLOT_FREE = -1;
// Drops the variable name of the top frame but keeps its entry, so the
// generation stays and cached slots of other names stay valid: for the
// executor's own temporaries that the same statement sets again.
void store_release(const std::string &name);
// store_release of name's slot in the top frame, found before (a cached
// slot of the current generation).
void store_release_slot(Value *slot, const std::string &name);
// Puts v into a free slot of the top frame (one store_lookup passed over,
// cached by a compiled formula) as store_set(name, v) would; returns slot.
Value *store_fill(Value *slot, const std::string &name, Value v);
// store_fill of a number, without a value to hand over (a free slot holds
// nothing).
Value *store_fill_scalar(Value *slot, const std::string &name, double x);

// A compiled "target = name" (one bare name on the right, no index, no
// operator): the executor hands the value of name directly to
// program_assign_value, which assigns it as running the program would
// (0 or an error code with the message set).
bool program_copies_name(const GenrProgram *prog, const std::string &name);
// Runs a compiled scalar assignment whose right side is arithmetic on
// numbers and scalar variables through its quick form (the variables' slots
// found once): true when done, false (nothing changed) when the program must
// be run with genr_exec.
bool program_run_scalar(GenrProgram *prog, Dataset *dset);
int program_assign_value(GenrProgram *prog, Dataset *dset, PrintBuffer *prn, Value v);
// Works out a compiled scalar expression (no assignment) whose tree is
// arithmetic and comparisons on numbers and scalar variables through its
// quick form, as genr_exec_scalar would: true with the number in *x, false
// (nothing done) when it must be run with genr_exec_scalar.
bool program_eval_number(GenrProgram *prog, double *x);
// program_assign_value of a number: the same, without building a value when
// the target takes the number directly.
int program_assign_scalar(GenrProgram *prog, Dataset *dset, PrintBuffer *prn, double x);

// A compiled scalar line checked once for a run of a loop: its target's
// number, the "op=" operator (0 for "=") and its right side, whose operands
// are read through pointers (a number written out points into the program).
struct QuickLine {
  double *target = nullptr;
  int aop = 0;
  unsigned char shape = 0; // how a, b, c and op1, op2 combine (see genr.cpp)
  int op1 = 0, op2 = 0;
  const double *a = nullptr, *b = nullptr, *c = nullptr;
  const GenrProgram *prog = nullptr; // the steps of a longer right side
};
// Fills *out for prog when its quick form can run on the store as it is now
// (target and every variable read are scalars); false when it cannot. The
// line stays good while store_generation() is unchanged and only checked
// lines have run: none of them can delete, retype or rebind a variable, and a
// change of a variable's type changes the generation.
bool program_quick_line(GenrProgram *prog, Dataset *dset, QuickLine *out);
// Runs n checked lines in order, as program_run_scalar would each.
void quick_lines_run(const QuickLine *lines, size_t n);
// Runs the n checked lines up to times times over, as a loop would: before
// each pass *index (when not NULL) gets first, first + 1, ...; after each
// pass the activity hook runs (vemzo_show_activity) and a true *stop ends
// the passes. Stops early too when the store's generation changes (the hook
// changed a variable). Returns the passes made.
long long quick_lines_repeat(const QuickLine *lines, size_t n, long long times, double *index,
                             double first, const bool *stop);
// The program's hook on script-level scalars; note_scalar_change() calls it
// (when set) after a scalar's value was written in place.
extern void (*g_scalar_edit_callback)(void);
void note_scalar_change();
// Pushes a new empty frame of variables (a user function's locals) which
// hides every variable below it until store_pop_frame() drops it and its
// contents again. Both change store_generation(). The cost of a push/pop pair
// is that of the popped frame's own variables only.
void store_push_frame();
void store_pop_frame();
// Number of frames pushed above the script's own (0 at top level).
size_t store_frame_depth();

} // namespace genr
