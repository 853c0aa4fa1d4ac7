// Systems of equations: the record's detail, the lines of a "system" block,
// the method words, restrictions on the stacked coefficients and what the
// programs read back; the estimators are in system_estimate.cpp.
#include "libvemzo/models/system_internal.h"
#include "libvemzo/models/modeltest_internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/objstack.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

namespace {

// Indexed by the SYS_METHOD_ constants, as is method_names below, so both tables must follow the
// order of that enumeration. system_method_from_string returns the position found here as the
// method number.
const char *const method_words[SYS_METHOD_MAX] = {"sur", "3sls", "fiml", "liml",
                                                  "ols", "tsls", "wls"};
const char *const method_names[SYS_METHOD_MAX] = {"Seemingly Unrelated Regressions",
                                                  "Three-Stage Least Squares",
                                                  "Full Information Maximum Likelihood",
                                                  "Limited Information Maximum Likelihood",
                                                  "Ordinary Least Squares",
                                                  "Two-Stage Least Squares",
                                                  "Weighted Least Squares"};

// Creates the detail on first use, so functions that change a system need no set-up step. Those
// taking a const system cannot do this and test sys->detail for null instead. The block's lines
// gather equations, identities and lists in this record; finalize passes it to the estimator, and
// the getters read results from it while its estimated flag is set.
SystemDetail &detail_of(EquationSystem *sys) {
  if (sys->detail == nullptr) {
    sys->detail = new SystemDetail;
  }
  return *sys->detail;
}

using sysint::fail;
using sysint::name_of;

// Holds a reference of its own, taken and given up in set_last_system, so the system survives its
// other owners. Assigning it anywhere else would upset the count.
EquationSystem *last_system = nullptr;

} // namespace

const char *system_method_short_string(int method) {
  return method >= 0 && method < SYS_METHOD_MAX ? method_words[method] : nullptr;
}

// An unknown method gives an empty string here, while the short form gives null.
const char *system_method_full_string(int method) {
  return method >= 0 && method < SYS_METHOD_MAX ? method_names[method] : "";
}

// Ignores case and accepts "2sls" as a second spelling of "tsls". Returns -1 for null or an
// unknown word, the same value finalize reads as "no method chosen".
int system_method_from_string(const char *s) {
  if (s == nullptr) {
    return -1;
  }
  if (g_ascii_strcasecmp(s, "2sls") == 0) {
    return SYS_METHOD_TSLS;
  }
  for (int i = 0; i < SYS_METHOD_MAX; i++) {
    if (g_ascii_strcasecmp(s, method_words[i]) == 0) {
      return i;
    }
  }
  return -1;
}

void system_detail_free(SystemDetail *d) {
  delete d;
}

int sysint::set_method_word(EquationSystem *sys, const std::string &word) {
  int m = system_method_from_string(word.c_str());
  if (m < 0) {
    return fail(E_INVARG, "system: unknown estimation method '" + word +
                              "' (sur, 3sls, fiml, liml, ols, tsls or wls)");
  }
  detail_of(sys).method = m;
  return 0;
}

// Parses a line of key=value pairs such as: method=sur name="my system". The pairs may come in
// either order, and a name on the line replaces the name argument. Parsing stops at the first
// error, which frees the half-built system and returns null, so a caller has nothing to clean up.
// err must not be null.
EquationSystem *equation_system_start(const char *line, const char *name, OptionFlags opt,
                                      int *err) {
  *err = 0;
  EquationSystem *sys = vemzo_system_new();
  SystemDetail &d = detail_of(sys);
  d.start_opt = opt;
  if (name != nullptr && *name != '\0') {
    sys->name = g_strdup(name);
  }
  std::string s = line != nullptr ? vemzo_trimmed(line) : "";
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
      i++;
    }
    if (i >= s.size()) {
      break;
    }
    // The key is everything up to the next '=', trimmed, so "method =sur" is accepted. A stray
    // word lands inside the key: "foo method=sur" gives the key "foo method", which is refused,
    // and the message then quotes only "foo".
    size_t eq = s.find('=', i);
    std::string key = eq == std::string::npos ? s.substr(i) : vemzo_trimmed(s.substr(i, eq - i));
    if (eq == std::string::npos || (key != "method" && key != "name")) {
      std::string w = s.substr(i, s.find_first_of(" \t", i) - i);
      *err = fail(E_PARSE, "system: '" + w + "' is not understood (method=... or name=...)");
      break;
    }
    size_t v = eq + 1;
    std::string value;
    // Quotes let a value contain blanks. An unquoted value ends at the next blank or tab and must
    // follow '=' directly; in "method= sur" it is empty and is refused.
    if (v < s.size() && s[v] == '"') {
      size_t close = s.find('"', v + 1);
      if (close == std::string::npos) {
        *err = fail(E_PARSE, "system: unmatched quote in '" + s + "'");
        break;
      }
      value = s.substr(v + 1, close - v - 1);
      i = close + 1;
    } else {
      size_t end = s.find_first_of(" \t", v);
      value = s.substr(v, end == std::string::npos ? std::string::npos : end - v);
      i = end == std::string::npos ? s.size() : end;
    }
    if (value.empty()) {
      *err = fail(E_PARSE, "system: " + key + "= needs a value");
      break;
    }
    if (key == "method") {
      *err = sysint::set_method_word(sys, value);
      if (*err) {
        break;
      }
    } else {
      if (value.size() > 31) {
        *err = fail(E_INVARG, "system: the name '" + value + "' is longer than 31 characters");
        break;
      }
      g_free(sys->name);
      sys->name = g_strdup(value.c_str());
    }
  }
  if (*err) {
    vemzo_system_free(sys);
    return nullptr;
  }
  return sys;
}

// Takes a counted list: list[0] elements, the dependent variable first, then regressors, then
// optionally VEMZO_LISTSEP and the equation's own instruments. The equation is built in a local
// record and stored only after all checks have passed, so a refused list leaves the system as it
// was. Success marks earlier estimates as out of date.
int equation_system_append(EquationSystem *sys, const int *list) {
  if (sys == nullptr || list == nullptr || list[0] < 1) {
    return fail(E_ARGS, "equation: a dependent variable is needed");
  }
  SystemDetail &d = detail_of(sys);
  SysEquation e;
  bool instr = false;
  for (int i = 1; i <= list[0]; i++) {
    // The separator must be recognised before the test for negative numbers, and it sets own_instr
    // even when no instrument follows it.
    if (list[i] == VEMZO_LISTSEP) {
      if (instr) {
        return fail(E_PARSE, "equation: at most one ';' (regressors ; instruments)");
      }
      instr = true;
      e.own_instr = true;
      continue;
    }
    if (list[i] < 0) {
      return fail(E_DATA, "equation: invalid series in the list");
    }
    if (i == 1) {
      e.dep = list[i];
    } else if (instr) {
      e.instr.push_back(list[i]);
    } else {
      if (std::find(e.x.begin(), e.x.end(), list[i]) != e.x.end()) {
        return fail(E_DATA, "equation: a regressor appears twice");
      }
      e.x.push_back(list[i]);
    }
  }
  // Series 0 cannot be a dependent variable. A list that begins with the separator is refused here
  // too, since dep is then never assigned from it.
  if (e.dep <= 0) {
    return fail(E_DATA, "equation: the dependent variable must be a series");
  }
  if (e.x.empty()) {
    return fail(E_ARGS, "equation: no regressors after the dependent variable");
  }
  if (std::find(e.x.begin(), e.x.end(), e.dep) != e.x.end()) {
    return fail(E_DATA, "equation: the dependent variable is also a regressor");
  }
  // A dependent variable identifies its equation, so a second equation for the same series is
  // refused.
  for (const SysEquation &o : d.eqs) {
    if (o.dep == e.dep) {
      return fail(E_DATA, "equation: a dependent variable has two equations");
    }
  }
  d.eqs.push_back(e);
  d.estimated = false;
  return 0;
}

// Adds one equation for each series in the list name1, all with the regressors of the list name2.
// It stops at the first equation that is refused; those added before it stay in the system.
int equation_system_append_multi(EquationSystem *sys, const char *name1, const char *name2,
                                 const Dataset *dset) {
  if (sys == nullptr || name1 == nullptr) {
    return E_INVARG;
  }
  if (name2 == nullptr || *name2 == '\0') {
    return fail(E_NOTIMP,
                "equations: one name (an array of lists) is not available; give a list of "
                "dependent variables and a list of regressors");
  }
  const int *ys = get_list_by_name(name1);
  const int *xs = get_list_by_name(name2);
  if (ys == nullptr || xs == nullptr) {
    return fail(E_UNKVAR,
                std::string("equations: '") + (ys == nullptr ? name1 : name2) + "' is not a list");
  }
  (void)dset;
  for (int i = 1; i <= ys[0]; i++) {
    // Builds the counted list that equation_system_append expects: for dependent variable 5 and
    // regressors {2, 0, 3} it is {3, 5, 0, 3}, the count covering the dependent variable as well.
    std::vector<int> l{xs[0] + 1, ys[i]};
    l.insert(l.end(), xs + 1, xs + 1 + xs[0]);
    if (int err = equation_system_append(sys, l.data()); err) {
      return err;
    }
  }
  return 0;
}

namespace {

// "y = x1 + 2*x2 - x3": the left-hand side and the signed terms.
int parse_identity(EquationSystem *sys, const std::string &text, const Dataset *dset) {
  // Exactly one '=' is allowed; text without one, or with a second one, is refused before any name
  // is looked up.
  size_t eq = text.find('=');
  if (eq == std::string::npos || text.find('=', eq + 1) != std::string::npos) {
    return fail(E_PARSE, "identity: the form is \"y = x1 + x2 - x3\": '" + text + "'");
  }
  SysIdentity id;
  std::string lhs = vemzo_trimmed(text.substr(0, eq));
  id.lhs = current_series_index(dset, lhs.c_str());
  // Index 0 is refused along with unknown names, here and for the terms, so an identity consists
  // of proper series only.
  if (id.lhs <= 0 || id.lhs >= dset->series_count) {
    return fail(E_UNKVAR, "identity: '" + lhs + "' is not a series");
  }
  std::string r = text.substr(eq + 1);
  size_t i = 0;
  auto skip = [&] {
    while (i < r.size() && std::isspace(static_cast<unsigned char>(r[i]))) {
      i++;
    }
  };
  skip();
  while (i < r.size()) {
    double sign = 1;
    // The first term may go without a sign, later ones may not. A sign at the very end is consumed
    // here and then fails below, because no name follows it.
    if (r[i] == '+' || r[i] == '-') {
      sign = r[i] == '-' ? -1 : 1;
      i++;
      skip();
    } else if (!id.terms.empty()) {
      return fail(E_PARSE, "identity: expected + or - in '" + vemzo_trimmed(r) + "'");
    }
    double mult = 1;
    // Reads an optional multiplier, which must be followed by '*'. For "- 2*x2" sign is -1 and
    // mult is 2, so the stored term is (-2, x2). A lone '.' is not a number: strtod consumes
    // nothing and the missing '*' is reported.
    if (i < r.size() && (std::isdigit(static_cast<unsigned char>(r[i])) || r[i] == '.')) {
      char *end = nullptr;
      const char *p = r.c_str() + i;
      mult = std::strtod(p, &end);
      i += static_cast<size_t>(end - p);
      skip();
      if (i >= r.size() || r[i] != '*') {
        return fail(E_PARSE, "identity: a number multiplies a series with '*': '" + text + "'");
      }
      i++;
      skip();
    }
    size_t j = i;
    while (j < r.size() && (std::isalnum(static_cast<unsigned char>(r[j])) || r[j] == '_')) {
      j++;
    }
    std::string nm = r.substr(i, j - i);
    int v = nm.empty() ? -1 : current_series_index(dset, nm.c_str());
    if (v <= 0 || v >= dset->series_count) {
      return fail(E_UNKVAR, "identity: '" + (nm.empty() ? r.substr(i) : nm) + "' is not a series");
    }
    // The series being defined may not appear among its own terms.
    if (v == id.lhs) {
      return fail(E_DATA, "identity: '" + lhs + "' is on both sides");
    }
    id.terms.emplace_back(sign * mult, v);
    i = j;
    skip();
  }
  if (id.terms.empty()) {
    return fail(E_PARSE, "identity: no terms after '='");
  }
  SystemDetail &d = detail_of(sys);
  // Each series can be defined by one identity at most. The check runs before the push, so a
  // refused line adds nothing to the system.
  for (const SysIdentity &o : d.ids) {
    if (o.lhs == id.lhs) {
      return fail(E_DATA, "identity: '" + lhs + "' has two identities");
    }
  }
  d.ids.push_back(id);
  d.estimated = false;
  return 0;
}

// Fills into with the series named in rest, keeping the first occurrence of each and dropping
// repeats. The old content goes once the list has been generated, so a later error leaves into
// changed; a failure to generate the list leaves it alone. Empty lists and ';' are errors.
int parse_named_list(const std::string &word, const std::string &rest, Dataset *dset,
                     std::vector<int> &into) {
  int err = 0;
  int *l = generate_list(rest.c_str(), dset, &err);
  if (l == nullptr) {
    return err ? err : fail(E_PARSE, word + ": a list of series is needed");
  }
  into.clear();
  for (int i = 1; i <= l[0]; i++) {
    if (l[i] < 0) {
      // The message needs only word, so the generated list is released first; every path after its
      // creation has to free it.
      vemzo_list_free(l);
      return fail(E_PARSE, word + ": ';' is not understood here");
    }
    if (std::find(into.begin(), into.end(), l[i]) == into.end()) {
      into.push_back(l[i]);
    }
  }
  vemzo_list_free(l);
  if (into.empty()) {
    return fail(E_ARGS, word + ": a list of series is needed");
  }
  return 0;
}

} // namespace

// Takes one line of the block, splits off its first word and hands the rest to the matching
// parser. Lines that alter the system clear its estimated flag on the way, either here or in the
// function called.
int system_parse_line(EquationSystem *sys, const char *line, Dataset *dset) {
  if (sys == nullptr || line == nullptr) {
    return E_INVARG;
  }
  if (dset == nullptr || dset->series_count <= 0) {
    return fail(E_NODATA, "No dataset is in place");
  }
  std::string s = vemzo_trimmed(line);
  std::string word = s.substr(0, s.find_first_of(" \t"));
  std::string rest = word.size() < s.size() ? vemzo_trimmed(s.substr(word.size())) : "";
  SystemDetail &d = detail_of(sys);
  if (word == "equation") {
    // the regressors, then the equation's own instruments after ';'
    const size_t semi = rest.find(';');
    std::vector<int> all;
    // The parts on either side of ';' are generated as separate lists and joined with
    // VEMZO_LISTSEP. Regressor part 1 0 2 and instrument part 0 4 end up as {6, 1, 0, 2,
    // VEMZO_LISTSEP, 0, 4} once the count is put in front.
    for (int part = 0; part < (semi == std::string::npos ? 1 : 2); part++) {
      std::string text = part == 0 ? rest.substr(0, semi) : rest.substr(semi + 1);
      if (text.find(';') != std::string::npos) {
        return fail(E_PARSE, "equation: at most one ';' (regressors ; instruments)");
      }
      int err = 0;
      int *l = generate_list(text.c_str(), dset, &err);
      if (l == nullptr) {
        return err ? err : fail(E_PARSE, "equation: a list is needed");
      }
      if (part == 1) {
        all.push_back(VEMZO_LISTSEP);
      }
      all.insert(all.end(), l + 1, l + 1 + l[0]);
      vemzo_list_free(l);
    }
    all.insert(all.begin(), static_cast<int>(all.size()));
    return equation_system_append(sys, all.data());
  }
  if (word == "equations") {
    gchar **w = g_strsplit_set(rest.c_str(), " \t", -1);
    std::vector<std::string> names;
    // Splitting at each blank or tab yields empty strings where several stand together; these are
    // skipped so that only real names are counted.
    for (gchar **p = w; *p != nullptr; p++) {
      if (**p != '\0') {
        names.emplace_back(*p);
      }
    }
    g_strfreev(w);
    if (names.empty() || names.size() > 2) {
      return fail(E_PARSE, "equations: one or two names are needed");
    }
    return equation_system_append_multi(sys, names[0].c_str(),
                                        names.size() > 1 ? names[1].c_str() : nullptr, dset);
  }
  if (word == "identity") {
    return parse_identity(sys, rest, dset);
  }
  if (word == "endog") {
    d.estimated = false;
    return parse_named_list(word, rest, dset, d.endog);
  }
  if (word == "instr") {
    d.estimated = false;
    int err = parse_named_list(word, rest, dset, d.instr);
    // Records that the block has a valid instrument list of its own. A failed line turns it off,
    // even if an earlier instr line had succeeded.
    d.have_instr = err == 0;
    return err;
  }
  // Recognised only to give a more helpful message than the general one below.
  if (word == "method" || word.compare(0, 7, "method=") == 0) {
    return fail(E_PARSE, "system: the method goes on the \"system\" line or on \"estimate\"");
  }
  return fail(E_PARSE, "system: '" + word +
                           "' is not a line of a system (equation, equations, identity, endog, "
                           "instr)");
}

// Setting the method already in force keeps the estimates; a different one makes them out of date.
int equation_system_set_method(EquationSystem *sys, int method) {
  if (sys == nullptr || method < 0 || method >= SYS_METHOD_MAX) {
    return E_INVARG;
  }
  SystemDetail &d = detail_of(sys);
  if (d.method != method) {
    d.estimated = false;
  }
  d.method = method;
  return 0;
}

int equation_system_get_method(const EquationSystem *sys) {
  return sys != nullptr && sys->detail != nullptr ? sys->detail->method : -1;
}

// Before estimation these are the options of the "system" line, afterwards the ones stored with
// the estimates.
OptionFlags equation_system_get_options(const EquationSystem *sys) {
  if (sys == nullptr || sys->detail == nullptr) {
    return 0;
  }
  return sys->detail->estimated ? sys->detail->opt : sys->detail->start_opt;
}

// The flag is cleared by changes to equations, identities, lists, method or restrictions. The
// getters below depend on it, so code that alters the detail in a way that affects the results
// must clear it as well.
int equation_system_is_estimated(const EquationSystem *sys) {
  return sys != nullptr && sys->detail != nullptr && sys->detail->estimated;
}

// Counts regressors over all equations. This is the length of the stacked coefficient vector and
// so the number of columns in a restriction matrix.
int equation_system_n_coeffs(const EquationSystem *sys) {
  if (sys == nullptr || sys->detail == nullptr) {
    return 0;
  }
  int k = 0;
  for (const SysEquation &e : sys->detail->eqs) {
    k += static_cast<int>(e.x.size());
  }
  return k;
}

// Ends the block. Without a method the system is kept unestimated and 0 is returned; with one it
// is estimated at once, using the options given here together with those of the "system" line.
int equation_system_finalize(EquationSystem *sys, Dataset *dset, OptionFlags opt,
                             PrintBuffer *prn) {
  if (sys == nullptr) {
    return E_INVARG;
  }
  SystemDetail &d = detail_of(sys);
  if (d.eqs.empty()) {
    return fail(E_DATA, "system: no equation was given");
  }
  if (d.method < 0) {
    return 0; // estimated later by "estimate"
  }
  return equation_system_estimate(sys, dset, opt | d.start_opt, prn);
}

// Replaces the restrictions R b = q with the rows given; zero rows remove them. R is read row by
// row, so with K = 5 the element (1, 2) is R[7]. K must equal the current number of stacked
// coefficients, which means the equations have to be in place first.
int equation_system_set_restrictions(EquationSystem *sys, const double *R, const double *q,
                                     int rows, int K) {
  if (sys == nullptr || rows < 0 || (rows > 0 && (R == nullptr || q == nullptr))) {
    return E_INVARG;
  }
  SystemDetail &d = detail_of(sys);
  if (rows > 0 && K != equation_system_n_coeffs(sys)) {
    return fail(E_NONCONF, "restrict: the restrictions do not fit the system's coefficients");
  }
  d.R.resize(rows, K);
  d.q.resize(rows);
  for (int i = 0; i < rows; i++) {
    d.q[i] = q[i];
    for (int j = 0; j < K; j++) {
      d.R(i, j) = R[static_cast<size_t>(i) * K + j];
    }
  }
  d.estimated = false;
  return 0;
}

// Turns one restriction line into a row of K coefficients and its right-hand side q.
// mtest::parse_linear_restriction handles the arithmetic, and the resolve function below tells it
// which column a reference such as b[2,1] stands for. row must have room for K values and is
// written only on success.
int system_restriction_parse(const EquationSystem *sys, const char *line, const Dataset *dset,
                             double *row, double *q) {
  if (sys == nullptr || sys->detail == nullptr || line == nullptr) {
    return E_INVARG;
  }
  const SystemDetail &d = *sys->detail;
  const int K = equation_system_n_coeffs(sys);
  // b[i,j]: coefficient j (from 1, or a regressor's name) of equation i
  auto resolve = [&](const std::string &ref, int *err) {
    // The reference may arrive with or without its square brackets; both forms are reduced to the
    // text between them.
    const std::string inner = ref.size() >= 2 && ref.front() == '[' && ref.back() == ']'
                                  ? ref.substr(1, ref.size() - 2)
                                  : ref;
    const size_t comma = inner.find(',');
    if (comma == std::string::npos) {
      *err = fail(E_PARSE,
                  "restrict: a coefficient of a system is b[equation,coefficient]: 'b" + ref + "'");
      return -1;
    }
    std::string es = vemzo_trimmed(inner.substr(0, comma)),
                cs = vemzo_trimmed(inner.substr(comma + 1));
    const int neq = static_cast<int>(d.eqs.size());
    const bool digits = !es.empty() && std::all_of(es.begin(), es.end(), ::isdigit);
    // Equations are numbered from 1 in the text. Anything but digits becomes -1 and is reported as
    // out of range, so an equation cannot be referred to by name.
    const int ei = digits ? std::atoi(es.c_str()) - 1 : -1;
    if (ei < 0 || ei >= neq) {
      *err = fail(E_INVARG, "restrict: equation '" + es + "' is out of range (the system has " +
                                std::to_string(neq) + ")");
      return -1;
    }
    const SysEquation &e = d.eqs[ei];
    int ci = -1;
    // Digits are taken as a position from 1, other text as a regressor's name. A name matches one
    // position at most, because an equation cannot list a regressor twice.
    if (!cs.empty() && std::all_of(cs.begin(), cs.end(), ::isdigit)) {
      ci = std::atoi(cs.c_str()) - 1;
      if (ci < 0 || ci >= static_cast<int>(e.x.size())) {
        *err = fail(E_INVARG, "restrict: coefficient " + cs + " is out of range (equation " + es +
                                  " has " + std::to_string(e.x.size()) + ")");
        return -1;
      }
    } else {
      for (size_t k = 0; k < e.x.size(); k++) {
        if (cs == name_of(dset, e.x[k])) {
          ci = static_cast<int>(k);
        }
      }
      if (ci < 0) {
        *err = fail(E_UNKVAR, "restrict: '" + cs + "' is not a regressor of equation " + es);
        return -1;
      }
    }
    // Moves from the position inside the equation to the one in the stacked vector by adding the
    // sizes of the equations before it. If equation 1 has three regressors, b[2,1] becomes column
    // 0 + 3 = 3, counted from 0.
    for (int k = 0; k < ei; k++) {
      ci += static_cast<int>(d.eqs[k].x.size());
    }
    return ci;
  };
  std::vector<double> r;
  int err = mtest::parse_linear_restriction(line, K, resolve, r, q);
  if (!err) {
    std::copy(r.begin(), r.end(), row);
  }
  return err;
}

// ---- Results -----------------------------------------------------------

namespace {

// Copies into the library's column-major layout, the inverse of to_eigen in the residual tests.
// Returns null when the allocation fails.
Matrix *from_eigen(const Eigen::MatrixXd &m) {
  Matrix *r = vemzo_matrix_alloc(static_cast<int>(m.rows()), static_cast<int>(m.cols()));
  if (r != nullptr) {
    for (Eigen::Index j = 0; j < m.cols(); j++) {
      for (Eigen::Index i = 0; i < m.rows(); i++) {
        r->val[j * m.rows() + i] = m(i, j);
      }
    }
  }
  return r;
}

} // namespace

// Returns a new copy that the caller frees, so later changes to the system do not affect it. On
// failure the result is null and err holds the reason: E_BADSTAT without current estimates,
// E_INVARG for an unknown selector, E_ALLOC when memory runs out. err must not be null.
Matrix *equation_system_get_matrix(const EquationSystem *sys, int which, int *err) {
  *err = 0;
  if (!equation_system_is_estimated(sys)) {
    *err = fail(E_BADSTAT, "the system has not been estimated");
    return nullptr;
  }
  const SystemDetail &d = *sys->detail;
  Matrix *m = nullptr;
  switch (which) {
  case SYS_MATRIX_COEFF:
    m = from_eigen(d.b);
    break;
  case SYS_MATRIX_STDERR:
    m = from_eigen(d.se);
    break;
  case SYS_MATRIX_VCV:
    m = from_eigen(d.V);
    break;
  case SYS_MATRIX_UHAT:
    m = from_eigen(d.E);
    break;
  case SYS_MATRIX_YHAT:
    m = from_eigen(d.Yhat);
    break;
  case SYS_MATRIX_SIGMA:
    m = from_eigen(d.S);
    break;
  default:
    *err = fail(E_INVARG, "unknown matrix of a system");
    return nullptr;
  }
  if (m == nullptr) {
    *err = E_ALLOC;
  }
  return m;
}

// NaN when there are no current estimates.
double equation_system_get_loglik(const EquationSystem *sys) {
  return equation_system_is_estimated(sys) ? sys->detail->ll : NAN;
}

int equation_system_get_T(const EquationSystem *sys) {
  return equation_system_is_estimated(sys) ? sys->detail->T : 0;
}

// Packs the estimates into a new bundle owned by the caller. It is all or nothing: if one matrix
// cannot be had, the bundle is destroyed and null returned with err set.
Bundle *equation_system_bundle(const EquationSystem *sys, int *err) {
  *err = 0;
  if (!equation_system_is_estimated(sys)) {
    *err = fail(E_BADSTAT, "the system has not been estimated");
    return nullptr;
  }
  const SystemDetail &d = *sys->detail;
  Bundle *b = vemzo_bundle_new();
  vemzo_bundle_set_string(b, "method", system_method_short_string(d.method));
  vemzo_bundle_set_scalar(b, "neqns", static_cast<double>(d.eqs.size()));
  vemzo_bundle_set_scalar(b, "T", d.T);
  // The key "lnl" is present only when the log-likelihood is a finite number, so readers must
  // allow for its absence.
  if (std::isfinite(d.ll)) {
    vemzo_bundle_set_scalar(b, "lnl", d.ll);
  }
  const std::pair<const char *, int> items[] = {
      {"coeff", SYS_MATRIX_COEFF}, {"stderr", SYS_MATRIX_STDERR}, {"vcv", SYS_MATRIX_VCV},
      {"sigma", SYS_MATRIX_SIGMA}, {"uhat", SYS_MATRIX_UHAT},     {"yhat", SYS_MATRIX_YHAT}};
  for (const auto &[key, which] : items) {
    Matrix *m = equation_system_get_matrix(sys, which, err);
    if (m == nullptr) {
      vemzo_bundle_destroy(b);
      return nullptr;
    }
    vemzo_bundle_set_matrix(b, key, m);
    // The local matrix is freed straight after it is handed to the bundle, so it must not be used
    // beyond this point.
    vemzo_matrix_free(m);
  }
  return b;
}

// The new system is referenced before the old one is released, and setting the same system again
// does nothing, so the count stays balanced. Null just drops the current one.
void set_last_system(EquationSystem *sys) {
  if (sys == last_system) {
    return;
  }
  if (sys != nullptr) {
    vemzo_object_ref(sys, VEMZO_OBJ_SYSTEM);
  }
  if (last_system != nullptr) {
    vemzo_object_unref(last_system, VEMZO_OBJ_SYSTEM);
  }
  last_system = sys;
}

// Lends the pointer without adding a reference; a caller that keeps it beyond the next
// set_last_system must take one itself.
EquationSystem *get_last_system(void) {
  return last_system;
}

// Only a system with a non-empty name can be saved, since get_system_by_name finds it by that
// name.
int remember_system(EquationSystem *sys) {
  if (sys == nullptr || sys->name == nullptr || *sys->name == '\0') {
    return E_INVARG;
  }
  return vemzo_stack_object(sys, VEMZO_OBJ_SYSTEM);
}

EquationSystem *get_system_by_name(const char *name) {
  return get_equation_system_by_name(name);
}

void saved_systems_clear(void) {
  // The count is read once and object 0 is removed that many times; an advancing index would skip
  // entries as the remaining ones move down.
  for (int n = vemzo_stack_n_objects(VEMZO_OBJ_SYSTEM); n > 0; n--) {
    vemzo_object_remove_from_stack(vemzo_stack_get_object(VEMZO_OBJ_SYSTEM, 0, nullptr, nullptr),
                                   VEMZO_OBJ_SYSTEM);
  }
  set_last_system(nullptr);
}

// Writes the system back as lines that system_parse_line understands, in the order equations,
// identities, endog, instr. Method, name and restrictions are not part of the text. Returns null
// for a system without equations or when there is no dataset to take names from; otherwise a
// string the caller releases with g_free.
char *equation_system_spec_text(const EquationSystem *sys, const Dataset *dset) {
  if (sys == nullptr || sys->detail == nullptr || sys->detail->eqs.empty() || dset == nullptr) {
    return nullptr;
  }
  const SystemDetail &d = *sys->detail;
  std::string text;
  auto names = [&](const std::vector<int> &list) {
    for (int v : list) {
      text += ' ';
      text += name_of(dset, v);
    }
  };
  for (const SysEquation &e : d.eqs) {
    text += "equation ";
    text += name_of(dset, e.dep);
    names(e.x);
    // The ';' is written even when the equation's instrument list is empty, so that the presence
    // of a separator is not lost.
    if (e.own_instr) {
      text += " ;";
      names(e.instr);
    }
    text += '\n';
  }
  for (const SysIdentity &id : d.ids) {
    text += "identity ";
    text += name_of(dset, id.lhs);
    text += " =";
    bool first = true;
    for (const auto &[coef, v] : id.terms) {
      double c = coef;
      // The sign is written on its own and the multiplier as a positive number, left out when it
      // is 1. The terms (1, x1) and (-2, x3) come out as "= x1 - 2*x3", a form parse_identity
      // accepts.
      if (c < 0) {
        text += " -";
        c = -c;
      } else if (!first) {
        text += " +";
      }
      text += ' ';
      if (c != 1) {
        char num[G_ASCII_DTOSTR_BUF_SIZE];
        // Writes a '.' as decimal point whatever the locale, where printf would follow the
        // locale's own.
        text += g_ascii_dtostr(num, sizeof num, c);
        text += "*";
      }
      text += name_of(dset, v);
      first = false;
    }
    text += '\n';
  }
  if (!d.endog.empty()) {
    text += "endog";
    names(d.endog);
    text += '\n';
  }
  if (d.have_instr) {
    text += "instr";
    names(d.instr);
    text += '\n';
  }
  return g_strdup(text.c_str());
}
