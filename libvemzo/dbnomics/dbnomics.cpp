// DB.NOMICS through its REST API: each call GETs one JSON answer, checks its
// shape and turns it into the bundles and arrays the "dbnomics" add-on hands
// on. An answer of the wrong shape is refused naming what is missing, never
// read as empty.
#include "vemzo/dbnomics.h"

#include "libvemzo/genr/genr_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/netio.h"
#include "vemzo/print.h"

using json = nlohmann::json;
using genr::Value;

namespace {

// ---- Values -------------------------------------------------------------------

std::shared_ptr<Bundle> new_bundle() {
  // The deleter releases the bundle through vemzo_bundle_destroy when the last owner goes, so a
  // function that returns early on an error has nothing to free.
  return std::shared_ptr<Bundle>(new Bundle, vemzo_bundle_destroy);
}

Value bundle_value(std::shared_ptr<Bundle> b) {
  Value v;
  v.type = TYPE_BUNDLE;
  v.bundle = std::move(b);
  return v;
}

// elem_type has to be set here: string_array_member refuses an array whose element type is not
// TYPE_STRING.
Value strings_value(const std::vector<std::string> &s) {
  auto a = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
  a->elem_type = TYPE_STRING;
  for (const std::string &e : s)
    a->items.push_back(Value::string(e));
  Value v;
  v.type = TYPE_ARRAY;
  v.array = std::move(a);
  return v;
}

// Each pointer is moved out of items, which leaves the caller's vector full of null pointers. The
// array itself is a plain pointer that passes to the caller.
VArray *bundles_array(std::vector<std::shared_ptr<Bundle>> &items) {
  auto *a = new VArray;
  a->elem_type = TYPE_BUNDLE;
  for (auto &b : items)
    a->items.push_back(bundle_value(std::move(b)));
  return a;
}

// A key already in the bundle is overwritten, so the last value put under it stays.
void put(Bundle &b, const char *key, Value v) {
  b.items[key] = std::move(v);
}

void put_str(Bundle &b, const char *key, const std::string &s) {
  put(b, key, Value::string(s));
}

void put_num(Bundle &b, const char *key, double x) {
  put(b, key, Value::scalar(x));
}

// ---- Requests -----------------------------------------------------------------

// The page sizes the service accepts.
constexpr int MAX_LIMIT = 1000;
// A provider's whole dataset list is read in pages of this size, up to this many.
constexpr int DSET_PAGE = 500;
// At 500 datasets a page this caps one listing at 100000 datasets, and bounds the loop whatever
// total the service announces.
constexpr int MAX_DSET_PAGES = 200;

// The parsed answer is kept with its address so that a shape error can name where the answer came
// from. docs_of hands out pointers into j, so the Reply must outlive them.
struct Reply {
  json j;
  std::string url; // as messages show it
};

// Both ends are inclusive: a limit of 1 or 1000 passes, 0 or 1001 is refused, and an offset of 0
// is the first page.
int check_limits(const char *what, int limit, int offset) {
  if (limit < 1 || limit > MAX_LIMIT || offset < 0) {
    vemzo_errmsg_sprintf("%s: the page size must be 1 to %d and the offset at least 0 (got %d "
                         "and %d)",
                         what, MAX_LIMIT, limit, offset);
    return E_INVARG;
  }
  return 0;
}

// The null test must come first, since the other two read the text. Only missing, empty or
// line-breaking codes are refused; other characters are left to the escaping in path_of.
int need_code(const char *what, const char *code, const char *role) {
  if (code == nullptr || *code == '\0' || std::strpbrk(code, "\r\n") != nullptr) {
    vemzo_errmsg_sprintf("%s: no valid %s code was given", what, role);
    return E_INVARG;
  }
  return 0;
}

// A path element of the API: each code escaped on its own.
std::string path_of(std::initializer_list<const char *> parts) {
  // Each part brings its own leading slash, so {"datasets", "X"} gives "/datasets/X", ready to
  // append to the base address.
  std::string s;
  for (const char *p : parts)
    s += "/" + vemzo_url_escape(p);
  return s;
}

// Gives a bare "limit=500"; the caller supplies the '?' or '&' in front.
std::string query_num(const char *key, int x) {
  return std::string(key) + "=" + std::to_string(x);
}

// The service's answers nest a few levels (category trees a few more); a far
// deeper text is refused before anything walks it recursively.
constexpr int MAX_JSON_DEPTH = 200;

// The deepest nesting of arrays and objects in a JSON text, strings skipped.
int json_depth(const std::string &s) {
  // {"a":[1]} gives 2. A stray closing bracket can take d below zero, which does no harm because
  // the parse that follows fails at that bracket.
  int d = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char ch : s) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        in_string = false;
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      deepest = std::max(deepest, ++d);
    } else if (ch == ']' || ch == '}') {
      d--;
    }
  }
  return deepest;
}

// GETs base + rel and parses the JSON. *not_found (when given) is set for a
// 404 answer, which is then not an error of its own.
int get_json(const char *what, const std::string &rel, Reply &r, bool *not_found = nullptr) {
  // The address is looked up for each request, so one set through dbnomics_set_base_url applies
  // from the next call on. rel must start with '/' and be escaped already.
  const std::string url = std::string(dbnomics_base_url()) + rel;
  r.url = vemzo_url_for_display(url.c_str());
  std::string body;
  NetOptions opt;
  // 64 shifted left by 20 bits is 67108864 bytes, the largest body accepted.
  opt.max_bytes = 64ULL << 20;
  opt.timeout = 120;
  opt.what = "DB.NOMICS";
  long status = 0;
  // The status is needed beside the error code, because E_NET alone does not tell a 404 from other
  // network failures.
  opt.status = &status;
  int err = vemzo_http_get(url.c_str(), body, opt);
  if (err) {
    // Only a caller that passed not_found gets this path; for the others a 404 stays an error.
    // Here the function returns 0 with r.j still null, so the caller must test the flag before
    // reading the answer.
    if (not_found != nullptr && err == E_NET && status == 404) {
      *not_found = true;
      // The message of the failed request is dropped, so that a call reported as successful leaves
      // no stale error behind.
      vemzo_error_clear();
      return 0;
    }
    // The network layer's message is copied before the new one, which quotes it after the name of
    // the calling function, takes its place.
    std::string m = vemzo_errmsg_get();
    vemzo_errmsg_sprintf("%s: %s", what, m.c_str());
    return err;
  }
  // This must run before json::parse and before tree_node writes a level back to text. A depth of
  // exactly 200 still passes.
  if (json_depth(body) > MAX_JSON_DEPTH) {
    vemzo_errmsg_sprintf("%s: the answer from %s is nested too deeply to be the service's", what,
                         r.url.c_str());
    return E_DATA;
  }
  // The parser reports bad text by throwing; catching it here turns that into E_DATA like the
  // other failures, so no parse exception reaches the callers.
  try {
    r.j = json::parse(body);
  } catch (const json::exception &e) {
    vemzo_errmsg_sprintf("%s: the answer from %s is not valid JSON (%s)", what, r.url.c_str(),
                         e.what());
    return E_DATA;
  }
  // Callers look up members by name straight away, which needs an object at the top: a bare array
  // or number would otherwise pass as valid JSON.
  if (!r.j.is_object()) {
    vemzo_errmsg_sprintf("%s: the answer from %s is not a JSON object", what, r.url.c_str());
    return E_DATA;
  }
  return 0;
}

// Returning E_DATA lets a caller set the message and leave with the code in one statement.
int bad_shape(const char *what, const Reply &r, const char *missing) {
  vemzo_errmsg_sprintf("%s: unexpected answer from %s (no %s)", what, r.url.c_str(), missing);
  return E_DATA;
}

// The "docs" array of r.j[key], and its "num_found".
int docs_of(const char *what, const Reply &r, const char *key, const json **docs, long *found) {
  // Both levels are checked, the member key as an object and its "docs" as an array. The pointer
  // handed back refers into r.j and copies nothing.
  auto it = r.j.find(key);
  std::string miss = std::string("\"") + key + "\" listing";
  if (it == r.j.end() || !it->is_object())
    return bad_shape(what, r, miss.c_str());
  auto d = it->find("docs");
  if (d == it->end() || !d->is_array())
    return bad_shape(what, r, (miss + " of \"docs\"").c_str());
  *docs = &*d;
  // A caller with no use for the count passes null. If "num_found" is absent or not an integer,
  // the number of entries on this page stands in for it.
  if (found != nullptr) {
    auto n = it->find("num_found");
    *found = (n != it->end() && n->is_number_integer()) ? n->get<long>() : (long)d->size();
  }
  return 0;
}

// The text member key of o; false when it is absent or not a string.
bool text_of(const json &o, const char *key, std::string &out) {
  // On failure out is left as it was. Callers use that for optional members: they start from an
  // empty string and ignore the result.
  if (!o.is_object())
    return false;
  auto it = o.find(key);
  if (it == o.end() || !it->is_string())
    return false;
  out = it->get<std::string>();
  return true;
}

// ---- Category trees -------------------------------------------------------------

bool has_children(const json &e) {
  // An empty "children" array counts as none, so such an entry is treated as a dataset and not as
  // a category.
  auto c = e.find("children");
  return c != e.end() && c->is_array() && !c->empty();
}

// The code of entry i of a tree level: its own, or "_" and its position for a
// category that has none.
std::string entry_code(const json &e, size_t i) {
  // An empty code is handled like a missing one. The first entry without a code becomes "_1", and
  // dbnomics_tree_child finds it again by the same rule, so positions within a level must stay
  // unchanged.
  std::string code;
  if (text_of(e, "code", code) && !code.empty())
    return code;
  return "_" + std::to_string(i + 1);
}

// A node of the entries of one tree level.
int tree_node(const char *what, const std::string &provider, const json &level, Bundle **out) {
  // codes and names grow together, so index i means the same entry in both. *out is written only
  // on success.
  std::vector<std::string> codes, names;
  bool cats = false;
  for (size_t i = 0; i < level.size(); i++) {
    const json &e = level[i];
    std::string name;
    if (!e.is_object() || !text_of(e, "name", name)) {
      vemzo_errmsg_sprintf("%s: entry %zu of the category tree of %s has no name", what, i + 1,
                           provider.c_str());
      return E_DATA;
    }
    // One entry with children is enough to make the whole level a "cat_list"; it is a "dset_list"
    // only if no entry has any.
    cats = cats || has_children(e);
    codes.push_back(entry_code(e, i));
    names.push_back(name);
  }
  auto b = new_bundle();
  put_str(*b, "type", cats ? "cat_list" : "dset_list");
  put_str(*b, "provider", provider);
  put(*b, "codes", strings_value(codes));
  put(*b, "names", strings_value(names));
  // The level is stored as JSON text with all that lies below it, so dbnomics_tree_child can
  // descend from this bundle without another request.
  put_str(*b, "tree", level.dump());
  *out = vemzo_bundle_copy(b.get());
  return 0;
}

// The return value serves as a yes or no: &out on success, null if the member is absent or not an
// array of strings. Texts are appended, so out should come in empty.
const std::vector<std::string> *string_array_member(const Bundle *b, const char *key,
                                                    std::vector<std::string> &out) {
  auto it = b->items.find(key);
  if (it == b->items.end() || it->second.type != TYPE_ARRAY || !it->second.array ||
      it->second.array->elem_type != TYPE_STRING)
    return nullptr;
  // A null string becomes "" and is not skipped, which keeps the positions in step with parallel
  // arrays.
  for (const Value &v : it->second.array->items)
    out.push_back(v.str ? *v.str : "");
  return &out;
}

// ---- Series -------------------------------------------------------------------

// A series' frequency as a DataFrequency, 0 for one the dataset cannot hold.
int frequency_of(const std::string &word) {
  // The match is exact, case included. Daily series start out as seven-day ones; layout_series
  // narrows them to five days once it has seen the dates.
  static const struct {
    const char *word;
    int pd;
  } table[] = {{"annual", FREQ_ANNUAL},
               {"quarterly", FREQ_QUARTERLY},
               {"monthly", FREQ_MONTHLY},
               {"daily", FREQ_DAILY7},
               {"weekly", FREQ_WEEKLY}};
  for (const auto &t : table)
    if (word == t.word)
      return t.pd;
  return 0;
}

// The place of a period label on the frequency's scale: years, quarters or
// months counted from year 0, or day numbers for daily and weekly series.
bool period_position(int pd, const std::string &period, const std::string &start_day, long *p) {
  // tail catches trailing text: if sscanf manages to fill it, the count is one too high and the
  // label is refused.
  int y = 0, k = 0;
  char tail = 0;
  switch (pd) {
  case FREQ_ANNUAL:
    // The length test also turns down labels such as "99" or "+199", which would scan as a number.
    if (std::sscanf(period.c_str(), "%d%c", &y, &tail) != 1 || period.size() != 4)
      return false;
    *p = y;
    return true;
  case FREQ_QUARTERLY:
    // "2020-Q3" becomes 2020 * 4 + 3 - 1 = 8082, so consecutive quarters differ by 1 across year
    // ends too.
    if (std::sscanf(period.c_str(), "%d-Q%d%c", &y, &k, &tail) != 2 || k < 1 || k > 4)
      return false;
    *p = y * 4L + k - 1;
    return true;
  case FREQ_MONTHLY:
    // "2020-03" becomes 2020 * 12 + 3 - 1 = 24242. The size of 7 requires the month's leading
    // zero, so "2020-3" is refused.
    if (std::sscanf(period.c_str(), "%d-%d%c", &y, &k, &tail) != 2 || k < 1 || k > 12 ||
        period.size() != 7)
      return false;
    *p = y * 12L + k - 1;
    return true;
  case FREQ_DAILY7:
    *p = epoch_day_from_string(period.c_str());
    // A day number of zero or below is taken as a failed conversion.
    return *p > 0;
  case FREQ_WEEKLY:
    *p = epoch_day_from_string(start_day.c_str());
    // A weekly series is placed by the day its period starts, not by its label, so it depends on
    // the start days read from the document.
    return *p > 0;
  default:
    return false;
  }
}

// Undoes period_position: 8082 gives 8082 / 4 = 2020 and 8082 % 4 + 1 = 3, so "2020:3", and 24242
// gives "2020:03". Daily and weekly positions are day numbers and are written as dates.
std::string obs_label(int pd, long p) {
  char buf[OBSLEN];
  switch (pd) {
  case FREQ_ANNUAL:
    g_snprintf(buf, sizeof buf, "%ld", p);
    break;
  case FREQ_QUARTERLY:
    g_snprintf(buf, sizeof buf, "%ld:%ld", p / 4, p % 4 + 1);
    break;
  case FREQ_MONTHLY:
    g_snprintf(buf, sizeof buf, "%ld:%02ld", p / 12, p % 12 + 1);
    break;
  default:
    epoch_day_to_string(buf, p);
  }
  return buf;
}

// A series code made into a series name: letters, digits and '_' only, a
// letter first, at most VNAMELEN - 1 bytes.
std::string series_name_for(const std::string &code) {
  // "A.B-1" becomes "A_B_1" and "1.GDP" becomes "S1_GDP"; an empty code gives "S". The mapping is
  // not unique, as "A.B" and "A-B" both give "A_B".
  std::string s;
  for (char ch : code)
    s += g_ascii_isalnum(ch) || ch == '_' ? ch : '_';
  if (s.empty() || !g_ascii_isalpha(s[0]))
    s = "S" + s;
  // The cut comes after the "S" prefix is added, so the prefix cannot push the name over the
  // limit.
  if (s.size() > (size_t)VNAMELEN - 1)
    s.resize(VNAMELEN - 1);
  return s;
}

// Packs a failure as data: a script receives a bundle whose "error" is nonzero instead of a failed
// call. view_series refuses such a bundle and dbnomics_series_failure_text reads its message.
Bundle *failure_bundle(int err, const std::string &msg) {
  auto b = new_bundle();
  put_num(*b, "error", err);
  put_str(*b, "errmsg", msg);
  return vemzo_bundle_copy(b.get());
}

// Splits "P/D/S" into its three codes (the series code may itself hold '/').
bool split_series_path(const char *path, std::string parts[3]) {
  if (path == nullptr)
    return false;
  // Only the first two slashes divide, so "P/D/A/B" gives "P", "D" and "A/B".
  const char *a = std::strchr(path, '/');
  const char *b = a ? std::strchr(a + 1, '/') : nullptr;
  if (a == nullptr || b == nullptr)
    return false;
  parts[0].assign(path, a);
  parts[1].assign(a + 1, b);
  parts[2].assign(b + 1);
  // Empty codes such as in "P//S" are refused, and so is white space, which separates whole paths
  // in dbnomics_fetch_to_dataset.
  for (int i = 0; i < 3; i++)
    if (parts[i].empty() || parts[i].find_first_of(" \t\r\n") != std::string::npos)
      return false;
  return true;
}

// One series document turned into the series bundle's members; a message on
// a document that is not one.
int read_series_doc(const char *what, const Reply &r, const json &doc, Bundle &b) {
  // b is filled only after the last check has passed, so a refused document leaves it untouched.
  std::string freq, code, name;
  if (!text_of(doc, "@frequency", freq))
    return bad_shape(what, r, "\"@frequency\" of the series");
  if (!text_of(doc, "series_code", code))
    return bad_shape(what, r, "\"series_code\" of the series");
  // The name is optional and stays empty when the document has none; frequency and code are not.
  text_of(doc, "series_name", name);
  auto per = doc.find("period");
  auto val = doc.find("value");
  if (per == doc.end() || !per->is_array())
    return bad_shape(what, r, "\"period\" of the series");
  if (val == doc.end() || !val->is_array())
    return bad_shape(what, r, "\"value\" of the series");
  // One index t runs through both arrays below, so unequal lengths would pair values with wrong
  // periods or read past the end.
  if (per->size() != val->size()) {
    vemzo_errmsg_sprintf("%s: the series %s from %s has %zu periods but %zu values", what,
                         code.c_str(), r.url.c_str(), per->size(), val->size());
    return E_DATA;
  }
  // Start days are optional. If they are missing or their count differs from the periods, none is
  // used and each period gets an empty one, which keeps the two arrays equally long.
  auto days = doc.find("period_start_day");
  const bool have_days = days != doc.end() && days->is_array() && days->size() == per->size();
  std::vector<std::string> periods, start_days;
  const int n = (int)per->size();
  // A series without periods gets a 0 by 0 matrix, a case view_series allows for.
  Matrix *m = vemzo_matrix_alloc(n, n > 0 ? 1 : 0);
  if (m == nullptr)
    return E_ALLOC;
  // Wrapped right after allocation so that mp looks after the matrix through the error returns in
  // the loop, while m remains the plain pointer used to fill it.
  genr::MatrixPtr mp = genr::wrap_matrix(m);
  for (int t = 0; t < n; t++) {
    const json &p = (*per)[t];
    const json &x = (*val)[t];
    if (!p.is_string()) {
      vemzo_errmsg_sprintf("%s: period %d of %s from %s is not a text", what, t + 1, code.c_str(),
                           r.url.c_str());
      return E_DATA;
    }
    periods.push_back(p.get<std::string>());
    start_days.push_back(have_days && (*days)[t].is_string() ? (*days)[t].get<std::string>() : "");
    // A JSON null and the text "NA" both mean a missing observation and become NaN. Any other text
    // is refused, even one that spells a number such as "3.5".
    if (x.is_number()) {
      m->val[t] = x.get<double>();
    } else if (x.is_null() || (x.is_string() && x.get<std::string>() == "NA")) {
      m->val[t] = NAN;
    } else {
      vemzo_errmsg_sprintf("%s: value %d of %s from %s is neither a number nor \"NA\"", what, t + 1,
                           code.c_str(), r.url.c_str());
      return E_DATA;
    }
  }
  std::string pc, dc;
  text_of(doc, "provider_code", pc);
  text_of(doc, "dataset_code", dc);
  // A zero "error" marks the bundle as good; view_series and dbnomics_series_failure_text both go
  // by it.
  put_num(b, "error", 0);
  put_str(b, "errmsg", "");
  put_str(b, "provider_code", pc);
  put_str(b, "dataset_code", dc);
  put_str(b, "series_code", code);
  put_str(b, "series_name", name);
  put_str(b, "frequency", freq);
  put(b, "period", strings_value(periods));
  put(b, "period_start_day", strings_value(start_days));
  put(b, "value", Value::matrix(mp));
  put_num(b, "T", n);
  return 0;
}

// The members of a series bundle that placing it needs.
struct SeriesView {
  // The texts are copies, but value points into the bundle, so the bundle must outlive the view.
  std::string path, name, freq;
  std::vector<std::string> periods, days;
  const Matrix *value = nullptr;
};

bool view_series(const Bundle *b, SeriesView &v) {
  if (b == nullptr)
    return false;
  // The bundle may come from a script, so nothing about it is assumed. A failure bundle, or one
  // whose "error" cannot be read as an integer, is turned down here.
  int err = 0;
  if (vemzo_bundle_get_int(b, "error", &err) != 0 || err)
    return false;
  const char *pc = vemzo_bundle_get_string(b, "provider_code");
  const char *dc = vemzo_bundle_get_string(b, "dataset_code");
  const char *sc = vemzo_bundle_get_string(b, "series_code");
  const char *fr = vemzo_bundle_get_string(b, "frequency");
  const char *nm = vemzo_bundle_get_string(b, "series_name");
  v.value = vemzo_bundle_get_matrix(b, "value");
  // The number of periods must equal the matrix rows, with a matrix of no columns counting as no
  // values, so the empty series made by read_series_doc passes as 0 == 0.
  if (!pc || !dc || !sc || !fr || !v.value || !string_array_member(b, "period", v.periods) ||
      !string_array_member(b, "period_start_day", v.days) ||
      (int)v.periods.size() != v.value->rows * (v.value->cols > 0 ? 1 : 0))
    return false;
  v.path = std::string(pc) + "/" + dc + "/" + sc;
  v.name = nm ? nm : "";
  v.freq = fr;
  return true;
}

// The series laid out on consecutive observations of its frequency (gaps in
// its periods become NA) and described as a database series record.
int layout_series(const SeriesView &s, const std::string &varname, DbSeriesInfo &si,
                  std::vector<double> &x) {
  // The work goes in steps: turn the labels into positions, choose the calendar, count the
  // observations from first to last, then drop each value into its slot.
  int pd = frequency_of(s.freq);
  if (pd == 0) {
    vemzo_errmsg_sprintf("dbnomics: %s is a %s series; series of that frequency cannot be put "
                         "into the dataset yet",
                         s.path.c_str(), s.freq.c_str());
    return E_NOTIMP;
  }
  const size_t n = s.periods.size();
  if (n == 0) {
    vemzo_errmsg_sprintf("%s: no data found", s.path.c_str());
    return E_DATA;
  }
  // Positions must rise strictly, so a repeated or earlier period is refused. The later steps rely
  // on pos[0] being the first and pos[n - 1] the last.
  std::vector<long> pos(n);
  for (size_t t = 0; t < n; t++) {
    if (!period_position(pd, s.periods[t], s.days[t], &pos[t]) || (t > 0 && pos[t] <= pos[t - 1])) {
      vemzo_errmsg_sprintf("dbnomics: %s: '%s' is not a %s period in order", s.path.c_str(),
                           s.periods[t].c_str(), s.freq.c_str());
      return E_DATA;
    }
  }
  int wkdays = 7;
  if (pd == FREQ_DAILY7) {
    // business-day series keep to a five-day calendar
    bool weekend =
        std::any_of(pos.begin(), pos.end(), [](long d) { return weekday_from_epoch_day(d) > 5; });
    // One Saturday or Sunday among the dates is enough for a seven-day calendar. pd changes with
    // it, and index below and the stored record use the new value.
    wkdays = weekend ? 7 : 5;
    pd = wkdays == 5 ? FREQ_DAILY5 : FREQ_DAILY7;
  }
  // Gives the zero-based slot of a position, counted from the first one. Weekly dates must lie
  // whole weeks apart: 14 days after the start is slot 2, 10 days after gives -1.
  auto index = [&](long p) -> long {
    if (pd == FREQ_WEEKLY)
      return (p - pos[0]) % 7 == 0 ? (p - pos[0]) / 7 : -1;
    if (pd == FREQ_DAILY5 || pd == FREQ_DAILY7)
      return daily_epoch_day_to_obs(pos[0], wkdays, p);
    return p - pos[0];
  };
  // Annual data for 2000, 2001 and 2003 gives 3 + 1 = 4 observations. The range test comes before
  // x is allocated, so one far-off date cannot ask for a huge array, and it keeps nobs within an
  // int.
  const long nobs = index(pos[n - 1]) + 1;
  if (nobs < 1 || nobs > 10000000) {
    vemzo_errmsg_sprintf("dbnomics: %s: the periods give no usable range", s.path.c_str());
    return E_DATA;
  }
  // Slots start as NaN, so a period the series skips, 2002 in that case, stays NA.
  x.assign(nobs, NAN);
  for (size_t t = 0; t < n; t++) {
    long i = index(pos[t]);
    // The range test above has covered the last date; this catches one in the middle that falls
    // between slots, such as a weekly date on another weekday.
    if (i < 0) {
      vemzo_errmsg_sprintf("dbnomics: %s: '%s' is off the series' calendar", s.path.c_str(),
                           s.periods[t].c_str());
      return E_DATA;
    }
    x[i] = s.value->val[t];
  }
  // This wipes the whole record, so fields the caller adds, such as descrip, must be set after
  // layout_series returns.
  std::memset(&si, 0, sizeof si);
  g_strlcpy(si.varname, varname.c_str(), sizeof si.varname);
  si.nobs = (int)nobs;
  si.pd = pd;
  std::string a = obs_label(pd, pos[0]), b = obs_label(pd, pos[n - 1]);
  // Tested before copying because g_strlcpy would cut a label that is too long without reporting
  // it.
  if (a.size() >= sizeof si.stobs || b.size() >= sizeof si.endobs) {
    vemzo_errmsg_sprintf("dbnomics: %s: its dates are out of range", s.path.c_str());
    return E_DATA;
  }
  g_strlcpy(si.stobs, a.c_str(), sizeof si.stobs);
  g_strlcpy(si.endobs, b.c_str(), sizeof si.endobs);
  // t2 is the zero-based index of the last observation: 3 for a series of 4.
  si.t2 = (int)nobs - 1;
  return 0;
}

// An empty text counts as blank. s must not be null.
bool blank(const char *s) {
  for (; *s; s++)
    if (!g_ascii_isspace(*s))
      return false;
  return true;
}

std::vector<std::string> words_of(const char *s) {
  std::vector<std::string> out;
  // A run of separators yields empty pieces, which the loop skips; a null text gives an empty
  // list.
  gchar **w = g_strsplit_set(s ? s : "", " \t\r\n", -1);
  for (gchar **p = w; *p; p++)
    if (**p)
      out.emplace_back(*p);
  g_strfreev(w);
  return out;
}

} // namespace

// ---- The address ------------------------------------------------------------

const char *dbnomics_base_url(void) {
  return vemzo_net_address(NET_DBNOMICS);
}

int dbnomics_set_base_url(const char *url) {
  return vemzo_set_net_address(NET_DBNOMICS, url);
}

// ---- Listings ---------------------------------------------------------------

VArray *dbnomics_get_providers(int *err) {
  const char *what = "dbnomics_providers";
  Reply r;
  const json *docs = nullptr;
  // Each step runs only if the one before returned 0, and the code that stopped the chain is left
  // in *err. On success *err ends as 0.
  if ((*err = get_json(what, "/providers?limit=1000", r)) ||
      (*err = docs_of(what, r, "providers", &docs, nullptr)))
    return nullptr;
  std::vector<std::shared_ptr<Bundle>> out;
  for (const json &d : *docs) {
    std::string code, name;
    // One provider without a code or name fails the whole listing, so a caller does not get a
    // partial one.
    if (!text_of(d, "code", code) || !text_of(d, "name", name)) {
      *err = bad_shape(what, r, "\"code\" and \"name\" of a provider");
      return nullptr;
    }
    auto b = new_bundle();
    put_str(*b, "code", code);
    put_str(*b, "name", name);
    out.push_back(b);
  }
  return bundles_array(out);
}

Bundle *dbnomics_provider_tree(const char *provider, int *err) {
  const char *what = "dbnomics_tree_for_provider";
  if ((*err = need_code(what, provider, "provider")))
    return nullptr;
  Reply r;
  if ((*err = get_json(what, path_of({"providers", provider}), r)))
    return nullptr;
  auto t = r.j.find("category_tree");
  if (t == r.j.end() || !t->is_array()) {
    *err = bad_shape(what, r, "\"category_tree\"");
    return nullptr;
  }
  if (t->empty()) {
    vemzo_errmsg_sprintf("%s: the provider %s has no categories", what, provider);
    *err = E_DATA;
    return nullptr;
  }
  // b stays null if tree_node fails, so a null return goes with a nonzero *err.
  Bundle *b = nullptr;
  *err = tree_node(what, provider, *t, &b);
  return b;
}

Bundle *dbnomics_provider_datasets(const char *provider, int *err) {
  const char *what = "dbnomics_dsets_for_provider";
  if ((*err = need_code(what, provider, "provider")))
    return nullptr;
  std::vector<std::string> codes, names;
  // -1 means the total is not known yet, which lets the first request through; docs_of then sets
  // it from each page.
  long total = -1;
  for (int page = 0; page < MAX_DSET_PAGES && (total < 0 || (long)codes.size() < total); page++) {
    Reply r;
    const json *docs = nullptr;
    // The offset is the number of datasets collected so far, not page * DSET_PAGE, so a page
    // shorter than asked for leaves no gap. With 1200 datasets in full pages the offsets are 0,
    // 500 and 1000.
    std::string rel = path_of({"datasets", provider}) + "?" + query_num("limit", DSET_PAGE) + "&" +
                      query_num("offset", (int)codes.size());
    if ((*err = get_json(what, rel, r)) || (*err = docs_of(what, r, "datasets", &docs, &total)))
      return nullptr;
    // a page that is not the one asked for would repeat datasets
    auto off = r.j["datasets"].find("offset");
    if (off != r.j["datasets"].end() && off->is_number_integer() &&
        off->get<long>() != (long)codes.size()) {
      vemzo_errmsg_sprintf("%s: %s answered with the datasets from %ld when those from %zu were "
                           "asked for",
                           what, r.url.c_str(), off->get<long>(), codes.size());
      *err = E_DATA;
      return nullptr;
    }
    for (const json &d : *docs) {
      std::string code, name;
      if (!text_of(d, "code", code)) {
        *err = bad_shape(what, r, "\"code\" of a dataset");
        return nullptr;
      }
      // A missing name is kept as an empty string so that names stays parallel to codes.
      text_of(d, "name", name);
      codes.push_back(code);
      names.push_back(name);
    }
    // An empty page leaves the offset where it was, so without this stop the same request would be
    // repeated until the page cap.
    if (docs->empty())
      break; // fewer than announced: keep what came
  }
  if (codes.empty()) {
    vemzo_errmsg_sprintf("%s: the provider %s has no datasets", what, provider);
    *err = E_DATA;
    return nullptr;
  }
  auto b = new_bundle();
  // The same type and arrays as a tree node without categories, but with no "tree" member, which
  // dbnomics_tree_child needs.
  put_str(*b, "type", "dset_list");
  put_str(*b, "provider", provider);
  put(*b, "codes", strings_value(codes));
  put(*b, "names", strings_value(names));
  return vemzo_bundle_copy(b.get());
}

Bundle *dbnomics_tree_child(const Bundle *node, const char *code, int *err) {
  const char *what = "dbnomics_tree_get_child";
  // Both members are written by tree_node; a bundle lacking either is not a node that can be
  // descended from.
  const char *provider = node ? vemzo_bundle_get_string(node, "provider") : nullptr;
  const char *tree = node ? vemzo_bundle_get_string(node, "tree") : nullptr;
  if (provider == nullptr || tree == nullptr) {
    vemzo_errmsg_sprintf("%s: the bundle is not a category node", what);
    *err = E_DATA;
    return nullptr;
  }
  if ((*err = need_code(what, code, "category")))
    return nullptr;
  json level;
  try {
    level = json::parse(tree);
  } catch (const json::exception &) {
    // A parse failure is turned into a null value, so that the array test below reports bad text
    // and wrong shape with the same message.
    level = nullptr;
  }
  if (!level.is_array()) {
    vemzo_errmsg_sprintf("%s: the node's tree is damaged", what);
    *err = E_DATA;
    return nullptr;
  }
  for (size_t i = 0; i < level.size(); i++) {
    const json &e = level[i];
    // The code is worked out as in tree_node, so "_2" picks the second entry if it has no code of
    // its own. The first match wins.
    if (!e.is_object() || entry_code(e, i) != code)
      continue;
    // A category gives another node that can be descended in turn; an entry without children ends
    // the walk as a "dset" bundle.
    if (has_children(e)) {
      Bundle *b = nullptr;
      *err = tree_node(what, provider, e["children"], &b);
      return b;
    }
    std::string name;
    text_of(e, "name", name);
    auto b = new_bundle();
    put_str(*b, "type", "dset");
    put_str(*b, "provider", provider);
    // One-element arrays keep the member types the same as in the list bundles, so a script can
    // read the three kinds alike.
    put(*b, "codes", strings_value({code}));
    put(*b, "names", strings_value({name}));
    return vemzo_bundle_copy(b.get());
  }
  vemzo_errmsg_sprintf("%s: %s has no entry %s", what, provider, code);
  *err = E_DATA;
  return nullptr;
}

namespace {

// A page of series documents as bundles {"code", "name"}, the first with
// count_key set to the number found.
VArray *series_page(const char *what, const std::string &rel, const char *count_key, int *err) {
  // Serves both the listing of a dataset and the search within it, which differ in the query and
  // in the name under which the count is handed on.
  Reply r;
  const json *docs = nullptr;
  long found = 0;
  if ((*err = get_json(what, rel, r)) || (*err = docs_of(what, r, "series", &docs, &found)))
    return nullptr;
  std::vector<std::shared_ptr<Bundle>> out;
  for (const json &d : *docs) {
    std::string code, name;
    if (!text_of(d, "series_code", code)) {
      *err = bad_shape(what, r, "\"series_code\" of a series");
      return nullptr;
    }
    text_of(d, "series_name", name);
    auto b = new_bundle();
    put_str(*b, "code", code);
    put_str(*b, "name", name);
    // found is the service's count for the whole query and can exceed the number of bundles on
    // this page. An empty page gives an empty array, and so carries no count.
    if (out.empty())
      put_num(*b, count_key, (double)found);
    out.push_back(b);
  }
  return bundles_array(out);
}

std::string page_query(int limit, int offset) {
  return query_num("limit", limit) + "&" + query_num("offset", offset);
}

} // namespace

VArray *dbnomics_dataset_series(const char *provider, const char *dataset, int limit, int offset,
                                int *err) {
  const char *what = "dbnomics_get_dataset_content";
  if ((*err = need_code(what, provider, "provider")) ||
      (*err = need_code(what, dataset, "dataset")) || (*err = check_limits(what, limit, offset)))
    return nullptr;
  // Only codes and names are read from the answer, so the observations are asked to be left out.
  std::string rel =
      path_of({"series", provider, dataset}) + "?" + page_query(limit, offset) + "&observations=0";
  return series_page(what, rel, "num_found", err);
}

VArray *dbnomics_dataset_search(const char *key, const char *provider, const char *dataset,
                                int limit, int offset, int *err) {
  const char *what = "dset_search";
  if ((*err = need_code(what, provider, "provider")) ||
      (*err = need_code(what, dataset, "dataset")) || (*err = check_limits(what, limit, offset)))
    return nullptr;
  // The search text is escaped so that an '&' or '=' in it stays part of q. A null key searches
  // for the empty text.
  std::string rel = path_of({"series", provider, dataset}) +
                    "?q=" + vemzo_url_escape(key ? key : "") + "&" + page_query(limit, offset) +
                    "&observations=0";
  return series_page(what, rel, "ntot", err);
}

VArray *dbnomics_general_search(const char *key, int limit, int offset, int *err) {
  const char *what = "general_search";
  if ((*err = check_limits(what, limit, offset)))
    return nullptr;
  Reply r;
  const json *docs = nullptr;
  long found = 0;
  std::string rel =
      "/search?q=" + vemzo_url_escape(key ? key : "") + "&" + page_query(limit, offset);
  // The hits come under "results" and belong to different providers, so each must name its
  // provider; that is why series_page is not used here.
  if ((*err = get_json(what, rel, r)) || (*err = docs_of(what, r, "results", &docs, &found)))
    return nullptr;
  std::vector<std::shared_ptr<Bundle>> out;
  for (const json &d : *docs) {
    std::string pc, code, name;
    if (!text_of(d, "provider_code", pc) || !text_of(d, "code", code)) {
      *err = bad_shape(what, r, "\"provider_code\" and \"code\" of a result");
      return nullptr;
    }
    text_of(d, "name", name);
    auto b = new_bundle();
    put_str(*b, "provider_code", pc);
    put_str(*b, "code", code);
    put_str(*b, "name", name);
    if (out.empty())
      put_num(*b, "ntot", (double)found);
    out.push_back(b);
  }
  return bundles_array(out);
}

// ---- Dimensions ---------------------------------------------------------------

int dbnomics_print_dimensions(const char *provider, const char *dataset, int verbose,
                              PrintBuffer *prn) {
  const char *what = "dbnomics_get_dataset_dimensions";
  int err = 0;
  if ((err = need_code(what, provider, "provider")) || (err = need_code(what, dataset, "dataset")))
    return err;
  Reply r;
  const json *docs = nullptr;
  if ((err = get_json(what, path_of({"datasets", provider, dataset}), r)) ||
      (err = docs_of(what, r, "datasets", &docs, nullptr)))
    return err;
  // The request names a single dataset, so only the first entry is looked at.
  if (docs->empty() || !(*docs)[0].is_object()) {
    vemzo_errmsg_sprintf("%s: %s/%s: no data found", what, provider, dataset);
    return E_DATA;
  }
  const json &d = (*docs)[0];
  auto order = d.find("dimensions_codes_order");
  auto labels = d.find("dimensions_labels");
  auto values = d.find("dimensions_values_labels");
  std::vector<std::string> dims;
  // The service's own order is preferred. Without it the names come from the value labels, whose
  // keys nlohmann::json iterates in sorted order.
  if (order != d.end() && order->is_array()) {
    for (const json &c : *order)
      if (c.is_string())
        dims.push_back(c.get<std::string>());
  } else if (values != d.end() && values->is_object()) {
    for (auto it = values->begin(); it != values->end(); ++it)
      dims.push_back(it.key());
  }
  if (dims.empty()) {
    vemzo_errmsg_sprintf("%s: %s/%s has no dimensions listed", what, provider, dataset);
    return E_DATA;
  }
  std::string name;
  if (text_of(d, "name", name))
    pprintf(prn, "%s\n\n", name.c_str());
  for (const std::string &dim : dims) {
    std::string label;
    // The end test must come before *labels is read. A dimension without a label is printed with
    // its code in both places.
    if (labels == d.end() || !text_of(*labels, dim.c_str(), label))
      label = dim;
    pprintf(prn, "%s: %s\n", dim.c_str(), label.c_str());
    // Without verbose, or when the answer has no value labels, only the line naming the dimension
    // is printed.
    if (!verbose || values == d.end() || !values->is_object())
      continue;
    auto v = values->find(dim);
    if (v == values->end())
      continue;
    // each dimension's values come as an object {code: label} or as
    // [code, label] pairs
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it)
        pprintf(prn, "  %s: %s\n", it.key().c_str(),
                it->is_string() ? it->get<std::string>().c_str() : "");
    } else if (v->is_array()) {
      // Entries that are not a pair of two texts are passed over without an error.
      for (const json &pair : *v)
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          pprintf(prn, "  %s: %s\n", pair[0].get<std::string>().c_str(),
                  pair[1].get<std::string>().c_str());
    }
  }
  return 0;
}

// ---- One series ---------------------------------------------------------------

Bundle *dbnomics_get_series(const char *path, int *err) {
  const char *what = "dbnomics_get_series";
  std::string parts[3];
  *err = 0;
  // A malformed path is the one failure given as null with *err set. Whatever goes wrong after
  // this comes back as a failure bundle while *err stays 0.
  if (!split_series_path(path, parts)) {
    vemzo_errmsg_sprintf("%s: '%s' is not a series path (provider/dataset/series)", what,
                         path ? path : "");
    *err = E_INVARG;
    return nullptr;
  }
  Reply r;
  bool missing = false;
  std::string rel =
      path_of({"series", parts[0].c_str(), parts[1].c_str(), parts[2].c_str()}) + "?observations=1";
  const json *docs = nullptr;
  int e = get_json(what, rel, r, &missing);
  // For a 404 r.j is null, so docs_of would complain about the shape; the case is handled below as
  // a series that was not found.
  if (!e && !missing)
    e = docs_of(what, r, "series", &docs, nullptr);
  if (e) {
    // The message is copied before the error state is cleared, since from here on the failure
    // travels in the bundle.
    std::string m = vemzo_errmsg_get();
    vemzo_error_clear();
    return failure_bundle(e, m);
  }
  // missing has to be tested first because docs is still null after a 404. The code 1 with an
  // empty message makes dbnomics_series_failure_text supply "no data found".
  if (missing || docs->empty())
    return failure_bundle(1, "");
  auto b = new_bundle();
  if ((e = read_series_doc(what, r, (*docs)[0], *b))) {
    std::string m = vemzo_errmsg_get();
    vemzo_error_clear();
    return failure_bundle(e, m);
  }
  return vemzo_bundle_copy(b.get());
}

char *dbnomics_series_failure_text(const Bundle *b, const char *path) {
  int e = 0;
  // e is nonzero when "error" cannot be read, so a bundle without a usable "error" counts as
  // failed, as does a null bundle. Null is returned only for a good series.
  int code = b ? vemzo_bundle_get_int(b, "error", &e) : 1;
  if (code == 0 && e == 0)
    return nullptr;
  const char *msg = b ? vemzo_bundle_get_string(b, "errmsg") : nullptr;
  // The text is newly allocated in both cases, and the caller releases it with g_free.
  if (msg != nullptr && !blank(msg))
    return g_strdup(msg);
  return g_strdup_printf("%s: no data found", path ? path : "");
}

int dbnomics_print_series(const Bundle *b, PrintBuffer *prn) {
  SeriesView s;
  if (!view_series(b, s)) {
    vemzo_errmsg_sprintf("dbnomics_bundle_print: the bundle is not a DB.NOMICS series");
    return E_DATA;
  }
  pprintf(prn, "%s\n", s.path.c_str());
  if (!s.name.empty())
    pprintf(prn, "%s\n", s.name.c_str());
  pprintf(prn, "frequency: %s, %zu observations\n\n", s.freq.c_str(), s.periods.size());
  // The period column is at least 6 wide and grows to the longest label, so the values line up.
  // NaN is printed as NA in the same 14 places as a number.
  size_t w = 6;
  for (const std::string &p : s.periods)
    w = std::max(w, p.size());
  for (size_t t = 0; t < s.periods.size(); t++) {
    double x = s.value->val[t];
    if (std::isnan(x))
      pprintf(prn, "%*s  %14s\n", (int)w, s.periods[t].c_str(), "NA");
    else
      pprintf(prn, "%*s  %14.8g\n", (int)w, s.periods[t].c_str(), x);
  }
  return 0;
}

// ---- Into the dataset ---------------------------------------------------------

int dbnomics_fetch_to_dataset(Dataset *dset, const char *codes, const char *names, int **list,
                              PrintBuffer *prn) {
  const char *what = "dbnomics_fetch";
  // Cleared before anything can fail, so an error return does not leave the caller with an
  // undefined pointer.
  if (list != nullptr)
    *list = nullptr;
  if (dset == nullptr)
    return E_NODATA;
  std::vector<std::string> paths = words_of(codes), wanted = words_of(names);
  if (paths.empty()) {
    vemzo_errmsg_sprintf("%s: no series path was given", what);
    return E_ARGS;
  }
  // Names are given for all the series or for none, since they are matched to the paths by
  // position.
  if (!wanted.empty() && wanted.size() != paths.size()) {
    vemzo_errmsg_sprintf("%s: %zu names were given for %zu series", what, wanted.size(),
                         paths.size());
    return E_ARGS;
  }
  // These are sized once and not grown afterwards, because info keeps pointers into labels and
  // ptrs will point into vals.
  std::vector<DbSeriesInfo> info(paths.size());
  std::vector<std::vector<double>> vals(paths.size());
  std::vector<std::string> labels(paths.size());
  // Each series is fetched and laid out before the dataset is touched, so a failure at the third
  // of three paths leaves it unchanged.
  for (size_t i = 0; i < paths.size(); i++) {
    int err = 0;
    std::unique_ptr<Bundle, void (*)(Bundle *)> b(dbnomics_get_series(paths[i].c_str(), &err),
                                                  vemzo_bundle_destroy);
    if (!b)
      return err;
    if (char *msg = dbnomics_series_failure_text(b.get(), paths[i].c_str())) {
      int code = vemzo_bundle_get_int(b.get(), "error", nullptr);
      vemzo_errmsg_set(msg);
      g_free(msg);
      // Code 1 only means that no data was found and becomes E_DATA; a higher one is an error code
      // from the request or the parsing and is passed on.
      return code > 1 ? code : E_DATA;
    }
    SeriesView s;
    view_series(b.get(), s);
    // Without a given name the part after the last slash is used: "P/D/A/B" yields "B". Names the
    // user supplied are not adapted, so they must pass the check below as they are.
    std::string name =
        wanted.empty() ? series_name_for(s.path.substr(s.path.rfind('/') + 1)) : wanted[i];
    if (!vemzo_is_valid_varname(name.c_str())) {
      vemzo_errmsg_sprintf("%s: '%s' is not a valid series name", what, name.c_str());
      return E_BADNAME;
    }
    if ((err = layout_series(s, name, info[i], vals[i])))
      return err;
    labels[i] = s.name;
    // descrip points into labels[i] without copying, so labels has to live until the import is
    // done.
    info[i].descrip = labels[i].empty() ? nullptr : labels[i].data();
  }
  std::vector<const double *> ptrs;
  for (const auto &v : vals)
    ptrs.push_back(v.data());
  int err = db_import_series_values(dset, info.data(), ptrs.data(), (int)info.size(), prn);
  if (err)
    return err;
  // The list starts with its length: two series at indices 5 and 6 give 2, 5, 6. The indices are
  // looked up by name, and only after the import has placed the series.
  std::vector<int> out{(int)info.size()};
  for (const DbSeriesInfo &si : info)
    out.push_back(current_series_index(dset, si.varname));
  // The array comes from g_malloc and passes to the caller, to be released with g_free.
  if (list != nullptr) {
    *list = static_cast<int *>(g_malloc(out.size() * sizeof(int)));
    std::copy(out.begin(), out.end(), *list);
  }
  return 0;
}
