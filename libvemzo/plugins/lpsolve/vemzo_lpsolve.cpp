// The lpsolve plug-in: reads a linear program in LP format from a bundle,
// solves it with lp_solve and hands back the optimum as a bundle.
//
// lp_lib.h comes first: it defines TRUE and FALSE unconditionally, GLib only
// when they are not defined yet.
#include <lpsolve/lp_lib.h>

#include "libvemzo/plugins/lpsolve/vemzo_lpsolve.h"

#include <glib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <vemzo/errors.h>
#include <vemzo/plugins.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

namespace {

// These three deleters let vemzo_lpsolve return early at any step without cleaning up by hand;
// release() hands the object on when all went well.
struct LpDeleter {
  void operator()(lprec *lp) const { delete_lp(lp); }
};
using LpPtr = std::unique_ptr<lprec, LpDeleter>;

struct BundleDeleter {
  void operator()(Bundle *b) const { vemzo_bundle_destroy(b); }
};
using BundlePtr = std::unique_ptr<Bundle, BundleDeleter>;

struct MatrixDeleter {
  void operator()(Matrix *m) const { vemzo_matrix_free(m); }
};
using MatrixPtr = std::unique_ptr<Matrix, MatrixDeleter>;

// The LP text as lp_solve's reader asks for it, a piece at a time.
struct TextSource {
  // The text is borrowed and has to outlive the read; pos is the next byte to hand out.
  const std::string *text;
  size_t pos;
};

// Copies at most max_size bytes and returns how many, with no terminator added. For a text of 10
// bytes and a limit of 4 the calls return 4, 4, 2 and then 0, which marks the end.
int read_text_piece(void *handle, char *buf, int max_size) {
  auto *src = static_cast<TextSource *>(handle);
  size_t left = src->text->size() - src->pos;
  size_t n = left < static_cast<size_t>(max_size) ? left : static_cast<size_t>(max_size);
  memcpy(buf, src->text->data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// The error text in check_keys spells this list out again, so a new key has to be added in both
// places.
const char *const known_keys[] = {"lp_buffer", "lp_filename", "verbose", "model_name"};

// Refuses a misspelt key instead of ignoring it. The search stops at the first unknown one, and
// its message is composed before the key list is freed.
int check_keys(const Bundle *b) {
  int n = 0;
  char **keys = vemzo_bundle_get_keys(b, &n);
  int err = 0;
  for (int i = 0; i < n && !err; i++) {
    bool known = false;
    for (const char *k : known_keys) {
      known = known || strcmp(keys[i], k) == 0;
    }
    if (!known) {
      vemzo_errmsg_sprintf("lpsolve: unknown key \"%s\" (known: lp_buffer, lp_filename, verbose, "
                           "model_name)",
                           keys[i]);
      err = E_BADOPT;
    }
  }
  g_strfreev(keys);
  return err;
}

// The LP text: the bundle's "lp_buffer", or the content of "lp_filename".
int get_lp_text(const Bundle *b, std::string &text) {
  int has_buf = vemzo_bundle_has_key(b, "lp_buffer");
  int has_file = vemzo_bundle_has_key(b, "lp_filename");
  // Equal answers mean that both keys were given or neither was; exactly one is required.
  if (has_buf == has_file) {
    vemzo_errmsg_set("lpsolve: give the program either as \"lp_buffer\" or as \"lp_filename\"");
    return E_ARGS;
  }
  const char *key = has_buf ? "lp_buffer" : "lp_filename";
  const char *s = vemzo_bundle_get_string(b, key);
  if (s == nullptr) {
    vemzo_errmsg_sprintf("lpsolve: \"%s\" must be a string", key);
    return E_TYPES;
  }
  if (has_buf) {
    text = s;
    return 0;
  }
  char *contents = nullptr;
  gsize len = 0;
  GError *gerr = nullptr;
  if (!g_file_get_contents(s, &contents, &len, &gerr)) {
    vemzo_errmsg_sprintf("lpsolve: couldn't read %s: %s", s, gerr->message);
    g_error_free(gerr);
    return E_FOPEN;
  }
  // Taken by length rather than up to a zero byte, so the whole file reaches the reader.
  text.assign(contents, len);
  g_free(contents);
  return 0;
}

// A column vector of values with one name per row.
Matrix *named_vector(const double *vals, int n, const char *(*name_of)(lprec *, int), lprec *lp) {
  // Returns a new matrix that the caller owns, or null if memory runs out. No entries give a
  // matrix without names.
  MatrixPtr m(vemzo_matrix_alloc(n, 1));
  if (m == nullptr) {
    return nullptr;
  }
  if (n == 0) {
    return m.release();
  }
  char **names = strings_array_new(n);
  if (names == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < n; i++) {
    m->val[i] = vals[i];
    // lp_solve counts columns and constraint rows from 1, with row 0 being the objective, while
    // the array of values starts at 0.
    names[i] = g_strdup(name_of(lp, i + 1));
  }
  // If the names can't be attached they are freed here, and the vector is still returned without
  // them, since the values are what matters.
  if (vemzo_matrix_set_rownames(m.get(), names) != 0) {
    strings_array_free(names, n);
  }
  return m.release();
}

// This wrapper and the next one give lp_solve's calls the exact signature that named_vector
// expects of its function pointer.
const char *col_name(lprec *lp, int j) {
  return get_col_name(lp, j);
}

const char *row_name(lprec *lp, int i) {
  return get_row_name(lp, i);
}

// Null for a status with no text of its own; vemzo_lpsolve then reports the number instead.
const char *status_message(int status) {
  switch (status) {
  case INFEASIBLE:
    return "lpsolve: the problem is infeasible";
  case UNBOUNDED:
    return "lpsolve: the problem is unbounded";
  case SUBOPTIMAL:
    return "lpsolve: the solver stopped at a sub-optimal solution";
  case DEGENERATE:
    return "lpsolve: the problem is degenerate";
  case NUMFAILURE:
    return "lpsolve: numerical failure in the solver";
  case NOMEMORY:
    return "lpsolve: out of memory";
  default:
    return nullptr;
  }
}

// Sorts the failures by cause: the program itself, memory, or else the solver. A sub-optimal stop
// and a numerical failure take the last path and give E_NOCONV.
int status_error(int status) {
  switch (status) {
  case INFEASIBLE:
  case UNBOUNDED:
  case DEGENERATE:
    return E_DATA;
  case NOMEMORY:
    return E_ALLOC;
  default:
    return E_NOCONV;
  }
}

void print_solution_to(PrintBuffer *prn, const char *model_name, double objective,
                       const Matrix *vars, const Matrix *cons) {
  pprintf(prn, "Model name: %s\n\n", model_name);
  pprintf(prn, "Value of objective function: %.10g\n\n", objective);
  const struct {
    const char *head;
    const Matrix *m;
  } parts[] = {{"Actual values of the variables:", vars},
               {"Actual values of the constraints:", cons}};
  for (const auto &p : parts) {
    pprintf(prn, "%s\n", p.head);
    for (int i = 0; i < p.m->rows; i++) {
      pprintf(prn, "%-24s %15.10g\n", vemzo_matrix_get_rowname(p.m, i), p.m->val[i]);
    }
    pputc(prn, '\n');
  }
}

} // namespace

// Checks the input, parses the text, solves it and packs the result. The caller owns the returned
// bundle. On failure the result is null, with a message set and the code in *err, which may be
// left out by passing null.
Bundle *vemzo_lpsolve(const Bundle *b, PrintBuffer *prn, int *err) {
  int dummy = 0;
  // With e bound to a local when err is null, the code below can set it without testing each time.
  int &e = err != nullptr ? *err : dummy;
  e = 0;
  if (b == nullptr) {
    vemzo_errmsg_set("lpsolve: no bundle given");
    e = E_INVARG;
    return nullptr;
  }
  if ((e = check_keys(b)) != 0) {
    return nullptr;
  }
  std::string text;
  if ((e = get_lp_text(b, text)) != 0) {
    return nullptr;
  }
  int verbose = 0;
  if (vemzo_bundle_has_key(b, "verbose")) {
    int verr = 0;
    double v = vemzo_bundle_get_scalar(b, "verbose", &verr);
    if (verr || std::isnan(v)) {
      vemzo_errmsg_set("lpsolve: \"verbose\" must be a number");
      e = E_TYPES;
      return nullptr;
    }
    // Any nonzero number switches on the printed report at the end. The solver's own output level
    // is set separately and does not depend on it.
    verbose = v != 0.0;
  }
  std::string name = "untitled";
  if (vemzo_bundle_has_key(b, "model_name")) {
    const char *s = vemzo_bundle_get_string(b, "model_name");
    if (s == nullptr) {
      vemzo_errmsg_set("lpsolve: \"model_name\" must be a string");
      e = E_TYPES;
      return nullptr;
    }
    name = s;
  }

  TextSource src{&text, 0};
  // read_lpex takes a writable char pointer, so it gets a copy, and name stays as given for
  // messages and the result.
  std::string lp_name = name;
  LpPtr lp(read_lpex(&src, read_text_piece, NEUTRAL, lp_name.data()));
  if (lp == nullptr) {
    vemzo_errmsg_sprintf("lpsolve: the program \"%s\" could not be read: it is not valid LP "
                         "format",
                         name.c_str());
    e = E_PARSE;
    return nullptr;
  }
  set_verbose(lp.get(), NEUTRAL);
  int status = solve(lp.get());
  // Only a proven optimum is handed back; a sub-optimal solution counts as an error too.
  if (status != OPTIMAL) {
    const char *msg = status_message(status);
    if (msg != nullptr) {
      vemzo_errmsg_set(msg);
    } else {
      vemzo_errmsg_sprintf("lpsolve: the solver failed (status %d)", status);
    }
    e = status_error(status);
    return nullptr;
  }

  int ncols = get_Ncolumns(lp.get());
  int nrows = get_Nrows(lp.get());
  // lp_solve lends pointers into its own storage: they are not freed here and are valid only as
  // long as lp is. named_vector copies the values out.
  REAL *pv = nullptr;
  REAL *pc = nullptr;
  if (!get_ptr_variables(lp.get(), &pv) || !get_ptr_constraints(lp.get(), &pc)) {
    vemzo_errmsg_set("lpsolve: the solution could not be read");
    e = E_NOCONV;
    return nullptr;
  }
  double objective = get_objective(lp.get());
  MatrixPtr vars(named_vector(pv, ncols, col_name, lp.get()));
  MatrixPtr cons(named_vector(pc, nrows, row_name, lp.get()));
  BundlePtr ret(vemzo_bundle_new());
  // One test covers all the steps, since && and || stop at the first failure and the smart
  // pointers free whatever was built. The matrices are passed without release(), so they still
  // belong to this function and can be printed below.
  if (vars == nullptr || cons == nullptr || ret == nullptr ||
      vemzo_bundle_set_scalar(ret.get(), "objective", objective) != 0 ||
      vemzo_bundle_set_matrix(ret.get(), "variables", vars.get()) != 0 ||
      vemzo_bundle_set_matrix(ret.get(), "constraints", cons.get()) != 0 ||
      vemzo_bundle_set_string(ret.get(), "model_name", name.c_str()) != 0) {
    vemzo_errmsg_set("lpsolve: out of memory");
    e = E_ALLOC;
    return nullptr;
  }
  // Printed only once the result is complete, so a failed call leaves no partial report.
  if (verbose && prn != nullptr) {
    print_solution_to(prn, name.c_str(), objective, vars.get(), cons.get());
  }
  return ret.release();
}

// The table holds a bare pointer, so a caller of get_plugin_function has to cast it back to
// exactly the signature of vemzo_lpsolve. Registering again is harmless, as the same name with the
// same function is accepted.
int vemzo_lpsolve_register(void) {
  return vemzo_register_plugin_function("vemzo_lpsolve", reinterpret_cast<void *>(&vemzo_lpsolve));
}
