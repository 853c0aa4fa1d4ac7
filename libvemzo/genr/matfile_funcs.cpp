// mwrite() and mread(): matrices to and from text files, in the working
// folder or (with the last argument non-zero) the dot directory, where
// foreign programs leave the matrices they hand back.
#include "libvemzo/genr/genr_eval.h"

#include <string>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/matfile.h>

namespace genr {

namespace {

std::string file_arg(const Value &v, const char *fname) {
  std::string s = to_string(v, fname);
  if (s.empty()) {
    fail(E_INVARG, "%s: the file name is empty", fname);
  }
  return s;
}

std::string full_path(const std::string &name, std::vector<Value> &a, size_t k, const char *fn) {
  const bool dotdir = a.size() > k && to_scalar(a[k], fn) != 0;
  char *p = vemzo_matrix_file_path(name.c_str(), dotdir);
  std::string s = p;
  g_free(p);
  return s;
}

[[noreturn]] void rethrow(int err) {
  const char *msg = vemzo_errmsg_get();
  throw GenrError{err, msg != nullptr ? msg : ""};
}

} // namespace

// mwrite(M, filename [, dotdir]): 0 once the file is written.
Value fn_mwrite(Ctx &c, std::vector<Value> &a, const Node &) {
  MatrixPtr m = to_matrix(c, a[0], "mwrite");
  std::string path = full_path(file_arg(a[1], "mwrite"), a, 2, "mwrite");
  int err = vemzo_matrix_write_file(m.get(), path.c_str());
  if (err) {
    rethrow(err);
  }
  return Value::scalar(0);
}

// mread(filename [, dotdir]): the matrix in the file.
Value fn_mread(Ctx &, std::vector<Value> &a, const Node &) {
  std::string path = full_path(file_arg(a[0], "mread"), a, 1, "mread");
  int err = 0;
  Matrix *m = vemzo_matrix_read_file(path.c_str(), &err);
  if (m == nullptr) {
    rethrow(err);
  }
  return Value::matrix(wrap_matrix(m));
}

} // namespace genr
