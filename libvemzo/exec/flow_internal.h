// Records of the executor's control flow: collected lines, statement trees,
// user functions and the per-thread state of loops, functions and if-blocks.
#pragma once

#include "libvemzo/exec/exec_internal.h"

#include "libvemzo/genr/genr_internal.h"

#include <vemzo/fncall.h>
#include <vemzo/genr.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexec {

constexpr int MAX_CALL_DEPTH = 100;
constexpr int MAX_WHILE_ITERS = 100000000;

struct SrcLine {
  std::string text;
  int lineno;
};

struct GenrProgramDeleter {
  void operator()(GenrProgram *p) const { genr_program_free(p); }
};
using GenrProgramPtr = std::unique_ptr<GenrProgram, GenrProgramDeleter>;

// One call of a user function inside a formula: its arguments (rewritten
// expressions) and the hidden name its result is stored under.
struct CallSite {
  std::string fname;
  std::vector<std::string> args;
  std::string tmp;
  std::vector<GenrProgramPtr> progs; // compiled scalar arguments, made on first use
  // How each scalar argument is evaluated, settled on first use: a number
  // written out (consts[i]), a bare variable name read from the store, or
  // the compiled program.
  enum class ArgKind : signed char { Unknown, Number, Name, Program };
  std::vector<ArgKind> kinds;
  std::vector<double> consts;
  // the store slots of the Name arguments, valid while the store's
  // generation is arg_gen
  std::vector<genr::Value *> arg_slots;
  unsigned long arg_gen = 0;
  // The function the name reached last time, valid while the table of
  // functions and the calling package are the same (not owned: a body
  // calling itself would otherwise hold itself).
  std::weak_ptr<UserFunction> fn;
  unsigned long fn_gen = 0;
  FunctionPackage *fn_ctx = nullptr;
  // argument values kept between calls (their room), unless a call of the
  // same site is already running them (recursion)
  std::vector<genr::Value> vals;
  bool vals_busy = false;
  // the store slot of tmp, valid while the store's generation is tmp_gen
  genr::Value *tmp_slot = nullptr;
  unsigned long tmp_gen = 0;
};

// A formula or condition: the source text, the text with user-function
// calls replaced, the calls to run first, and a compiled program when one
// can be kept.
struct Expr {
  std::string text;
  std::string rewritten;
  std::vector<std::unique_ptr<CallSite>> sites;
  GenrProgramPtr prog;
  bool prepared = false;
  std::string bare_name; // set by prepare() when rewritten is a lone variable name
  void set(const std::string &src);
  int prepare();
  int run_calls(Dataset *dset);
  // Removes the results of the calls: drop_tmps for an expression made for
  // one evaluation, release_tmps (keeping their entries in the store) for
  // one that is run again.
  void drop_tmps();
  void release_tmps();
};

enum class StmtKind { Command, If, Loop, Break, Continue, Return };
enum class LoopKind { Count, While, Index, Foreach };
enum class Flow { Normal, Break, Continue, Return };

struct Stmt;

struct LoopControl {
  LoopKind kind = LoopKind::Count;
  Expr count, cond, lo, hi;
  std::string var;
  std::vector<std::string> items;
  // whether any line of the body may use "$var" (0 not known yet, 1 no, 2 yes)
  signed char body_dollar = 0;
};

struct IfBranch {
  bool has_cond = true;
  Expr cond;
  std::vector<Stmt> body;
};

struct Stmt {
  StmtKind kind = StmtKind::Command;
  std::string text; // without "catch"
  int lineno = 0;
  bool caught = false;
  bool genr = false;       // a formula: compiled once
  bool has_dollar = false; // may need loop-variable substitution
  Expr expr;               // formula or return value
  GenrProgramPtr prog;
  LoopControl loop;
  std::vector<Stmt> body;
  std::vector<IfBranch> branches;
  // "name = f(...)": the call's value goes straight to the assignment
  // (0 not known yet, 1 no, 2 yes)
  signed char call_assign = 0;
  // the store slot of a variable the statement reads by name ("return x",
  // a loop index), valid while the store's generation is slot_gen
  genr::Value *slot = nullptr;
  unsigned long slot_gen = 0;
};

// A parameter of a user function with what its signature declares of it:
// type, default, bounds and step (NaN when not given), value labels,
// description, and the optional / const / pointer forms.
struct FuncParam {
  std::string name;
  int type = TYPE_SCALAR;      // the value kind stored for the call
  int decl_type = TYPE_SCALAR; // as declared: TYPE_BOOL, TYPE_INT, TYPE_*_REF...
  bool has_default = false;
  std::string default_expr;
  double minval = NAN, maxval = NAN, deflt = NAN, step = NAN;
  std::string descrip;
  std::vector<std::string> labels;
  // views of labels for the C interface, made when asked for
  mutable std::vector<const char *> label_ptrs;
  bool optional = false; // "null" default or pointer form with "null"
  bool is_const = false;
  // A scalar that must be given and takes any number: its argument needs no
  // check once evaluated.
  bool plain_scalar() const {
    return type == TYPE_SCALAR && decl_type == TYPE_SCALAR && !has_default && !optional &&
           std::isnan(minval) && std::isnan(maxval);
  }
};

} // namespace vexec

struct FunctionPackage;

// A user function: its signature, source lines, statement tree, and the
// package it belongs to (NULL for a free function).
struct UserFunction {
  std::string name;
  int ret_type = TYPE_NONE;
  std::vector<vexec::FuncParam> params;
  std::vector<vexec::SrcLine> lines;
  std::vector<vexec::Stmt> body;
  bool compiled = false;
  bool reads_errno = false; // the body mentions $error (set when compiled)
  FunctionPackage *owner = nullptr;
  bool is_private = false;
  bool noprint = false, menu_only = false, must_assign = false;
  std::string help;
  std::string header; // the signature as written after "function"
  // the store slots of the parameters in the frame of the last call, valid
  // while the store's generation is param_gen
  std::vector<genr::Value *> param_slots;
  unsigned long param_gen = 0;
  // whether every parameter is a scalar taken by value (0 not known yet, 1
  // no, 2 yes): such a call may pass its arguments as plain numbers
  signed char all_number_params = 0;
  bool number_params() {
    if (all_number_params == 0) {
      all_number_params = 2;
      for (const vexec::FuncParam &p : params)
        if (p.type != TYPE_SCALAR || p.decl_type == TYPE_SCALAR_REF)
          all_number_params = 1;
    }
    return all_number_params == 2;
  }
};

namespace vexec {

using ::UserFunction;

struct CommandRecordDeleter {
  void operator()(CommandRecord *c) const { vemzo_cmd_destroy(c); }
};

// What a running block sees.
struct FlowCtx {
  ExecState *state = nullptr;
  // the record the block's own lines are parsed into, so the caller's
  // record (the line that started the loop or called the function) stays
  std::unique_ptr<CommandRecord, CommandRecordDeleter> rec;
  Dataset *dset = nullptr;
  UserFunction *fn = nullptr;
  std::vector<std::pair<std::string, std::string>> subs; // loop variables for "$name"
  // what "return" gave: a number (ret_is_number) or a value, made only for
  // a value
  std::optional<genr::Value> ret;
  double ret_number = 0.0;
  bool ret_is_number = false;
  // the result of a call that a line assigns, kept for the next call of
  // this block (empty between calls)
  std::optional<genr::Value> call_value;
  bool has_ret = false;
  bool flow_return = false;
  long while_iters = 0;
};

struct IfLevel {
  bool active;        // lines of the current branch run
  bool taken;         // a branch of this block has run
  bool parent_active; // the enclosing level was active
};

struct FlowState {
  // functions reachable by name from outside a package (free and public)
  std::map<std::string, std::shared_ptr<UserFunction>> functions;
  // package functions not in that table: private ones, and public ones whose
  // name a later definition took
  std::vector<std::shared_ptr<UserFunction>> hidden_fns;
  FunctionPackage *current_pkg = nullptr; // the package new definitions join
  bool full_data_access = false;
  std::shared_ptr<UserFunction> pending_fn;
  bool fn_in_foreign = false; // the definition is inside a foreign block
  std::vector<IfLevel> ifs;
  std::vector<SrcLine> loop_lines; // the loop being collected
  int loop_depth = 0;              // open loops in the collection
  bool loop_ready = false;
  bool loop_in_foreign = false; // the collection is inside a foreign block
  int looping = 0;
  int call_depth = 0;
  std::vector<UserFunction *> call_stack; // the functions running, innermost last
  int errno_ = 0;
  int err_lineno = 0; // line of the last run-time error inside a block
  std::string err_line;
  bool stop_requested = false;
  ExecState *current_state = nullptr;
  // changes whenever the table of functions does (definitions, deletions,
  // packages), so call sites know when to look their function up again
  unsigned long fn_table_gen = 1;
};

FlowState &flow();

int build_block(const std::vector<SrcLine> &lines, size_t a, size_t b, std::vector<Stmt> &out,
                bool in_function);
int run_block(FlowCtx &c, std::vector<Stmt> &block, Flow *fl);
int parse_loop_control(const std::string &ctl, LoopControl &lc);
// Where a call puts its result: a plain number into x (is_number set) when
// the caller takes one (take_number), anything else into *value.
struct CallResult {
  genr::Value *value = nullptr;
  bool take_number = false;
  bool is_number = false;
  double x = 0.0;
};
int call_function_site(CallSite &site, Dataset *dset, CallResult &res);
int call_function_site(CallSite &site, Dataset *dset, genr::Value *ret);
// Runs fn on the argument values (one per parameter). refs (may be NULL):
// for each pointer parameter the caller's variable that gets the final
// value back, "" for the others. finals (may be NULL) gets the final values
// of the pointer parameters that refs names no variable for.
int invoke_function(UserFunction &fn, std::vector<genr::Value> &vals, Dataset *dset,
                    genr::Value *ret, const std::vector<std::string> *refs = nullptr,
                    std::vector<genr::Value> *finals = nullptr);
// invoke_function for a function whose parameters are all scalars taken by
// value (number_params()), with the arguments as numbers (xs[i] for
// parameter i, already checked against the parameter's kind and bounds).
int invoke_scalar_function(UserFunction &fn, const double *xs, Dataset *dset, CallResult &res);
constexpr size_t MAX_NUMBER_ARGS = 8; // the most arguments a call passes as numbers
// Sets what fn records of its source lines (whether it reads $error), once
// its lines are complete.
void note_body_reads(UserFunction &fn);

// Pointer forms of parameter types: non-zero for one, the pointer form of a
// type (0 when it has none), and the type a pointer form points to (other
// types give themselves).
bool is_ref_type(int decl);
// The declared type of a parameter type word without a pointer star
// ("scalar", "int", "strings"...): the ValueType code, 0 when unknown.
int param_type_word(const std::string &w);
int ref_type_of(int type);
int ref_base_type(int type);

// The table's owning pointer of fn, NULL when fn is not in the table.
std::shared_ptr<UserFunction> shared_function(const UserFunction *fn);

// Checks a scalar argument x of parameter i of fn against its declared kind
// (int: whole, bool: made 0 or 1) and bounds; the message names the
// parameter and the bound (quiet: no message, only the code).
int check_scalar_arg(const UserFunction &fn, size_t i, double *x, bool quiet = false);

// The value a parameter gets when the argument is "null" or left out of an
// optional parameter: an empty value of its type.
genr::Value null_arg_value(const FuncParam &p, Dataset *dset);

// The function a call of name reaches from where the code runs: the running
// function's package first (its private functions too), then the table.
// NULL with the reason in *why (may be NULL).
UserFunction *resolve_function(const std::string &name, std::string *why);
bool is_function_name(const std::string &name);

// The table of functions: adding a defined function (a function of a
// package replaces the package's function of that name), the function of
// pkg called name, giving a function to a package (or freeing it), and
// removing a package's functions or a free function.
void register_function(std::shared_ptr<UserFunction> fn);
UserFunction *package_function(FunctionPackage *pkg, const std::string &name);
int set_function_owner(UserFunction *fn, FunctionPackage *pkg, bool is_private);
void delete_package_functions(FunctionPackage *pkg);
int delete_free_function(const std::string &name);

// Parses one function definition without running anything (see
// flow_define_function) and prints a function's source.
int define_one_function(const std::string &text, FunctionPackage *owner, bool is_private,
                        UserFunction **out);
void print_function_code(const UserFunction &fn, int tabwidth, PrintBuffer *prn);
int check_const_params(const UserFunction &fn);

// Evaluates the expression (user-function calls already rewritten) as a
// value of the storage type.
int typed_value(const std::string &expr, int type, Dataset *dset, genr::Value *out);
std::string rewrite_expr(const std::string &text, std::vector<std::unique_ptr<CallSite>> &sites,
                         int *err);

// A "name(args)" line calling a user function as a statement.
int run_function_statement(ExecState *s, Dataset *dset, const std::string &text, bool *handled);

// Starts a definition from the text after "function"; appends body lines.
int start_function(const std::string &header);
int function_append(const std::string &line, int lineno);

// Parses and runs one line that is no control-flow statement (exec.cpp).
// in_block: the line comes from a loop or function body.
int exec_simple_line(ExecState *s, Dataset *dset, const std::string &text, bool in_block);

// Keeps the hidden $error value in step with the recorded code.
void errno_changed(int e);

} // namespace vexec
