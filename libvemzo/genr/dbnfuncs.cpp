// The generator's DB.NOMICS functions: the core's REST calls (vemzo/dbnomics.h)
// made callable from scripts, where the "dbnomics" add-on wraps them.
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/dbnomics.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>

#include <glib.h>

#include <cmath>
#include <string>
#include <vector>

namespace genr {

namespace {

using Args = std::vector<Value>;

// Throws a failed library call as a GenrError, its text taken from the library's message buffer. A
// call that failed without setting a code is reported as E_UNSPEC, so the error thrown has a code
// that is not 0.
[[noreturn]] void rethrow(int err) {
  throw GenrError{err != 0 ? err : E_UNSPEC, vemzo_errmsg_get()};
}

// Takes ownership of a: the shared_ptr destroys the array when the last Value holding it goes. A
// null pointer is the sign of failure, and err is looked at only then.
Value of_array(VArray *a, int err) {
  if (a == nullptr)
    rethrow(err);
  Value r;
  r.type = TYPE_ARRAY;
  r.array = std::shared_ptr<VArray>(a, vemzo_array_destroy);
  return r;
}

// The same hand-over as of_array, for a bundle: null means failure, anything else is now owned by
// the Value.
Value of_bundle(Bundle *b, int err) {
  if (b == nullptr)
    rethrow(err);
  Value r;
  r.type = TYPE_BUNDLE;
  r.bundle = std::shared_ptr<Bundle>(b, vemzo_bundle_destroy);
  return r;
}

// A page size or offset: a whole number within int range.
int whole(const Value &v, const char *fname, const char *what) {
  double x = to_scalar(v, fname);
  // NaN and infinities are turned away first. The 1e9 bound lies below the largest 32-bit int
  // (2147483647), so the cast below cannot overflow. Negative numbers pass.
  if (!std::isfinite(x) || x != std::floor(x) || std::fabs(x) > 1e9)
    fail(E_INVARG, "%s: the %s must be a whole number", fname, what);
  return static_cast<int>(x);
}

// The reference points into v, so it lasts only as long as the argument it came from.
const Bundle &need_bundle(const Value &v, const char *fname) {
  if (v.type != TYPE_BUNDLE || !v.bundle)
    fail(E_TYPES, "%s: a bundle is needed, not a %s", fname, vemzo_type_get_name(v.type));
  return *v.bundle;
}

Value f_dbnproviders(Ctx &, Args &, const Node &) {
  int err = 0;
  // The call stands in a statement of its own because err must be filled before it is read. Nested
  // as an argument of of_array, it could run after err had been copied, as C++ leaves the order of
  // arguments open.
  VArray *a = dbnomics_get_providers(&err);
  return of_array(a, err);
}

Value f_dbntree(Ctx &, Args &a, const Node &) {
  int err = 0;
  // Held in a named string so that the pointer from c_str() stays valid through the call.
  std::string p = to_string(a[0], "dbntree");
  Bundle *b = dbnomics_provider_tree(p.c_str(), &err);
  return of_bundle(b, err);
}

Value f_dbndsets(Ctx &, Args &a, const Node &) {
  int err = 0;
  std::string p = to_string(a[0], "dbndsets");
  Bundle *b = dbnomics_provider_datasets(p.c_str(), &err);
  return of_bundle(b, err);
}

Value f_dbnchild(Ctx &, Args &a, const Node &) {
  int err = 0;
  // The node is lent to the call and stays owned by the argument; of_bundle takes over just the
  // bundle returned.
  const Bundle &node = need_bundle(a[0], "dbnchild");
  std::string code = to_string(a[1], "dbnchild");
  Bundle *b = dbnomics_tree_child(&node, code.c_str(), &err);
  return of_bundle(b, err);
}

Value f_dbnseries_list(Ctx &, Args &a, const Node &) {
  int err = 0;
  // Messages carry dbnlist, the name scripts call, not the name of this C++ function.
  const char *f = "dbnlist";
  std::string p = to_string(a[0], f), d = to_string(a[1], f);
  VArray *r = dbnomics_dataset_series(p.c_str(), d.c_str(), whole(a[2], f, "page size"),
                                      whole(a[3], f, "offset"), &err);
  return of_array(r, err);
}

// dbnsearch(key, limit, offset) searches every dataset; dbnsearch(key,
// provider, dataset, limit, offset) the series of one dataset.
Value f_dbnsearch(Ctx &, Args &a, const Node &) {
  int err = 0;
  const char *f = "dbnsearch";
  std::string key = to_string(a[0], f);
  VArray *r = nullptr;
  // The number of arguments picks the search. The table lets 3 to 5 through, so a call with 4
  // arrives here too and ends in the error below.
  if (a.size() == 3) {
    r = dbnomics_general_search(key.c_str(), whole(a[1], f, "page size"), whole(a[2], f, "offset"),
                                &err);
  } else if (a.size() == 5) {
    std::string p = to_string(a[1], f), d = to_string(a[2], f);
    r = dbnomics_dataset_search(key.c_str(), p.c_str(), d.c_str(), whole(a[3], f, "page size"),
                                whole(a[4], f, "offset"), &err);
  } else {
    fail(E_ARGS, "dbnsearch: give a key, a page size and an offset, with a provider and a "
                 "dataset after the key to search one dataset");
  }
  return of_array(r, err);
}

// Runs a printing call into a text of its own: statements inside functions
// print nothing, so the add-on prints the text with printf.
template <typename F> Value printed_text(F print) {
  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  if (prn == nullptr)
    rethrow(err ? err : E_ALLOC);
  err = print(prn);
  // The text is copied out before the buffer is destroyed, and the buffer is destroyed before an
  // error is thrown, so neither path leaks it.
  std::string text = err ? "" : vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  if (err)
    rethrow(err);
  return Value::string(text);
}

Value f_dbndims(Ctx &, Args &a, const Node &) {
  const char *f = "dbndims";
  std::string p = to_string(a[0], f), d = to_string(a[1], f);
  // The third argument is optional; left out, verbose is 0.
  int verbose = a.size() > 2 ? to_scalar(a[2], f) != 0 : 0;
  return printed_text([&](PrintBuffer *prn) {
    return dbnomics_print_dimensions(p.c_str(), d.c_str(), verbose, prn);
  });
}

Value f_dbnget(Ctx &, Args &a, const Node &) {
  int err = 0;
  std::string path = to_string(a[0], "dbnget");
  Bundle *b = dbnomics_get_series(path.c_str(), &err);
  return of_bundle(b, err);
}

Value f_dbnprint(Ctx &, Args &a, const Node &) {
  const Bundle &b = need_bundle(a[0], "dbnprint");
  return printed_text([&](PrintBuffer *prn) { return dbnomics_print_series(&b, prn); });
}

Value f_dbnfetch(Ctx &c, Args &a, const Node &) {
  const char *f = "dbnfetch";
  std::string codes = to_string(a[0], f);
  // The names may be left out or given as null; both reach the library as an empty string.
  std::string names = a.size() > 1 && a[1].type != TYPE_NONE ? to_string(a[1], f) : "";
  if (c.d == nullptr)
    fail(E_NODATA, "dbnfetch: no dataset is in place");
  int *list = nullptr;
  if (int err = dbnomics_fetch_to_dataset(c.d, codes.c_str(), names.c_str(), &list, c.prn))
    rethrow(err);
  // list[0] holds the count and the series numbers follow it: {2, 14, 15} gives 14 and 15. They
  // are copied because the list is freed next.
  std::vector<int> series(list + 1, list + 1 + list[0]);
  g_free(list);
  return make_list(series);
}

} // namespace

// Each entry gives the script name, the fewest and most arguments, and the function. The functions
// read a[0], a[1] and so on up to the lower count without testing the size, so the counts must
// agree with the code above. The entry with a null name ends the table.
const Builtin dbn_builtins[] = {{"dbnproviders", 0, 0, f_dbnproviders, false},
                                {"dbntree", 1, 1, f_dbntree, false},
                                {"dbndsets", 1, 1, f_dbndsets, false},
                                {"dbnchild", 2, 2, f_dbnchild, false},
                                {"dbnlist", 4, 4, f_dbnseries_list, false},
                                {"dbnsearch", 3, 5, f_dbnsearch, false},
                                {"dbndims", 2, 3, f_dbndims, false},
                                {"dbnget", 1, 1, f_dbnget, false},
                                {"dbnprint", 1, 1, f_dbnprint, false},
                                {"dbnfetch", 1, 2, f_dbnfetch, false},
                                {nullptr, 0, 0, nullptr, false}};

} // namespace genr
