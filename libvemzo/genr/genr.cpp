// The generator's statements: a formula compiled to a program (declaration,
// assignment, expression or special word) and run on a dataset, and the
// public entry points that evaluate formulas.
#include "libvemzo/dataset/dataset_internal.h"
#include "libvemzo/genr/blockeval.h"
#include "libvemzo/genr/genr_parse.h"

#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/hooks.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/statistics.h>

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace genr;

namespace {

// A signed integer at token j: "1", "-1" or "+1". Its token count, 0 if none.
size_t signed_int_at(const Parser &P, size_t j, int &k) {
  int sign = 1;
  size_t n = 0;
  if (P.is_op("-", j) || P.is_op("+", j)) {
    sign = P.is_op("-", j) ? -1 : 1;
    n = 1;
  }
  const Tok &t = P.peek(j + n);
  if (t.t != T_NUM || t.num != std::floor(t.num) || std::fabs(t.num) > 10000)
    return 0;
  k = sign * (int)t.num;
  return n + 1;
}

// A lag term of a list literal at token j: a name that is no function,
// "(", then one offset, a range "a to b" or offsets separated by commas,
// and ")". Returns its token count and the offsets (-1 for x(-1)), or 0.
size_t list_lag_term(const Parser &P, size_t j, std::vector<int> &offs) {
  offs.clear();
  if (P.peek(j).t != T_NAME || !P.is_op("(", j + 1) || find_builtin(P.peek(j).s))
    return 0;
  size_t i = j + 2;
  int a = 0;
  size_t n = signed_int_at(P, i, a);
  if (n == 0)
    return 0;
  i += n;
  if (P.peek(i).t == T_NAME && P.peek(i).s == "to") {
    int z = 0;
    n = signed_int_at(P, i + 1, z);
    if (n == 0 || z == a)
      return 0;
    i += 1 + n;
    for (int k = a;; k += a < z ? 1 : -1) {
      offs.push_back(k);
      if (k == z)
        break;
    }
  } else {
    offs.push_back(a);
    while (P.is_op(",", i)) {
      n = signed_int_at(P, i + 1, a);
      if (n == 0)
        return 0;
      offs.push_back(a);
      i += 1 + n;
    }
  }
  if (!P.is_op(")", i))
    return 0;
  return i + 1 - j;
}

enum StmtKind { ST_EXPR, ST_ASSIGN, ST_DECLARE, ST_SPECIAL };

struct TypeWord {
  const char *word;
  int type;
  int elem; // element type of array declarations
};

const TypeWord type_words[] = {{"series", TYPE_SERIES, 0},
                               {"scalar", TYPE_SCALAR, 0},
                               {"matrix", TYPE_MATRIX, 0},
                               {"string", TYPE_STRING, 0},
                               {"list", TYPE_LIST, 0},
                               {"bundle", TYPE_BUNDLE, 0},
                               {"strings", TYPE_ARRAY, TYPE_STRING},
                               {"matrices", TYPE_ARRAY, TYPE_MATRIX},
                               {"bundles", TYPE_ARRAY, TYPE_BUNDLE},
                               {"lists", TYPE_ARRAY, TYPE_LIST},
                               {"array", TYPE_ARRAY, 0},
                               {"genr", TYPE_ANY, 0},
                               {"generate", TYPE_ANY, 0},
                               {nullptr, 0, 0}};

const char *const special_words[] = {"dummy", "cdummy",  "time",    "index",
                                     "unit",  "timedum", "unitdum", nullptr};

} // namespace

namespace {

// One step of the quick form of a scalar assignment: push a number or a
// scalar variable's value, or apply an operator to the top of the stack.
struct ScalarStep {
  enum Kind : unsigned char { NUM, VAR, NEG, BIN } kind;
  int op = 0;
  double num = 0.0;
  Value *slot = nullptr;
};

constexpr size_t SCALAR_STACK = 16;

} // namespace

struct GenrProgram {
  int kind = ST_EXPR;
  int decl = TYPE_ANY; // declared type, TYPE_ANY when none
  int elem = 0;        // element type of a declared array
  std::string target;
  std::unique_ptr<Node> target_ix; // NK::Index (kids 1.. are the indices) or NK::Member
  int aop = 0;                     // 0 for '=', else the operator of "+=" etc.
  std::unique_ptr<Node> rhs;
  std::string special;
  int special_arg = 0;
  Value *slot = nullptr; // cache of the target's store slot
  unsigned long slot_gen = 0;
  // The quick form of "scalar = arithmetic on numbers and scalars": the
  // right side as steps over the variables' slots, made for the store's
  // generation steps_gen (empty when the variables were not all scalars
  // then); steps_shape is 1 when the formula can never take it.
  std::vector<ScalarStep> steps;
  unsigned long steps_gen = 0;
  signed char steps_shape = 0;
};

namespace {

// Written by every scalar line of a loop: the program and its tests link the
// library at start-up, so the variable can sit in the static TLS block
// (reached without a call into the dynamic loader).
thread_local int last_output_type __attribute__((tls_model("initial-exec"))) = 0;

int assign_op(const Tok &t) {
  if (t.t != T_OP)
    return -1;
  static const struct {
    const char *s;
    int op;
  } tab[] = {{"=", 0},       {"+=", OP_ADD},  {"-=", OP_SUB},  {"*=", OP_MUL}, {"/=", OP_DIV},
             {"^=", OP_POW}, {"~=", OP_HCAT}, {"|=", OP_VCAT}, {nullptr, 0}};
  for (int i = 0; tab[i].s; i++)
    if (t.s == tab[i].s)
      return tab[i].op;
  return -1;
}

const TypeWord *find_type_word(const std::string &w) {
  for (int i = 0; type_words[i].word; i++)
    if (w == type_words[i].word)
      return &type_words[i];
  return nullptr;
}

std::unique_ptr<GenrProgram> compile(const char *formula, int type) {
  auto prog = std::make_unique<GenrProgram>();
  Parser P;
  P.toks = tokenize(formula);
  prog->decl = type > 0 ? type : TYPE_ANY;
  if (P.peek().t == T_NAME && P.peek(1).t == T_NAME) {
    if (const TypeWord *tw = find_type_word(P.peek().s)) {
      if (prog->decl != TYPE_ANY && tw->type != TYPE_ANY && tw->type != prog->decl)
        fail(E_TYPES, "'%s' does not fit the expected %s", tw->word,
             vemzo_type_get_name(prog->decl));
      if (tw->type != TYPE_ANY)
        prog->decl = tw->type;
      prog->elem = tw->elem;
      P.pos++;
    }
  }
  if (P.peek().t == T_NAME && genr_special_word(P.peek().s.c_str()) && prog->decl == TYPE_ANY &&
      (P.peek(1).t == T_END || (P.is_op(":", 1) && P.peek(2).t == T_NUM && P.peek(3).t == T_END))) {
    prog->kind = ST_SPECIAL;
    prog->special = P.peek().s;
    if (P.is_op(":", 1))
      prog->special_arg = (int)P.peek(2).num;
    return prog;
  }
  // An assignment: name, optional [indices] or .key, then "=" or "op=".
  if (P.peek().t == T_NAME) {
    size_t k = 1;
    if (P.is_op("[", 1)) {
      int depth = 0;
      for (; P.peek(k).t != T_END; k++) {
        if (P.is_op("[", k) || P.is_op("(", k) || P.is_op("{", k))
          depth++;
        if (P.is_op("]", k) || P.is_op(")", k) || P.is_op("}", k))
          depth--;
        if (depth == 0)
          break;
      }
      k++;
    } else if (P.is_op(".", 1) && P.peek(2).t == T_NAME) {
      k = 3;
    }
    int aop = assign_op(P.peek(k));
    bool incr =
        (P.is_op("+", k) && P.is_op("+", k + 1)) || (P.is_op("-", k) && P.is_op("-", k + 1));
    if (incr && P.peek(k + 2).t == T_END) {
      aop = P.is_op("+", k) ? OP_ADD : OP_SUB;
    } else {
      incr = false;
    }
    if (aop >= 0) {
      prog->kind = ST_ASSIGN;
      prog->target = P.peek().s;
      if (!vemzo_is_valid_varname(prog->target.c_str()) && prog->target != "const")
        fail(E_BADNAME, "'%s' cannot be used as a name", prog->target.c_str());
      P.pos++;
      if (P.is_op("[")) {
        P.pos++;
        prog->target_ix = mk(NK::Index);
        prog->target_ix->kids.push_back(mk(NK::Empty)); // stands for the target itself
        P.parse_index_args(*prog->target_ix, "]");
      } else if (P.is_op(".")) {
        prog->target_ix = mk(NK::Member);
        prog->target_ix->text = P.peek(1).s;
        P.pos += 2;
      }
      prog->aop = aop;
      if (incr) {
        P.pos += 2;
        prog->rhs = mk(NK::Num);
        prog->rhs->num = 1;
        return prog;
      }
      P.pos++;
      // List syntax: names and series numbers separated by blanks; in a
      // list declaration also lag terms, x(-1), x(-1 to -4), x(-1, -3).
      bool listy = P.peek().t != T_END && prog->target_ix == nullptr;
      size_t count = 0;
      for (size_t j = 0; listy && P.peek(j).t != T_END; j++, count++) {
        std::vector<int> offs;
        size_t len = prog->decl == TYPE_LIST ? list_lag_term(P, j, offs) : 0;
        if (len > 0)
          j += len - 1;
        else if (P.peek(j).t != T_NAME && P.peek(j).t != T_NUM)
          listy = false;
      }
      if (listy && aop == 0 && (prog->decl == TYPE_LIST || count > 1) &&
          !(count == 1 && P.peek().t == T_NUM)) {
        prog->rhs = mk(NK::ListLit);
        while (P.peek().t != T_END) {
          std::vector<int> offs;
          size_t len = prog->decl == TYPE_LIST ? list_lag_term(P, 0, offs) : 0;
          NodeP item = mk(len > 0 ? NK::Lag : P.peek().t == T_NUM ? NK::Num : NK::Name);
          item->text = P.peek().s;
          item->num = P.peek().num;
          for (int k : offs) {
            NodeP o = mk(NK::Num);
            o->num = k;
            item->kids.push_back(std::move(o));
          }
          prog->rhs->kids.push_back(std::move(item));
          P.pos += len > 0 ? len : 1;
        }
        return prog;
      }
      if (P.peek().t == T_END)
        P.unexpected();
      prog->rhs = P.parse_expr();
      if (P.peek().t != T_END)
        P.unexpected();
      return prog;
    }
    if (P.peek(1).t == T_END && prog->decl != TYPE_ANY) {
      prog->kind = ST_DECLARE;
      prog->target = P.peek().s;
      if (!vemzo_is_valid_varname(prog->target.c_str()))
        fail(E_BADNAME, "'%s' cannot be used as a name", prog->target.c_str());
      return prog;
    }
  }
  if (prog->decl != TYPE_ANY && P.pos > 0)
    fail(E_PARSE, "syntax error: expected '=' after the name");
  if (P.peek().t == T_END)
    fail(E_PARSE, "syntax error: empty formula");
  prog->kind = ST_EXPR;
  prog->rhs = P.parse_expr();
  if (P.peek().t != T_END)
    P.unexpected();
  return prog;
}

void setup_ctx(Ctx &c, Dataset *dset, PrintBuffer *prn) {
  c.d = dset;
  c.prn = prn;
  if (dset && dset->values && dset->obs_count > 0) {
    c.n = dset->obs_count;
    c.t1 = std::max(0, std::min(dset->sample_first, c.n - 1));
    c.t2 = std::max(c.t1, std::min(dset->sample_last, c.n - 1));
  } else {
    c.n = 0;
    c.t1 = 0;
    c.t2 = -1;
  }
}

void print_value(Ctx &c, const Value &v) {
  if (c.prn == nullptr)
    return;
  switch (v.type) {
  case TYPE_SCALAR:
    if (std::isnan(v.x))
      pputs(c.prn, "NA\n");
    else
      pprintf(c.prn, "%g\n", v.x);
    break;
  case TYPE_STRING:
    pprintf(c.prn, "%s\n", v.str->c_str());
    break;
  case TYPE_SERIES: {
    char obs[OBSLEN];
    for (int t = c.t1; t <= c.t2; t++) {
      get_obs_string(obs, t, c.d);
      if (std::isnan(v.sview[t]))
        pprintf(c.prn, "%8s %12s\n", obs, "NA");
      else
        pprintf(c.prn, "%8s %12g\n", obs, v.sview[t]);
    }
    break;
  }
  case TYPE_MATRIX:
    vemzo_matrix_print_to_prn(v.m.get(), nullptr, c.prn);
    break;
  case TYPE_LIST:
    for (int i = 1; i <= (*v.list)[0]; i++)
      pprintf(c.prn, "%s%s", i > 1 ? " " : "", c.d ? series_get_name(c.d, (*v.list)[i]) : "?");
    pputc(c.prn, '\n');
    break;
  case TYPE_BUNDLE:
    for (const auto &[k, m] : v.bundle->items)
      pprintf(c.prn, "%s (%s)\n", k.c_str(), vemzo_type_get_name(m.type));
    break;
  case TYPE_ARRAY:
    pprintf(c.prn, "array of %s, length %d\n", vemzo_type_get_name(v.array->elem_type),
            (int)v.array->items.size());
    break;
  default:
    break;
  }
}

// A value ready to be kept in the store: owned series, unshared matrices.
Value storable(const Ctx &c, Value v) {
  if (v.type == TYPE_SERIES) {
    value_own_series(v, c.n);
  } else if ((v.type == TYPE_MATRIX && v.m.use_count() > 1) ||
             (v.type == TYPE_BUNDLE && v.bundle.use_count() > 1) ||
             (v.type == TYPE_ARRAY && v.array.use_count() > 1)) {
    v = value_deep_copy(v, c.n);
  }
  return v;
}

// Converts v to the type of a user variable.
Value convert_for(Ctx &c, int type, Value v, const std::string &name) {
  if (v.type == type)
    return v;
  switch (type) {
  case TYPE_SCALAR:
    if (is_scalarish(v))
      return Value::scalar(scalar_of(v));
    break;
  case TYPE_MATRIX:
    if (v.type == TYPE_SCALAR || v.type == TYPE_SERIES)
      return Value::matrix(to_matrix(c, v, "="));
    break;
  case TYPE_SERIES:
    if (is_numeric(v))
      return to_series(c, v, "=");
    break;
  case TYPE_LIST:
    if (v.type == TYPE_NONE)
      return make_list({});
    break;
  default:
    break;
  }
  // null declares an empty value of the declared type
  if (v.type == TYPE_NONE) {
    if (type == TYPE_MATRIX)
      return Value::matrix(make_matrix(0, 0));
    if (type == TYPE_STRING)
      return Value::string("");
    if (type == TYPE_BUNDLE) {
      Value b;
      b.type = TYPE_BUNDLE;
      b.bundle = std::shared_ptr<Bundle>(new Bundle, vemzo_bundle_destroy);
      return b;
    }
  }
  fail(E_TYPES, "cannot assign a %s to the %s %s", vemzo_type_get_name(v.type),
       vemzo_type_get_name(type), name.c_str());
}

int new_var_type(int decl, const Value &v) {
  if (decl != TYPE_ANY)
    return decl;
  if (v.type == TYPE_NONE)
    fail(E_TYPES, "null has no type to assign");
  return v.type;
}

// Values written by hand make a lag series the user's own: it is no longer
// found (and refreshed over the user's values) as the lag of its parent.
void forget_lag(Ctx &c, int vnum) {
  if (series_get_lag(c.d, vnum) != 0) {
    series_set_lag(c.d, vnum, 0);
    series_set_parent_id(c.d, vnum, 0);
  }
}

void write_series(Ctx &c, int vnum, const Value &v) {
  double *dst = c.d->values[vnum];
  forget_lag(c, vnum);
  if (v.sview == dst)
    return;
  std::copy(v.sview + c.t1, v.sview + c.t2 + 1, dst + c.t1);
}

Value current_value(Ctx &c, GenrProgram &p) {
  Node nm(NK::Name);
  nm.text = p.target;
  return eval(c, nm);
}

// The target's variable, nullptr when there is none. The slot stays cached
// while it is free (a function's local between calls), for the next fill.
Value *target_slot(GenrProgram &p) {
  if (!p.slot || p.slot_gen != store_generation()) {
    p.slot = store_lookup(p.target);
    p.slot_gen = store_generation();
  }
  return p.slot && p.slot->type != SLOT_FREE ? p.slot : nullptr;
}

Value empty_array(int elem) {
  Value a;
  a.type = TYPE_ARRAY;
  a.array = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
  a.array->elem_type = elem;
  return a;
}

// An empty array takes the declared element type; the untyped elements of
// array(n) become empty values of it, and without a declared type they are
// refused.
void settle_array_type(Ctx &c, Value &a, int elem, const std::string &name) {
  VArray &arr = *a.array;
  if (arr.elem_type == TYPE_NONE) {
    if (!elem)
      fail(E_TYPES,
           "%s: array(n) needs the type of its elements declared (strings, matrices, "
           "bundles or lists)",
           name.c_str());
    for (Value &it : arr.items)
      it = convert_for(c, elem, Value(), name);
    arr.elem_type = elem;
  } else if (elem && arr.items.empty()) {
    arr.elem_type = elem;
  }
}

int assign_whole(Ctx &c, GenrProgram &p, Value v) {
  const std::string &name = p.target;
  // A name is either a user variable or a series, so a known variable needs
  // no search of the series names.
  Value *slot = target_slot(p);
  int snum = (slot == nullptr && c.d && c.d->values) ? current_series_index(c.d, name.c_str()) : -1;
  if (snum == 0)
    fail(E_DATA, "the constant cannot be changed");
  if (snum > 0) {
    if (p.decl != TYPE_ANY && p.decl != TYPE_SERIES)
      fail(E_TYPES, "'%s' is a series, not a %s", name.c_str(), vemzo_type_get_name(p.decl));
    write_series(c, snum, convert_for(c, TYPE_SERIES, std::move(v), name));
    if (c.prn)
      pprintf(c.prn, "Replaced series %s (ID %d)\n", name.c_str(), snum);
    return TYPE_SERIES;
  }
  if (slot) {
    if (p.decl != TYPE_ANY && p.decl != slot->type)
      fail(E_TYPES, "'%s' is a %s, not a %s", name.c_str(), vemzo_type_get_name(slot->type),
           vemzo_type_get_name(p.decl));
    if (slot->type == TYPE_SCALAR && v.type == TYPE_SCALAR) {
      slot->x = v.x; // the common case in loops
      if (g_scalar_edit_callback)
        note_scalar_change();
    } else {
      // checked before the old value goes: a refused assignment leaves it whole
      if (slot->type == TYPE_ARRAY && p.elem && slot->array->elem_type != p.elem)
        fail(E_TYPES, "'%s' is an array of %s, not of %s", name.c_str(),
             vemzo_type_get_name(slot->array->elem_type), vemzo_type_get_name(p.elem));
      if (slot->type == TYPE_ARRAY && v.type == TYPE_NONE)
        v = empty_array(p.elem ? p.elem : slot->array->elem_type);
      Value nv = storable(c, convert_for(c, slot->type, std::move(v), name));
      if (slot->type == TYPE_ARRAY) {
        int want = p.elem ? p.elem : slot->array->elem_type;
        settle_array_type(c, nv, want, name);
        if (nv.array->elem_type != want)
          fail(E_TYPES, "'%s' is an array of %s, not of %s", name.c_str(),
               vemzo_type_get_name(slot->array->elem_type),
               vemzo_type_get_name(nv.array->elem_type));
      }
      *slot = std::move(nv);
    }
    if (c.prn && slot->type == TYPE_SCALAR)
      pprintf(c.prn, "Replaced scalar %s = %g\n", name.c_str(), slot->x);
    return slot->type;
  }
  int type = new_var_type(p.decl, v);
  if (type == TYPE_SERIES) {
    need_data(c);
    if (!vemzo_is_valid_series_name(name.c_str()))
      fail(E_BADNAME, "'%s' cannot be used as a name", name.c_str());
    Value s = convert_for(c, TYPE_SERIES, std::move(v), name);
    value_own_series(s, c.n); // adding a series may move the dataset's tables
    int err = dataset_add_named_series(c.d, name.c_str(), nullptr);
    if (err)
      fail(err, "cannot add the series '%s'", name.c_str());
    int vnum = c.d->series_count - 1;
    write_series(c, vnum, s);
    if (c.prn)
      pprintf(c.prn, "Generated series %s (ID %d)\n", name.c_str(), vnum);
    return TYPE_SERIES;
  }
  if (type == TYPE_ARRAY && v.type == TYPE_NONE)
    v = empty_array(p.elem ? p.elem : TYPE_STRING);
  Value conv = storable(c, convert_for(c, type, std::move(v), name));
  if (type == TYPE_ARRAY)
    settle_array_type(c, conv, p.elem, name);
  if (type == TYPE_ARRAY && p.elem && conv.array->elem_type != p.elem)
    fail(E_TYPES, "an array of %s cannot be a %s array", vemzo_type_get_name(conv.array->elem_type),
         vemzo_type_get_name(p.elem));
  Value *ns = store_set(name, std::move(conv));
  p.slot = ns;
  p.slot_gen = store_generation();
  if (c.prn) {
    if (ns->type == TYPE_SCALAR)
      pprintf(c.prn, "Generated scalar %s = %g\n", name.c_str(), ns->x);
    else
      pprintf(c.prn, "Generated %s %s\n", vemzo_type_get_name(ns->type), name.c_str());
  }
  return ns->type;
}

// "name = formula" for a series formula (or a lone random draw) and a
// series target, worked out straight into the series: over an existing one
// in place, or into the buffer a new one then takes over, with no temporary
// series and no copy. False, with nothing evaluated, when the assignment is
// not of that form (assign_whole then does it).
bool assign_series_directly(Ctx &c, GenrProgram &p) {
  if (c.d == nullptr || c.d->values == nullptr || c.n <= 0 ||
      (p.decl != TYPE_ANY && p.decl != TYPE_SERIES) || target_slot(p) != nullptr)
    return false;
  const std::string &name = p.target;
  const int snum = current_series_index(c.d, name.c_str());
  if (snum == 0)
    return false; // the constant: assign_whole says it cannot be changed
  if (snum > 0) {
    double *x = c.d->values[snum];
    if (!block_eval_into(c, *p.rhs, x, [&] {
          forget_lag(c, snum);
          return x;
        }))
      return false;
    if (c.prn)
      pprintf(c.prn, "Replaced series %s (ID %d)\n", name.c_str(), snum);
    return true;
  }
  std::unique_ptr<double, decltype(&g_free)> x(nullptr, g_free);
  if (!block_eval_into(c, *p.rhs, nullptr, [&] {
        if (!vemzo_is_valid_series_name(name.c_str()))
          fail(E_BADNAME, "'%s' cannot be used as a name", name.c_str());
        const size_t bytes = sizeof(double) * (size_t)c.n;
        x.reset(static_cast<double *>(g_try_malloc(bytes)));
        if (!x)
          fail(E_ALLOC, "cannot add the series '%s'", name.c_str());
        advise_huge_pages(x.get(), bytes); // as the dataset's own series: fewer page faults
        std::fill(x.get(), x.get() + c.t1, NAN);
        std::fill(x.get() + c.t2 + 1, x.get() + c.n, NAN);
        return x.get();
      }))
    return false;
  int err = dataset_add_allocated_series(c.d, x.release());
  const int vnum = c.d->series_count - 1;
  if (!err && (err = dataset_rename_series(c.d, vnum, name.c_str())) != 0)
    dataset_drop_variable(c.d, vnum);
  if (err)
    fail(err, "cannot add the series '%s'", name.c_str());
  if (c.prn)
    pprintf(c.prn, "Generated series %s (ID %d)\n", name.c_str(), vnum);
  return true;
}

int assign_element(Ctx &c, GenrProgram &p, Value v) {
  const std::string &name = p.target;
  Node &ix = *p.target_ix;
  int snum = (c.d && c.d->values) ? current_series_index(c.d, name.c_str()) : -1;
  if (snum >= 0) {
    if (snum == 0)
      fail(E_DATA, "the constant cannot be changed");
    if (ix.kind != NK::Index || ix.kids.size() != 2)
      fail(E_PARSE, "a series takes one observation index");
    int t = series_obs_index(c, *ix.kids[1]);
    forget_lag(c, snum);
    c.d->values[snum][t] = na_fix(to_scalar(v, "x[t] ="));
    return TYPE_SERIES;
  }
  Value *slot = target_slot(p);
  if (slot == nullptr)
    fail(E_UNKVAR, "The symbol '%s' is undefined", name.c_str());
  std::string key;
  bool member = ix.kind == NK::Member;
  if (!member && slot->type == TYPE_BUNDLE) {
    if (ix.kids.size() != 2)
      fail(E_PARSE, "a bundle takes one key");
    key = to_string(eval(c, *ix.kids[1]), "bundle key");
    member = true;
  } else if (member) {
    key = ix.text;
  }
  if (member) {
    if (slot->type != TYPE_BUNDLE)
      fail(E_TYPES, "'%s' is a %s, not a bundle", name.c_str(), vemzo_type_get_name(slot->type));
    if (slot->bundle.use_count() > 1)
      *slot = value_deep_copy(*slot, c.n);
    if (v.type == TYPE_NONE) {
      slot->bundle->items.erase(key);
    } else {
      slot->bundle->items[key] = value_deep_copy(v, c.n);
    }
    return TYPE_BUNDLE;
  }
  if (slot->type == TYPE_MATRIX) {
    if (slot->m.use_count() > 1)
      *slot = value_deep_copy(*slot, c.n);
    Matrix &m = *slot->m;
    std::vector<int> ri, ci;
    if (ix.kids.size() == 2) {
      ri = index_positions(c, *ix.kids[1], m.rows * m.cols);
      ci = {0};
    } else {
      ri = index_positions(c, *ix.kids[1], m.rows);
      ci = index_positions(c, *ix.kids[2], m.cols);
    }
    bool linear = ix.kids.size() == 2;
    MatrixPtr src = to_matrix(c, v, "m[...] =");
    bool one = src->rows == 1 && src->cols == 1;
    if (!one && (size_t)src->rows * src->cols != ri.size() * ci.size())
      fail(E_NONCONF, "the value does not fit the selected elements");
    if (!one && !linear && (src->rows != (int)ri.size() || src->cols != (int)ci.size()))
      fail(E_NONCONF, "the value does not fit the selected elements");
    for (size_t j = 0; j < ci.size(); j++)
      for (size_t i = 0; i < ri.size(); i++) {
        double x = one ? src->val[0] : src->val[j * ri.size() + i];
        if (linear)
          m.val[ri[i]] = x;
        else
          m.val[ci[j] * m.rows + ri[i]] = x;
      }
    return TYPE_MATRIX;
  }
  if (slot->type == TYPE_ARRAY) {
    if (ix.kids.size() != 2)
      fail(E_PARSE, "an array takes one index");
    if (slot->array.use_count() > 1)
      *slot = value_deep_copy(*slot, c.n);
    VArray &a = *slot->array;
    double x = to_scalar(eval(c, *ix.kids[1]), "array index");
    if (x != std::floor(x) || x < 1 || x > (double)a.items.size() + 1)
      fail(E_RANGE, "index value %g is out of bounds (1 to %d)", x, (int)a.items.size() + 1);
    if (v.type != a.elem_type)
      fail(E_TYPES, "cannot put a %s into an array of %s", vemzo_type_get_name(v.type),
           vemzo_type_get_name(a.elem_type));
    Value e = value_deep_copy(v, c.n);
    if ((size_t)x == a.items.size() + 1)
      a.items.push_back(std::move(e));
    else
      a.items[(size_t)x - 1] = std::move(e);
    return TYPE_ARRAY;
  }
  fail(E_TYPES, "a %s cannot take an index", vemzo_type_get_name(slot->type));
}

// "A += x" appends an element of the array's type, or the elements of an
// array of that type, in place (a loop of appends copies nothing).
int append_to_array(Ctx &c, GenrProgram &p, Value &slot, Value v) {
  if (p.aop != OP_ADD)
    fail(E_TYPES, "'%s=' does not apply to the array %s (+= appends)", op_name(p.aop),
         p.target.c_str());
  if (slot.array.use_count() > 1)
    slot = value_deep_copy(slot, c.n);
  VArray &a = *slot.array;
  if (v.type == TYPE_ARRAY) {
    if (v.array->elem_type != a.elem_type && !v.array->items.empty())
      fail(E_TYPES, "cannot append an array of %s to an array of %s",
           vemzo_type_get_name(v.array->elem_type), vemzo_type_get_name(a.elem_type));
    std::vector<Value> more;
    for (const Value &e : v.array->items)
      more.push_back(value_deep_copy(e, c.n));
    for (Value &e : more)
      a.items.push_back(std::move(e));
  } else {
    if (v.type != a.elem_type)
      fail(E_TYPES, "cannot put a %s into an array of %s", vemzo_type_get_name(v.type),
           vemzo_type_get_name(a.elem_type));
    a.items.push_back(value_deep_copy(v, c.n));
  }
  return TYPE_ARRAY;
}

int run_special(Ctx &c, GenrProgram &p) {
  need_data(c);
  const std::string &w = p.special;
  std::vector<double> x(c.n, NAN);
  if (w == "time" || w == "index") {
    for (int t = 0; t < c.n; t++)
      x[t] = t + 1;
    put_series(c, w, x, w == "time" ? "time trend variable" : "data index variable");
    return TYPE_SERIES;
  }
  bool panel = dataset_is_panel(c.d);
  int pd = panel ? panel_periods(c.d) : c.d->frequency;
  if (w == "unit" || w == "unitdum" || w == "timedum") {
    if (!panel || pd <= 0)
      fail(E_PDWRONG, "genr %s: the dataset is not a panel", w.c_str());
    if (w == "unit") {
      for (int t = 0; t < c.n; t++)
        x[t] = t / pd + 1;
      put_series(c, "unit", x, "cross-sectional unit index");
      return TYPE_SERIES;
    }
    bool units = w == "unitdum";
    int nd = units ? c.n / pd : pd;
    for (int k = 1; k <= nd; k++) {
      for (int t = 0; t < c.n; t++)
        x[t] = ((units ? t / pd : t % pd) + 1) == k;
      put_series(c, std::string(units ? "du_" : "dt_") + std::to_string(k), x, nullptr);
    }
    return TYPE_LIST;
  }
  // Periodic dummies; "dummy:k" leaves dummy k out.
  if (pd < 2)
    fail(E_PDWRONG, "genr %s: the data have no periodicity", w.c_str());
  const char *prefix = pd == 4 ? "dq" : pd == 12 ? "dm" : "dummy_";
  double centre = w == "cdummy" ? 1.0 / pd : 0.0;
  for (int k = 1; k <= pd; k++) {
    if (k == p.special_arg)
      continue;
    for (int t = 0; t < c.n; t++) {
      // Period within the year from the observation number and the start period.
      double frac = c.d->start_number - std::floor(c.d->start_number);
      int start_sub = (int)std::lround(frac * (pd < 10 ? 10 : 100));
      if (start_sub < 1)
        start_sub = 1;
      int sub = panel ? t % pd + 1 : (start_sub - 1 + t) % pd + 1;
      x[t] = (sub == k) - centre;
    }
    put_series(c, std::string(prefix) + std::to_string(k), x, nullptr);
  }
  return TYPE_LIST;
}

int real_exec(GenrProgram &p, Ctx &c, Value *result) {
  switch (p.kind) {
  case ST_SPECIAL:
    return run_special(c, p);
  case ST_EXPR: {
    double fx;
    Value v = fast_scalar(c, *p.rhs, &fx) ? Value::scalar(fx) : eval(c, *p.rhs);
    if (p.decl != TYPE_ANY)
      v = convert_for(c, p.decl, std::move(v), "the result");
    print_value(c, v);
    if (result)
      *result = std::move(v);
    return result ? result->type : v.type;
  }
  case ST_DECLARE: {
    Value v;
    switch (p.decl) {
    case TYPE_SERIES:
      v = series_from_scalar(c, NAN);
      break;
    case TYPE_SCALAR:
      v = Value::scalar(NAN);
      break;
    case TYPE_MATRIX:
      v = Value::matrix(make_matrix(0, 0));
      break;
    case TYPE_STRING:
      v = Value::string("");
      break;
    case TYPE_LIST:
      v = make_list({});
      break;
    case TYPE_BUNDLE:
      v.type = TYPE_BUNDLE;
      v.bundle = std::shared_ptr<Bundle>(new Bundle, vemzo_bundle_destroy);
      break;
    case TYPE_ARRAY:
      break; // assign_whole makes the empty array
    default:
      fail(E_TYPES, "cannot declare a %s", vemzo_type_get_name(p.decl));
    }
    int snum = c.d && c.d->values ? current_series_index(c.d, p.target.c_str()) : -1;
    Value *slot = target_slot(p);
    if (snum >= 0 || slot) {
      int have = snum >= 0 ? TYPE_SERIES : slot->type;
      if (have != p.decl)
        fail(E_TYPES, "'%s' is already a %s", p.target.c_str(), vemzo_type_get_name(have));
      if (have == TYPE_ARRAY && p.elem && slot->array->elem_type != p.elem)
        fail(E_TYPES, "'%s' is already an array of %s", p.target.c_str(),
             vemzo_type_get_name(slot->array->elem_type));
      return have; // declaring an existing variable again leaves it as it is
    }
    return assign_whole(c, p, std::move(v));
  }
  case ST_ASSIGN: {
    double fx;
    bool fast = fast_scalar(c, *p.rhs, &fx);
    if (fast && p.target_ix == nullptr) {
      Value *slot = target_slot(p);
      if (slot && slot->type == TYPE_SCALAR && (p.decl == TYPE_ANY || p.decl == TYPE_SCALAR)) {
        slot->x = p.aop ? na_fix(sc_op(p.aop, slot->x, fx)) : fx;
        if (g_scalar_edit_callback)
          note_scalar_change();
        if (c.prn)
          pprintf(c.prn, "Replaced scalar %s = %g\n", p.target.c_str(), slot->x);
        return TYPE_SCALAR;
      }
    }
    if (!fast && p.aop == 0 && p.target_ix == nullptr && assign_series_directly(c, p))
      return TYPE_SERIES;
    // The value already worked out above is not worked out again.
    Value v = fast ? Value::scalar(fx) : eval(c, *p.rhs);
    if (p.aop != 0) {
      if (p.target_ix)
        fail(E_PARSE, "syntax error: '%s=' needs a plain name", op_name(p.aop));
      Value *slot = target_slot(p);
      if (slot && slot->type == TYPE_ARRAY)
        return append_to_array(c, p, *slot, std::move(v));
      Value cur = current_value(c, p);
      v = binary_op(c, p.aop, cur, v);
    }
    if (p.target_ix)
      return assign_element(c, p, std::move(v));
    return assign_whole(c, p, std::move(v));
  }
  }
  return 0;
}

// The cached target slot of a plain scalar assignment, when it is a scalar
// (set) or a free slot that may take one (left as it is by a series of that
// name); nullptr when the general way is needed.
// Whether the free slot of p's target may take a number: a plain "=" and
// no series of that name.
inline bool free_target_takes_number(const GenrProgram &p, Dataset *dset) {
  return p.aop == 0 && (!dset || !dset->values || current_series_index(dset, p.target.c_str()) < 0);
}

Value *scalar_target(GenrProgram &p, Dataset *dset, PrintBuffer *prn) {
  if (p.kind != ST_ASSIGN || prn != nullptr || p.target_ix != nullptr || !p.slot ||
      p.slot_gen != store_generation() || (p.decl != TYPE_ANY && p.decl != TYPE_SCALAR))
    return nullptr;
  if (p.slot->type == TYPE_SCALAR)
    return p.slot;
  if (p.slot->type == SLOT_FREE && free_target_takes_number(p, dset))
    return p.slot;
  return nullptr;
}

// Appends the steps of n; false when n is no plain scalar arithmetic
// (*shape cleared when its form rules it out for good, left when only
// its variables do now). depth is the stack the steps need so far.
bool add_steps(const Node &n, std::vector<ScalarStep> &out, size_t depth, size_t *most,
               bool *shape) {
  if (depth + 1 > SCALAR_STACK) {
    *shape = false;
    return false;
  }
  *most = std::max(*most, depth + 1);
  switch (n.kind) {
  case NK::Num:
    out.push_back({ScalarStep::NUM, 0, n.num, nullptr});
    return true;
  case NK::Name: {
    Value *v = store_lookup(n.text);
    if (!v || v->type != TYPE_SCALAR)
      return false;
    out.push_back({ScalarStep::VAR, 0, 0.0, v});
    return true;
  }
  case NK::Unary:
    if (n.op != OP_NEG) {
      *shape = false;
      return false;
    }
    if (!add_steps(*n.kids[0], out, depth, most, shape))
      return false;
    out.push_back({ScalarStep::NEG, 0, 0.0, nullptr});
    return true;
  case NK::Binary:
    if (!((n.op >= OP_ADD && n.op <= OP_DOTPOW) || (n.op >= OP_EQ && n.op <= OP_GE))) {
      *shape = false;
      return false;
    }
    if (!add_steps(*n.kids[0], out, depth, most, shape) ||
        !add_steps(*n.kids[1], out, depth + 1, most, shape))
      return false;
    out.push_back({ScalarStep::BIN, n.op, 0.0, nullptr});
    return true;
  default:
    *shape = false;
    return false;
  }
}

// The steps of p's right side for the store as it is now, made again when
// the store's generation has changed; nullptr when there are none.
const std::vector<ScalarStep> *scalar_steps(GenrProgram &p) {
  if (p.steps_shape == 1 || !p.rhs)
    return nullptr;
  if (p.steps_gen != store_generation()) {
    p.steps.clear();
    p.steps_gen = store_generation();
    bool shape = true;
    size_t most = 0;
    if (!add_steps(*p.rhs, p.steps, 0, &most, &shape))
      p.steps.clear();
    if (!shape)
      p.steps_shape = 1;
  }
  return p.steps.empty() ? nullptr : &p.steps;
}

// An operator of the steps on two numbers, as fast_scalar applies it.
__attribute__((always_inline)) inline double step_op(int op, double a, double b) {
  return na_fix(op == OP_ADD   ? a + b
                : op == OP_SUB ? a - b
                : op == OP_MUL ? a * b
                               : sc_op(op, a, b));
}

// The number a NUM or VAR step pushes; false when the variable is no scalar.
inline bool leaf_value(const ScalarStep &s, double *x) {
  if (s.kind == ScalarStep::NUM) {
    *x = s.num;
    return true;
  }
  if (s.slot->type != TYPE_SCALAR)
    return false;
  *x = s.slot->x;
  return true;
}

// Works out the steps as fast_scalar would the tree; false (nothing
// changed) when a variable is no scalar any more. Kept out of line: the
// short form below is the common one.
__attribute__((noinline)) bool run_any_steps(const std::vector<ScalarStep> &steps, double *out) {
  double st[SCALAR_STACK];
  size_t k = 0;
  for (const ScalarStep &s : steps) {
    switch (s.kind) {
    case ScalarStep::NUM:
      st[k++] = s.num;
      break;
    case ScalarStep::VAR:
      if (s.slot->type != TYPE_SCALAR)
        return false;
      st[k++] = s.slot->x;
      break;
    case ScalarStep::NEG:
      st[k - 1] = -st[k - 1];
      break;
    case ScalarStep::BIN:
      st[k - 2] = step_op(s.op, st[k - 2], st[k - 1]);
      k--;
      break;
    }
  }
  *out = st[0];
  return true;
}

inline bool is_leaf(const ScalarStep &s) {
  return s.kind == ScalarStep::NUM || s.kind == ScalarStep::VAR;
}

inline bool run_steps(const std::vector<ScalarStep> &steps, double *out) {
  const size_t n = steps.size();
  const ScalarStep *s = steps.data();
  double a, b, c;
  if (n == 3 && s[2].kind == ScalarStep::BIN) {
    // "a op b" of two numbers or variables, the usual line of a loop
    if (!leaf_value(s[0], &a) || !leaf_value(s[1], &b))
      return false;
    *out = step_op(s[2].op, a, b);
    return true;
  }
  if (n == 5 && is_leaf(s[0]) && is_leaf(s[1]) && s[4].kind == ScalarStep::BIN) {
    if (is_leaf(s[2]) && s[3].kind == ScalarStep::BIN) {
      // a op (b op c)
      if (!leaf_value(s[0], &a) || !leaf_value(s[1], &b) || !leaf_value(s[2], &c))
        return false;
      *out = step_op(s[4].op, a, step_op(s[3].op, b, c));
      return true;
    }
    if (s[2].kind == ScalarStep::BIN && is_leaf(s[3])) {
      // (a op b) op c
      if (!leaf_value(s[0], &a) || !leaf_value(s[1], &b) || !leaf_value(s[3], &c))
        return false;
      *out = step_op(s[4].op, step_op(s[2].op, a, b), c);
      return true;
    }
  }
  return run_any_steps(steps, out);
}

// Puts the number x into the slot scalar_target() gave.
void set_scalar_target(GenrProgram &p, Value *slot, double x) {
  if (slot->type == SLOT_FREE) {
    store_fill_scalar(slot, p.target, x);
  } else {
    slot->x = p.aop ? na_fix(sc_op(p.aop, slot->x, x)) : x;
    if (g_scalar_edit_callback)
      note_scalar_change();
  }
  last_output_type = TYPE_SCALAR;
}

// Runs f(c) in a context on dset: 0 or the error code, with the message set.
template <typename F> int guarded(Dataset *dset, PrintBuffer *prn, F f) {
  Ctx c;
  setup_ctx(c, dset, prn);
  try {
    last_output_type = f(c);
    return 0;
  } catch (const GenrError &e) {
    vemzo_errmsg_set(e.msg.c_str());
    return e.code;
  } catch (const std::bad_alloc &) {
    vemzo_errmsg_set("Out of memory!");
    return E_ALLOC;
  }
}

int run_program(GenrProgram *prog, Dataset *dset, PrintBuffer *prn, Value *result) {
  if (prog == nullptr)
    return E_INVARG;
  GenrProgram &p = *prog;
  if (Value *slot = scalar_target(p, dset, prn)) {
    // A scalar computed into a scalar seen before: the inner loop of scripts.
    // fast_scalar neither throws nor needs the dataset.
    Ctx c;
    double fx;
    if (fast_scalar(c, *p.rhs, &fx)) {
      set_scalar_target(p, slot, fx);
      return 0;
    }
  }
  return guarded(dset, prn, [&](Ctx &c) { return real_exec(p, c, result); });
}

GenrProgram *compile_c(const char *formula, int type, int *err) {
  int e = 0;
  GenrProgram *p = nullptr;
  if (formula == nullptr) {
    e = E_INVARG;
    vemzo_errmsg_set("no formula");
  } else {
    try {
      p = compile(formula, type).release();
    } catch (const GenrError &ge) {
      vemzo_errmsg_set(ge.msg.c_str());
      e = ge.code;
    } catch (const std::bad_alloc &) {
      vemzo_errmsg_set("Out of memory!");
      e = E_ALLOC;
    }
  }
  if (err)
    *err = e;
  return p;
}

// Evaluates an expression into *out. 0 or an error code.
int eval_expression(const char *s, Dataset *dset, Value *out) {
  int err = 0;
  std::unique_ptr<GenrProgram> p(compile_c(s, TYPE_ANY, &err));
  if (err)
    return err;
  if (p->kind != ST_EXPR) {
    vemzo_errmsg_set("an expression is needed here, not an assignment");
    return E_PARSE;
  }
  return run_program(p.get(), dset, nullptr, out);
}

} // namespace

// ---- Public entry points -------------------------------------------------------

int generate(const char *line, Dataset *dset, int type, OptionFlags opt, PrintBuffer *prn) {
  int err = 0;
  std::unique_ptr<GenrProgram> p(compile_c(line, type, &err));
  if (err)
    return err;
  return run_program(p.get(), dset, (opt & vemzo_opt('Q')) ? nullptr : prn, nullptr);
}

namespace {

// The number of v after an evaluation that gave e: NaN with *err set when
// e is an error or v is no scalar.
double scalar_result(const Value &v, int e, int *err) {
  double x = NAN;
  if (!e) {
    if (is_scalarish(v)) {
      x = scalar_of(v);
    } else {
      e = E_TYPES;
      vemzo_errmsg_sprintf("expected a scalar, got a %s", vemzo_type_get_name(v.type));
    }
  }
  if (err)
    *err = e;
  return x;
}

} // namespace

double generate_scalar(const char *s, Dataset *dset, int *err) {
  Value v;
  int e = eval_expression(s, dset, &v);
  return scalar_result(v, e, err);
}

namespace {

// Evaluates s on dset and hands the value to conv, which may throw GenrError,
// in a context on dset. 0 or the error code, with the message set.
template <typename F> int eval_and_convert(const char *s, Dataset *dset, F conv) {
  Value v;
  int e = eval_expression(s, dset, &v);
  if (!e) {
    Ctx c;
    setup_ctx(c, dset, nullptr);
    try {
      conv(c, v);
    } catch (const GenrError &ge) {
      vemzo_errmsg_set(ge.msg.c_str());
      e = ge.code;
    }
  }
  return e;
}

} // namespace

double *generate_series(const char *s, Dataset *dset, int *err) {
  double *x = nullptr;
  int e = eval_and_convert(s, dset, [&x](Ctx &c, Value &v) {
    Value sv = to_series(c, v, "series");
    x = g_new(double, c.n);
    std::memcpy(x, sv.sview, sizeof(double) * c.n);
  });
  if (err)
    *err = e;
  return x;
}

Matrix *generate_matrix(const char *s, Dataset *dset, int *err) {
  Matrix *m = nullptr;
  int e = eval_and_convert(
      s, dset, [&m](Ctx &c, Value &v) { m = vemzo_matrix_copy(to_matrix(c, v, "matrix").get()); });
  if (err)
    *err = e;
  return m;
}

char *generate_string(const char *s, Dataset *dset, int *err) {
  Value v;
  int e = eval_expression(s, dset, &v);
  char *r = nullptr;
  if (!e) {
    if (v.type == TYPE_STRING) {
      r = g_strdup(v.str->c_str());
    } else {
      e = E_TYPES;
      vemzo_errmsg_sprintf("expected a string, got a %s", vemzo_type_get_name(v.type));
    }
  }
  if (err)
    *err = e;
  return r;
}

int *generate_list(const char *s, Dataset *dset, int *err) {
  int e = 0;
  int *list = nullptr;
  std::string line = std::string("list LTmp___genr = ") + (s ? s : "");
  std::unique_ptr<GenrProgram> p(compile_c(line.c_str(), TYPE_ANY, &e));
  if (!e && p->rhs->kind != NK::ListLit) {
    // An expression that gives a list (a list variable or a function).
    p->kind = ST_EXPR;
  }
  Value v;
  if (!e) {
    if (p->kind == ST_EXPR) {
      e = run_program(p.get(), dset, nullptr, &v);
    } else {
      Ctx c;
      setup_ctx(c, dset, nullptr);
      try {
        v = eval(c, *p->rhs);
      } catch (const GenrError &ge) {
        vemzo_errmsg_set(ge.msg.c_str());
        e = ge.code;
      }
    }
  }
  if (!e && v.type == TYPE_SERIES) {
    e = E_TYPES;
    vemzo_errmsg_set("expected a list, got a series");
  } else if (!e && v.type != TYPE_LIST) {
    e = E_TYPES;
    vemzo_errmsg_sprintf("expected a list, got a %s", vemzo_type_get_name(v.type));
  }
  if (!e) {
    int n = (*v.list)[0];
    list = vemzo_list_new(n);
    for (int i = 1; i <= n; i++)
      list[i] = (*v.list)[i];
  }
  if (err)
    *err = e;
  return list;
}

int genr_get_last_output_type(void) {
  return last_output_type;
}

int vemzo_get_gen_type(const char *word) {
  if (word == nullptr)
    return 0;
  const TypeWord *tw = find_type_word(word);
  return tw ? tw->type : 0;
}

int genr_special_word(const char *word) {
  if (word == nullptr)
    return 0;
  for (int i = 0; special_words[i]; i++)
    if (std::strcmp(word, special_words[i]) == 0)
      return 1;
  return 0;
}

GenrProgram *genr_compile(const char *formula, int type, int *err) {
  return compile_c(formula, type, err);
}

int genr_exec(GenrProgram *prog, Dataset *dset, PrintBuffer *prn) {
  return run_program(prog, dset, prn, nullptr);
}

double genr_exec_scalar(GenrProgram *prog, Dataset *dset, int *err) {
  Value v;
  int e = 0;
  if (prog == nullptr || prog->kind != ST_EXPR) {
    e = E_INVARG;
    vemzo_errmsg_set("an expression is needed here");
  } else {
    e = run_program(prog, dset, nullptr, &v);
  }
  return scalar_result(v, e, err);
}

bool genr::program_eval_number(GenrProgram *prog, double *x) {
  GenrProgram &p = *prog;
  if (p.kind != ST_EXPR || (p.decl != TYPE_ANY && p.decl != TYPE_SCALAR))
    return false;
  const std::vector<ScalarStep> *steps = scalar_steps(p);
  if (!steps || !run_steps(*steps, x))
    return false;
  last_output_type = TYPE_SCALAR;
  return true;
}

bool genr::program_run_scalar(GenrProgram *prog, Dataset *dset) {
  GenrProgram &p = *prog;
  // steps made for this state of the store, into a scalar: nothing else to check
  if (p.steps_gen == store_generation() && !p.steps.empty() && p.slot &&
      p.slot_gen == p.steps_gen && p.slot->type == TYPE_SCALAR) {
    double x;
    if (!run_steps(p.steps, &x))
      return false;
    Value *slot = p.slot;
    slot->x = p.aop ? na_fix(sc_op(p.aop, slot->x, x)) : x;
    if (g_scalar_edit_callback)
      note_scalar_change();
    last_output_type = TYPE_SCALAR;
    return true;
  }
  // steps exist only for a program scalar_target() took: a function's local,
  // free between calls, needs only the checks of a free slot
  if (p.steps_gen == store_generation() && !p.steps.empty() && p.slot &&
      p.slot_gen == p.steps_gen && p.slot->type == SLOT_FREE && free_target_takes_number(p, dset)) {
    double x;
    if (!run_steps(p.steps, &x))
      return false;
    set_scalar_target(p, p.slot, x);
    return true;
  }
  Value *slot = scalar_target(p, dset, nullptr);
  if (!slot)
    return false;
  const std::vector<ScalarStep> *steps = scalar_steps(p);
  double x;
  if (!steps || !run_steps(*steps, &x))
    return false;
  set_scalar_target(p, slot, x);
  return true;
}

namespace {

// The shapes of a checked line's right side (QuickLine::shape).
enum QuickShape : unsigned char {
  Q_LEAF,  // a
  Q_BIN,   // a op1 b
  Q_RIGHT, // a op2 (b op1 c)
  Q_LEFT,  // (a op1 b) op2 c
  Q_STEPS, // the program's steps
};

const double *leaf_ptr(const ScalarStep &s) {
  return s.kind == ScalarStep::NUM ? &s.num : &s.slot->x;
}

} // namespace

bool genr::program_quick_line(GenrProgram *prog, Dataset *dset, QuickLine *out) {
  GenrProgram &p = *prog;
  Value *slot = scalar_target(p, dset, nullptr);
  if (!slot || slot->type != TYPE_SCALAR)
    return false; // a new variable is made the general way first
  const std::vector<ScalarStep> *steps = scalar_steps(p);
  if (!steps)
    return false;
  for (const ScalarStep &st : *steps)
    if (st.kind == ScalarStep::VAR && st.slot->type != TYPE_SCALAR)
      return false;
  const ScalarStep *s = steps->data();
  const size_t n = steps->size();
  QuickLine q;
  q.target = &slot->x;
  q.aop = p.aop;
  q.prog = prog;
  q.shape = Q_STEPS;
  if (n == 1 && is_leaf(s[0])) {
    q.shape = Q_LEAF;
    q.a = leaf_ptr(s[0]);
  } else if (n == 3 && is_leaf(s[0]) && is_leaf(s[1]) && s[2].kind == ScalarStep::BIN) {
    q.shape = Q_BIN;
    q.a = leaf_ptr(s[0]);
    q.b = leaf_ptr(s[1]);
    q.op1 = s[2].op;
  } else if (n == 5 && is_leaf(s[0]) && is_leaf(s[1]) && s[4].kind == ScalarStep::BIN) {
    q.op2 = s[4].op;
    if (is_leaf(s[2]) && s[3].kind == ScalarStep::BIN) {
      q.shape = Q_RIGHT;
      q.a = leaf_ptr(s[0]);
      q.b = leaf_ptr(s[1]);
      q.c = leaf_ptr(s[2]);
      q.op1 = s[3].op;
    } else if (s[2].kind == ScalarStep::BIN && is_leaf(s[3])) {
      q.shape = Q_LEFT;
      q.a = leaf_ptr(s[0]);
      q.b = leaf_ptr(s[1]);
      q.c = leaf_ptr(s[3]);
      q.op1 = s[2].op;
    }
  }
  *out = q;
  return true;
}

namespace {

__attribute__((always_inline)) inline void run_checked_lines(const QuickLine *lines, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const QuickLine &q = lines[i];
    double x;
    switch (q.shape) {
    case Q_LEAF:
      x = *q.a;
      break;
    case Q_BIN:
      x = step_op(q.op1, *q.a, *q.b);
      break;
    case Q_RIGHT:
      x = step_op(q.op2, *q.a, step_op(q.op1, *q.b, *q.c));
      break;
    case Q_LEFT:
      x = step_op(q.op2, step_op(q.op1, *q.a, *q.b), *q.c);
      break;
    default:
      run_any_steps(q.prog->steps, &x); // checked: every variable is a scalar
      break;
    }
    *q.target = q.aop ? na_fix(sc_op(q.aop, *q.target, x)) : x;
    if (g_scalar_edit_callback)
      note_scalar_change();
  }
}

} // namespace

void genr::quick_lines_run(const QuickLine *lines, size_t n) {
  run_checked_lines(lines, n);
  if (n > 0)
    last_output_type = TYPE_SCALAR;
}

long long genr::quick_lines_repeat(const QuickLine *lines, size_t n, long long times, double *index,
                                   double first, const bool *stop) {
  const unsigned long gen = store_generation();
  long long k = 0;
  // after a pass: a Stop button must be able to reach us
  auto go_on = [&]() {
    vemzo_show_activity();
    return !*stop && store_generation() == gen;
  };
  bool more = true;
  if (n == 1 && !index && lines[0].shape == Q_BIN && lines[0].aop == 0) {
    // the usual one-line body, "x = x + 1", with its operator known
    const QuickLine &q = lines[0];
    while (more && k < times && !g_scalar_edit_callback) {
      *q.target = step_op(q.op1, *q.a, *q.b);
      k++;
      more = go_on();
    }
  }
  while (more && k < times) {
    if (index)
      *index = first + static_cast<double>(k);
    run_checked_lines(lines, n);
    k++;
    more = go_on();
  }
  if (k > 0 && n > 0)
    last_output_type = TYPE_SCALAR;
  return k;
}

bool genr::program_copies_name(const GenrProgram *prog, const std::string &name) {
  return prog && prog->kind == ST_ASSIGN && prog->aop == 0 && !prog->target_ix && prog->rhs &&
         prog->rhs->kind == NK::Name && prog->rhs->text == name;
}

int genr::program_assign_value(GenrProgram *prog, Dataset *dset, PrintBuffer *prn, Value v) {
  GenrProgram &p = *prog;
  if (v.type == TYPE_SCALAR) {
    if (Value *slot = scalar_target(p, dset, prn)) {
      set_scalar_target(p, slot, v.x);
      return 0;
    }
  }
  return guarded(dset, prn, [&](Ctx &c) { return assign_whole(c, p, std::move(v)); });
}

int genr::program_assign_scalar(GenrProgram *prog, Dataset *dset, PrintBuffer *prn, double x) {
  if (Value *slot = scalar_target(*prog, dset, prn)) {
    set_scalar_target(*prog, slot, x);
    return 0;
  }
  return program_assign_value(prog, dset, prn, Value::scalar(x));
}

void genr_program_free(GenrProgram *prog) {
  delete prog;
}

int genr_sample_condition(const char *cond, const Dataset *dset, char *mask) {
  if (dset == nullptr || mask == nullptr)
    return E_DATA;
  Dataset tmp = *dset; // the condition is read over every observation
  tmp.sample_first = 0;
  tmp.sample_last = dset->obs_count - 1;
  Value v;
  int err = eval_expression(cond, &tmp, &v);
  // A name index the copy built for itself goes with the copy; one it shares
  // stays with the dataset.
  if (tmp.name_index != dset->name_index)
    series_name_index_free(&tmp);
  if (err)
    return err;
  if (v.type == TYPE_SCALAR) {
    for (int t = 0; t < dset->obs_count; t++)
      mask[t] = !std::isnan(v.x) && v.x != 0;
    return 0;
  }
  if (v.type != TYPE_SERIES) {
    vemzo_errmsg_sprintf("a sample condition must be a series, not a %s",
                         vemzo_type_get_name(v.type));
    return E_TYPES;
  }
  for (int t = 0; t < dset->obs_count; t++)
    mask[t] = !std::isnan(v.sview[t]) && v.sview[t] != 0;
  return 0;
}
