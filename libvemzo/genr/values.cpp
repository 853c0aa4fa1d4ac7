// Values of the generator: the error it throws, and the conversions between
// scalars, series, matrices, strings and lists its functions share.
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/statistics.h>

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace genr {

// Formats the message printf-style and throws it with code as a GenrError. Control never returns,
// so callers such as to_scalar end in a fail call with no return after it.
void fail(int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *s = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  GenrError e{code, s};
  g_free(s);
  throw e;
}

namespace {

// Long series buffers kept for reuse: the page faults of a fresh buffer of a
// million values cost more than the formula that fills it. Buffers of one
// length are kept (a new length drops the old ones), a few at most.
struct SeriesPool {
  // Held whenever spare or len is read or changed.
  std::mutex lock;
  std::vector<std::vector<double> *> spare;
  // The length of every buffer in spare; 0 until a long series is first given back.
  size_t len = 0;
};

constexpr size_t POOL_MIN_LEN = 1 << 16;     // shorter series come from the heap as before
constexpr size_t POOL_MAX_BYTES = 128 << 20; // kept at most, and at most 4 buffers

SeriesPool &series_pool() {
  static SeriesPool *pool = new SeriesPool; // never destroyed: series may outlive statics
  return *pool;
}

// The deleter new_series attaches: it runs when the last owner lets go, and either hands the
// buffer to the pool or deletes it.
void give_back(std::vector<double> *v) {
  if (v->size() >= POOL_MIN_LEN) {
    SeriesPool &p = series_pool();
    std::lock_guard<std::mutex> g(p.lock);
    if (v->size() != p.len) {
      for (std::vector<double> *o : p.spare)
        delete o;
      p.spare.clear();
      p.len = v->size();
    }
    // Both limits count the buffer being added. With 8-byte doubles, 1,000,000 values take 8 MB,
    // so four are kept; at 10,000,000 values a second would make 160 MB, above the 134,217,728
    // bytes allowed, and is deleted.
    if (p.spare.size() < 4 && (p.spare.size() + 1) * p.len * sizeof(double) <= POOL_MAX_BYTES) {
      p.spare.push_back(v);
      return;
    }
  }
  delete v;
}

} // namespace

std::shared_ptr<std::vector<double>> new_series(const Ctx &c) {
  const size_t n = c.n > 0 ? c.n : 0;
  std::vector<double> *v = nullptr;
  if (n >= POOL_MIN_LEN) {
    SeriesPool &p = series_pool();
    std::lock_guard<std::mutex> g(p.lock);
    // Only an exact length match is reused, so a pooled buffer never needs resizing.
    if (p.len == n && !p.spare.empty()) {
      v = p.spare.back();
      p.spare.pop_back();
    }
  }
  // A pooled buffer still holds its old values, so it is reset to NaN like a new one; the lock is
  // already released during the fill.
  if (v)
    std::fill(v->begin(), v->end(), NAN);
  else
    v = new std::vector<double>(n, NAN);
  return std::shared_ptr<std::vector<double>>(v, give_back);
}

void need_data(const Ctx &c) {
  if (c.d == nullptr || c.n <= 0 || c.d->values == nullptr)
    fail(E_NODATA, "no dataset is in use");
}

// Only t1..t2 receives x; observations outside the sample stay NaN from new_series.
Value series_from_scalar(const Ctx &c, double x) {
  need_data(c);
  auto s = new_series(c);
  for (int t = c.t1; t <= c.t2; t++)
    (*s)[t] = x;
  return Value::series(s);
}

bool is_scalarish(const Value &v) {
  return v.type == TYPE_SCALAR || (v.type == TYPE_MATRIX && v.m->rows == 1 && v.m->cols == 1);
}

// Call only after is_scalarish: any type but a scalar is read through v.m.
double scalar_of(const Value &v) {
  return v.type == TYPE_SCALAR ? v.x : v.m->val[0];
}

double to_scalar(const Value &v, const char *what) {
  if (is_scalarish(v))
    return scalar_of(v);
  fail(E_TYPES, "%s: expected a scalar, got a %s", what, vemzo_type_get_name(v.type));
}

Value to_series(const Ctx &c, const Value &v, const char *what) {
  if (v.type == TYPE_SERIES)
    return v;
  // Tested before the column case, so a 1x1 matrix is spread over the whole sample.
  if (is_scalarish(v))
    return series_from_scalar(c, scalar_of(v));
  // The column must have one row per sample observation: with t1 = 10 and t2 = 14 it needs 5 rows,
  // and row 0 lands on observation 10.
  if (v.type == TYPE_MATRIX && v.m->cols == 1 && c.n > 0 && v.m->rows == c.t2 - c.t1 + 1) {
    auto s = new_series(c);
    for (int t = c.t1; t <= c.t2; t++)
      (*s)[t] = v.m->val[t - c.t1];
    return Value::series(s);
  }
  fail(E_TYPES, "%s: expected a series, got a %s", what, vemzo_type_get_name(v.type));
}

MatrixPtr to_matrix(const Ctx &c, const Value &v, const char *what) {
  if (v.type == TYPE_MATRIX)
    return v.m;
  if (v.type == TYPE_SCALAR) {
    MatrixPtr m = make_matrix(1, 1);
    m->val[0] = v.x;
    return m;
  }
  if (v.type == TYPE_SERIES) {
    int len = c.t2 - c.t1 + 1;
    MatrixPtr m = make_matrix(len, 1);
    for (int t = c.t1; t <= c.t2; t++)
      m->val[t - c.t1] = v.sview[t];
    // Records which observations the rows came from, since row 0 stands for t1.
    vemzo_matrix_set_dates(m.get(), c.t1, c.t2);
    return m;
  }
  fail(E_TYPES, "%s: expected a matrix, got a %s", what, vemzo_type_get_name(v.type));
}

std::string to_string(const Value &v, const char *what) {
  if (v.type == TYPE_STRING)
    return *v.str;
  fail(E_TYPES, "%s: expected a string, got a %s", what, vemzo_type_get_name(v.type));
}

Value matrix_value(const Eigen::MatrixXd &m) {
  MatrixPtr r = make_matrix((int)m.rows(), (int)m.cols());
  if (m.size() > 0)
    emap(*r) = m;
  return Value::matrix(r);
}

// Stores the count first: {3, 5} becomes {2, 3, 5}, and an empty input becomes {0}.
Value make_list(const std::vector<int> &series) {
  Value r;
  r.type = TYPE_LIST;
  r.list = std::make_shared<std::vector<int>>();
  r.list->push_back((int)series.size());
  r.list->insert(r.list->end(), series.begin(), series.end());
  return r;
}

Value apply_elementwise(const Ctx &c, const Value &v, double (*f)(double)) {
  return apply_map(c, v, f);
}

// Creates or overwrites a series and returns its index. x must hold at least c.n values, because
// the whole length is copied, not just the sample.
int put_series(Ctx &c, const std::string &name, const std::vector<double> &x, const char *label) {
  need_data(c);
  int v = current_series_index(c.d, name.c_str());
  if (v == 0)
    fail(E_DATA, "the constant cannot be replaced");
  // A negative index means no such series, but the name may still belong to a variable of another
  // type, which is refused.
  if (v < 0) {
    if (store_lookup(name))
      fail(E_TYPES, "'%s' is already a %s", name.c_str(),
           vemzo_type_get_name(store_lookup(name)->type));
    int err = dataset_add_named_series(c.d, name.c_str(), x.data());
    if (err)
      fail(err, "cannot add the series '%s'", name.c_str());
    // The series just added is the last one.
    v = c.d->series_count - 1;
  } else {
    std::memcpy(c.d->values[v], x.data(), sizeof(double) * c.n);
  }
  if (label)
    series_set_label(c.d, v, label);
  return v;
}

} // namespace genr
