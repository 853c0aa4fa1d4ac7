// The generator: tokenizer, parser to a syntax tree, evaluator of the tree
// and the assignment of results to series and user variables.
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/calendar.h>
#include <vemzo/errors.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/statistics.h>

#include <glib.h>

#include <cstring>

namespace genr {

void fail(int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char *s = g_strdup_vprintf(fmt, ap);
  va_end(ap);
  GenrError e{code, s};
  g_free(s);
  throw e;
}

// ---- Tokens --------------------------------------------------------------

namespace {

enum TT { T_END, T_NUM, T_STR, T_NAME, T_DOLLAR, T_OP };

struct Tok {
  TT t = T_END;
  std::string s; // operator text, name, or the string's contents
  double num = 0.0;
};

const char *const ops2[] = {".*", "./", ".^", "==", "!=", "<=", ">=", "&&", "||",
                            "+=", "-=", "*=", "/=", "^=", "~=", "|=", "<>", nullptr};
const char ops1[] = "+-*/%^\\~|<>!?:,;()[]{}='.";

std::vector<Tok> tokenize(const char *src) {
  std::vector<Tok> out;
  const char *p = src;
  while (true) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
      p++;
    Tok tk;
    if (*p == '\0') {
      out.push_back(tk);
      return out;
    }
    unsigned char ch = (unsigned char)*p;
    if (g_ascii_isdigit(ch) || (ch == '.' && g_ascii_isdigit((unsigned char)p[1]))) {
      const char *q = p;
      while (g_ascii_isdigit((unsigned char)*q))
        q++;
      // "1.*x" and "1./x" are element-wise operators after an integer.
      if (*q == '.' && q[1] != '*' && q[1] != '/' && q[1] != '^') {
        q++;
        while (g_ascii_isdigit((unsigned char)*q))
          q++;
      }
      if ((*q == 'e' || *q == 'E') &&
          (g_ascii_isdigit((unsigned char)q[1]) ||
           ((q[1] == '+' || q[1] == '-') && g_ascii_isdigit((unsigned char)q[2])))) {
        q += 2;
        while (g_ascii_isdigit((unsigned char)*q))
          q++;
      }
      std::string text(p, q);
      tk.t = T_NUM;
      tk.s = text;
      tk.num = g_ascii_strtod(text.c_str(), nullptr);
      if (g_ascii_isalpha((unsigned char)*q) || *q == '_')
        fail(E_PARSE, "syntax error: '%s%c' is not a valid number or name", text.c_str(), *q);
      p = q;
    } else if (g_ascii_isalpha(ch) || ch == '_' || ch == '$') {
      const char *q = p + 1;
      while (g_ascii_isalnum((unsigned char)*q) || *q == '_')
        q++;
      tk.t = ch == '$' ? T_DOLLAR : T_NAME;
      tk.s.assign(p, q);
      if (tk.t == T_DOLLAR && tk.s.size() < 2)
        fail(E_PARSE, "syntax error: unexpected '$'");
      p = q;
    } else if (ch == '"') {
      const char *q = p + 1;
      std::string s;
      while (*q && *q != '"') {
        if (*q == '\\' && q[1]) {
          q++;
          switch (*q) {
          case 'n':
            s += '\n';
            break;
          case 't':
            s += '\t';
            break;
          default:
            s += *q;
            break;
          }
          q++;
        } else {
          s += *q++;
        }
      }
      if (*q != '"')
        fail(E_PARSE, "syntax error: unmatched '\"'");
      tk.t = T_STR;
      tk.s = s;
      p = q + 1;
    } else {
      tk.t = T_OP;
      for (int i = 0; ops2[i]; i++) {
        if (p[0] == ops2[i][0] && p[1] == ops2[i][1]) {
          tk.s = ops2[i];
          break;
        }
      }
      if (tk.s.empty()) {
        if (std::strchr(ops1, ch) == nullptr || ch == '\0') {
          char bad[8] = {0};
          int len = g_utf8_skip[ch];
          std::strncpy(bad, p, len > 6 ? 1 : len);
          fail(E_PARSE, "syntax error: unexpected '%s'", bad);
        }
        tk.s.assign(1, (char)ch);
      }
      if (tk.s == "<>")
        tk.s = "!=";
      p += tk.s == "!=" && p[0] == '<' ? 2 : tk.s.size();
    }
    out.push_back(std::move(tk));
  }
}

// ---- Parser ---------------------------------------------------------------

using NodeP = std::unique_ptr<Node>;

NodeP mk(NK k) {
  return std::make_unique<Node>(k);
}

struct Parser {
  std::vector<Tok> toks;
  size_t pos = 0;

  const Tok &peek(size_t k = 0) const {
    size_t i = pos + k;
    return i < toks.size() ? toks[i] : toks.back();
  }
  bool is_op(const char *s, size_t k = 0) const {
    const Tok &t = peek(k);
    return t.t == T_OP && t.s == s;
  }
  [[noreturn]] void unexpected() const {
    const Tok &t = peek();
    if (t.t == T_END)
      fail(E_PARSE, "syntax error: the formula ends too early");
    if (t.t == T_STR)
      fail(E_PARSE, "syntax error: unexpected string \"%s\"", t.s.c_str());
    // "1,5" outside any brackets is a number written with a decimal comma.
    if (t.t == T_OP && t.s == "," && pos > 0 && toks[pos - 1].t == T_NUM && peek(1).t == T_NUM)
      fail(E_SYNTAX, "syntax error: unexpected ',' in the number %s,%s", toks[pos - 1].s.c_str(),
           peek(1).s.c_str());
    fail(E_PARSE, "syntax error: unexpected '%s'", t.s.c_str());
  }
  void expect(const char *s) {
    if (!is_op(s))
      unexpected();
    pos++;
  }

  NodeP binary(int op, NodeP a, NodeP b) {
    NodeP n = mk(NK::Binary);
    n->op = op;
    n->kids.push_back(std::move(a));
    n->kids.push_back(std::move(b));
    return n;
  }

  NodeP parse_expr() {
    NodeP cond = parse_binary(1);
    if (is_op("?")) {
      pos++;
      NodeP a = parse_expr();
      expect(":");
      NodeP b = parse_expr();
      NodeP n = mk(NK::Ternary);
      n->kids.push_back(std::move(cond));
      n->kids.push_back(std::move(a));
      n->kids.push_back(std::move(b));
      return n;
    }
    return cond;
  }

  static int binop_of(const Tok &t, int *prec) {
    if (t.t != T_OP)
      return 0;
    static const struct {
      const char *s;
      int op;
      int prec;
    } tab[] = {{"||", OP_OR, 1},     {"&&", OP_AND, 2},  {"==", OP_EQ, 3}, {"!=", OP_NE, 3},
               {"<", OP_LT, 3},      {">", OP_GT, 3},    {"<=", OP_LE, 3}, {">=", OP_GE, 3},
               {"~", OP_HCAT, 4},    {"|", OP_VCAT, 4},  {"+", OP_ADD, 5}, {"-", OP_SUB, 5},
               {"*", OP_MUL, 6},     {"/", OP_DIV, 6},   {"%", OP_MOD, 6}, {".*", OP_DOTMUL, 6},
               {"./", OP_DOTDIV, 6}, {"\\", OP_LDIV, 6}, {nullptr, 0, 0}};
    for (int i = 0; tab[i].s; i++) {
      if (t.s == tab[i].s) {
        *prec = tab[i].prec;
        return tab[i].op;
      }
    }
    return 0;
  }

  // Precedence climbing over the left-associative binary operators.
  NodeP parse_binary(int minprec) {
    NodeP lhs = parse_unary();
    while (true) {
      int prec = 0;
      int op = binop_of(peek(), &prec);
      if (op == 0 || prec < minprec)
        return lhs;
      pos++;
      NodeP rhs = parse_binary(prec + 1);
      lhs = binary(op, std::move(lhs), std::move(rhs));
    }
  }

  // Unary operators bind less tightly than powers: -2^2 is -4.
  NodeP parse_unary() {
    if (is_op("-") || is_op("+") || is_op("!")) {
      int op = is_op("-") ? OP_NEG : is_op("+") ? OP_PLUS : OP_NOT;
      pos++;
      NodeP n = mk(NK::Unary);
      n->op = op;
      n->kids.push_back(parse_unary());
      return n;
    }
    NodeP base = parse_postfix();
    if (is_op("^") || is_op(".^")) {
      int op = is_op("^") ? OP_POW : OP_DOTPOW;
      pos++;
      return binary(op, std::move(base), parse_unary());
    }
    return base;
  }

  void parse_index_args(Node &n, const char *close) {
    if (is_op(close))
      unexpected();
    while (true) {
      if (is_op(",") || is_op(close)) {
        n.kids.push_back(mk(NK::Empty));
      } else {
        NodeP a = parse_binary(1);
        if (is_op(":")) {
          pos++;
          NodeP r = mk(NK::Range);
          r->kids.push_back(std::move(a));
          if (is_op(",") || is_op(close))
            r->kids.push_back(mk(NK::Empty));
          else
            r->kids.push_back(parse_binary(1));
          a = std::move(r);
        }
        n.kids.push_back(std::move(a));
      }
      if (is_op(",")) {
        pos++;
        continue;
      }
      expect(close);
      return;
    }
  }

  NodeP parse_postfix() {
    NodeP n = parse_primary();
    while (true) {
      if (is_op("(") && n->kind == NK::Name) {
        pos++;
        const Builtin *b = find_builtin(n->text);
        NodeP call = mk(b ? NK::Call : NK::Lag);
        call->text = n->text;
        call->fn = b;
        if (!is_op(")")) {
          while (true) {
            call->kids.push_back(parse_expr());
            if (is_op(",")) {
              pos++;
              continue;
            }
            break;
          }
        }
        expect(")");
        if (b) {
          int na = (int)call->kids.size();
          if (na < b->min_args || (b->max_args >= 0 && na > b->max_args))
            fail(E_ARGS, "%s: wrong number of arguments (%d)", b->name, na);
        } else if (call->kids.size() != 1) {
          fail(E_UNKVAR, "'%s' is not a known function", n->text.c_str());
        }
        n = std::move(call);
      } else if (is_op("[")) {
        pos++;
        NodeP ix = mk(NK::Index);
        ix->kids.push_back(std::move(n));
        parse_index_args(*ix, "]");
        if (ix->kids.size() > 3)
          fail(E_PARSE, "syntax error: too many indices");
        n = std::move(ix);
      } else if (is_op("'")) {
        pos++;
        NodeP t = mk(NK::Unary);
        t->op = OP_TRANSPOSE;
        t->kids.push_back(std::move(n));
        n = std::move(t);
      } else if (is_op(".") && peek(1).t == T_NAME) {
        NodeP m = mk(NK::Member);
        m->text = peek(1).s;
        m->kids.push_back(std::move(n));
        pos += 2;
        n = std::move(m);
      } else {
        return n;
      }
    }
  }

  NodeP parse_primary() {
    const Tok &t = peek();
    switch (t.t) {
    case T_NUM: {
      NodeP n = mk(NK::Num);
      n->num = t.num;
      pos++;
      return n;
    }
    case T_STR: {
      NodeP n = mk(NK::Str);
      n->text = t.s;
      pos++;
      return n;
    }
    case T_NAME: {
      NodeP n = mk(NK::Name);
      n->text = t.s;
      pos++;
      return n;
    }
    case T_DOLLAR: {
      NodeP n = mk(NK::Dollar);
      n->text = t.s;
      pos++;
      return n;
    }
    case T_OP:
      if (t.s == "(") {
        pos++;
        NodeP n = parse_expr();
        expect(")");
        return n;
      }
      if (t.s == "{") {
        pos++;
        NodeP n = mk(NK::MatLit);
        if (is_op("}")) {
          pos++;
          return n;
        }
        // kids: the rows, each an NK::MatLit of its elements.
        NodeP row = mk(NK::MatLit);
        while (true) {
          row->kids.push_back(parse_expr());
          if (is_op(",")) {
            pos++;
          } else if (is_op(";")) {
            pos++;
            n->kids.push_back(std::move(row));
            row = mk(NK::MatLit);
          } else {
            expect("}");
            n->kids.push_back(std::move(row));
            return n;
          }
        }
      }
      unexpected();
    default:
      unexpected();
    }
  }
};

} // namespace

// ---- Values -----------------------------------------------------------------

std::shared_ptr<std::vector<double>> new_series(const Ctx &c) {
  return std::make_shared<std::vector<double>>(c.n, NAN);
}

void need_data(const Ctx &c) {
  if (c.d == nullptr || c.n <= 0 || c.d->values == nullptr)
    fail(E_NODATA, "no dataset is in use");
}

Value series_from_scalar(const Ctx &c, double x) {
  need_data(c);
  auto s = new_series(c);
  for (int t = c.t1; t <= c.t2; t++)
    (*s)[t] = x;
  return Value::series(s);
}

static bool is_scalarish(const Value &v) {
  return v.type == TYPE_SCALAR || (v.type == TYPE_MATRIX && v.m->rows == 1 && v.m->cols == 1);
}

static double scalar_of(const Value &v) {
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
  if (is_scalarish(v))
    return series_from_scalar(c, scalar_of(v));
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

int put_series(Ctx &c, const std::string &name, const std::vector<double> &x, const char *label) {
  need_data(c);
  int v = current_series_index(c.d, name.c_str());
  if (v == 0)
    fail(E_DATA, "the constant cannot be replaced");
  if (v < 0) {
    if (store_lookup(name))
      fail(E_TYPES, "'%s' is already a %s", name.c_str(),
           vemzo_type_get_name(store_lookup(name)->type));
    int err = dataset_add_named_series(c.d, name.c_str(), x.data());
    if (err)
      fail(err, "cannot add the series '%s'", name.c_str());
    v = c.d->series_count - 1;
  } else {
    std::memcpy(c.d->values[v], x.data(), sizeof(double) * c.n);
  }
  if (label)
    series_set_label(c.d, v, label);
  return v;
}

// ---- Evaluation -------------------------------------------------------------

namespace {

GenrModelAccessor model_accessor = nullptr;
void *model_accessor_data = nullptr;

const char *const model_accessors[] = {"$uhat",   "$yhat", "$ess",   "$rsq",    "$sigma", "$df",
                                       "$lnl",    "$aic",  "$bic",   "$hqc",    "$trsq",  "$coeff",
                                       "$stderr", "$vcv",  "$model", "$fcse",   "$T",     "$ncoeff",
                                       "$ahat",   "$h",    "$rho",   "$adjrsq", "$ybar",  nullptr};

int find_series(const Ctx &c, const Node &n) {
  if (c.d == nullptr || c.d->values == nullptr)
    return -1;
  Node &m = const_cast<Node &>(n);
  if (m.series_hint >= 0 && m.series_hint < c.d->series_count &&
      n.text == c.d->series_names[m.series_hint])
    return m.series_hint;
  int v = current_series_index(c.d, n.text.c_str());
  m.series_hint = v;
  return v;
}

Value *find_var(const Node &n) {
  Node &m = const_cast<Node &>(n);
  if (m.slot && m.slot_gen == store_generation())
    return m.slot;
  Value *s = store_lookup(n.text);
  if (s) {
    m.slot = s;
    m.slot_gen = store_generation();
  }
  return s;
}

Value series_view(const Ctx &c, int v) {
  Value r;
  r.type = TYPE_SERIES;
  r.sview = c.d->values[v];
  return r;
}

Value eval_name(Ctx &c, const Node &n) {
  if (Value *s = find_var(n))
    return *s;
  int v = find_series(c, n);
  if (v >= 0)
    return series_view(c, v);
  const std::string &s = n.text;
  if (s == "pi")
    return Value::scalar(M_PI);
  if (s == "NA" || s == "nan" || s == "NaN")
    return Value::scalar(NAN);
  if (s == "TRUE")
    return Value::scalar(1);
  if (s == "FALSE")
    return Value::scalar(0);
  if (s == "inf")
    return Value::scalar(INFINITY);
  if (s == "null")
    return Value{};
  if (s == "obs" || s == "time" || s == "index") {
    need_data(c);
    auto x = new_series(c);
    for (int t = c.t1; t <= c.t2; t++)
      (*x)[t] = t + 1;
    return Value::series(x);
  }
  if (s == "unit") {
    need_data(c);
    int pd = dataset_is_panel(c.d) ? panel_periods(c.d) : 0;
    if (pd <= 0)
      fail(E_PDWRONG, "unit: the dataset is not a panel");
    auto x = new_series(c);
    for (int t = c.t1; t <= c.t2; t++)
      (*x)[t] = t / pd + 1;
    return Value::series(x);
  }
  fail(E_UNKVAR, "The symbol '%s' is undefined", s.c_str());
}

Value eval_dollar(Ctx &c, const Node &n) {
  const std::string &s = n.text;
  for (int i = 0; model_accessors[i]; i++) {
    if (s != model_accessors[i])
      continue;
    if (model_accessor == nullptr)
      fail(E_NOMODEL, "%s: no model", s.c_str());
    GenrAccessorValue out{};
    int err = model_accessor(model_accessor_data, s.c_str(), c.d, &out);
    if (err == E_NOMODEL)
      fail(E_NOMODEL, "%s: no model", s.c_str());
    if (err == E_BADSTAT)
      fail(err, "%s: not available for the last model", s.c_str());
    if (err) {
      std::string msg = errmsg_get_with_default(err);
      fail(err, "%s", msg.c_str());
    }
    switch (out.type) {
    case TYPE_SCALAR:
      return Value::scalar(out.x);
    case TYPE_SERIES: {
      need_data(c);
      auto x = std::make_shared<std::vector<double>>(out.series, out.series + c.n);
      g_free(out.series);
      return Value::series(x);
    }
    case TYPE_MATRIX:
      return Value::matrix(wrap_matrix(out.m));
    case TYPE_BUNDLE: {
      Value r;
      r.type = TYPE_BUNDLE;
      r.bundle = std::shared_ptr<Bundle>(out.b, vemzo_bundle_destroy);
      return r;
    }
    default:
      fail(E_TYPES, "%s: the model gave a value of an unknown type", s.c_str());
    }
  }
  if (s == "$nobs" || s == "$t1" || s == "$t2" || s == "$pd" || s == "$nvars" || s == "$datatype") {
    if (c.d == nullptr) {
      if (s == "$nobs" || s == "$nvars" || s == "$datatype")
        return Value::scalar(0);
      fail(E_NODATA, "%s: no dataset is in use", s.c_str());
    }
    if (s == "$nobs")
      return Value::scalar(c.n > 0 ? c.t2 - c.t1 + 1 : 0);
    if (s == "$t1")
      return Value::scalar(c.t1 + 1);
    if (s == "$t2")
      return Value::scalar(c.t2 + 1);
    if (s == "$pd")
      return Value::scalar(c.d->frequency);
    if (s == "$nvars")
      return Value::scalar(c.d->series_count);
    int dt = c.n == 0 ? 0 : dataset_is_panel(c.d) ? 3 : dataset_is_time_series(c.d) ? 2 : 1;
    return Value::scalar(dt);
  }
  if (s == "$pi")
    return Value::scalar(M_PI);
  if (s == "$test" || s == "$pvalue") {
    // the statistic and p-value of the last test a command ran
    double x = s == "$test" ? get_last_test_statistic() : get_last_pvalue();
    if (std::isnan(x))
      fail(E_BADSTAT, "%s: no test result is available", s.c_str());
    return Value::scalar(x);
  }
  fail(E_UNKVAR, "unknown accessor '%s'", s.c_str());
}

double sc_op(int op, double a, double b) {
  switch (op) {
  case OP_ADD:
    return a + b;
  case OP_SUB:
    return a - b;
  case OP_MUL:
  case OP_DOTMUL:
    return a * b;
  case OP_DIV:
  case OP_DOTDIV:
    return a / b;
  case OP_MOD:
    return std::fmod(a, b);
  case OP_POW:
  case OP_DOTPOW:
    return b == 2 ? a * a : std::pow(a, b); // a * a is exactly pow(a, 2)
  }
  if (std::isnan(a) || std::isnan(b))
    return NAN;
  switch (op) {
  case OP_EQ:
    return a == b;
  case OP_NE:
    return a != b;
  case OP_LT:
    return a < b;
  case OP_GT:
    return a > b;
  case OP_LE:
    return a <= b;
  case OP_GE:
    return a >= b;
  case OP_AND:
    return a != 0 && b != 0;
  case OP_OR:
    return a != 0 || b != 0;
  }
  return NAN;
}

const char *op_name(int op) {
  static const char *names[] = {
      "",   "+",  "-", "*", "/",  "%",  "^",  ".*", "./", ".^", "\\", "~", "|",
      "==", "!=", "<", ">", "<=", ">=", "&&", "||", "-",  "!",  "+",  "'"};
  return op >= 0 && op <= OP_TRANSPOSE ? names[op] : "?";
}

[[noreturn]] void type_mismatch(int op, const Value &a, const Value &b) {
  fail(E_TYPES, "type mismatch: %s %s %s", vemzo_type_get_name(a.type), op_name(op),
       vemzo_type_get_name(b.type));
}

bool is_numeric(const Value &v) {
  return v.type == TYPE_SCALAR || v.type == TYPE_SERIES || v.type == TYPE_MATRIX;
}

Value matrix_binary(Ctx &c, int op, const Value &a, const Value &b) {
  MatrixPtr A = to_matrix(c, a, op_name(op));
  MatrixPtr B = to_matrix(c, b, op_name(op));
  bool as = A->rows == 1 && A->cols == 1, bs = B->rows == 1 && B->cols == 1;
  auto ea = emap(*A);
  auto eb = emap(*B);
  bool empty = A->rows * A->cols == 0 || B->rows * B->cols == 0;
  if (empty && (op == OP_DIV || op == OP_LDIV || op == OP_POW))
    fail(E_INVARG, "%s: the matrix is empty", op_name(op));
  if ((op == OP_DIV && !as && !bs) || op == OP_LDIV || (op == OP_POW && !as)) {
    // These decompose a matrix, which needs finite values.
    for (const Matrix *m : {A.get(), B.get()})
      for (int i = 0; i < m->rows * m->cols; i++)
        if (!std::isfinite(m->val[i]))
          fail(E_MISSDATA, "%s: a matrix holds missing or non-finite values", op_name(op));
  }
  switch (op) {
  case OP_MUL:
    if (as || bs)
      break;
    if (A->cols != B->rows)
      fail(E_NONCONF, "matrices not conformable for *: %d x %d and %d x %d", A->rows, A->cols,
           B->rows, B->cols);
    return matrix_value(ea * eb);
  case OP_DIV:
    if (bs || as)
      break;
    if (B->rows != B->cols)
      fail(E_NOTSQUARE, "matrix division: the divisor is not square");
    if (A->cols != B->rows)
      fail(E_NONCONF, "matrices not conformable for /");
    {
      Eigen::FullPivLU<Eigen::MatrixXd> lu(eb.transpose());
      if (!lu.isInvertible())
        fail(E_SINGULAR, "matrix division: the divisor is singular");
      return matrix_value(lu.solve(ea.transpose()).transpose());
    }
  case OP_LDIV:
    if (A->rows != B->rows)
      fail(E_NONCONF, "matrices not conformable for \\");
    {
      Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(ea);
      if (qr.rank() < std::min(A->rows, A->cols))
        fail(E_SINGULAR, "matrix is singular");
      return matrix_value(qr.solve(eb));
    }
  case OP_POW: {
    if (!bs)
      fail(E_TYPES, "matrix power: the exponent must be a scalar");
    double k = B->val[0];
    if (as)
      break;
    if (A->rows != A->cols)
      fail(E_NOTSQUARE, "matrix power: the matrix is not square");
    if (k != std::floor(k) || std::fabs(k) > 1e9)
      fail(E_INVARG, "matrix power: the exponent must be an integer");
    Eigen::MatrixXd base = ea;
    if (k < 0) {
      Eigen::FullPivLU<Eigen::MatrixXd> lu(base);
      if (!lu.isInvertible())
        fail(E_SINGULAR, "matrix is singular");
      base = lu.inverse();
      k = -k;
    }
    Eigen::MatrixXd r = Eigen::MatrixXd::Identity(A->rows, A->cols);
    for (long p = (long)k; p > 0; p >>= 1) {
      if (p & 1)
        r = r * base;
      if (p > 1)
        base = base * base;
    }
    return matrix_value(r);
  }
  case OP_HCAT:
    if (A->rows * A->cols == 0)
      return Value::matrix(B);
    if (B->rows * B->cols == 0)
      return Value::matrix(A);
    if (A->rows != B->rows)
      fail(E_NONCONF, "~: the matrices have %d and %d rows", A->rows, B->rows);
    {
      Eigen::MatrixXd r(A->rows, A->cols + B->cols);
      r << ea, eb;
      return matrix_value(r);
    }
  case OP_VCAT:
    if (A->rows * A->cols == 0)
      return Value::matrix(B);
    if (B->rows * B->cols == 0)
      return Value::matrix(A);
    if (A->cols != B->cols)
      fail(E_NONCONF, "|: the matrices have %d and %d columns", A->cols, B->cols);
    {
      Eigen::MatrixXd r(A->rows + B->rows, A->cols);
      r << ea, eb;
      return matrix_value(r);
    }
  default:
    break;
  }
  // Element by element, a 1 x 1 operand spread over the other.
  if (!as && !bs && (A->rows != B->rows || A->cols != B->cols))
    fail(E_NONCONF, "matrices not conformable for %s: %d x %d and %d x %d", op_name(op), A->rows,
         A->cols, B->rows, B->cols);
  const Matrix &big = (as && !bs) ? *B : *A;
  MatrixPtr r = make_matrix(big.rows, big.cols);
  size_t n = (size_t)big.rows * big.cols;
  for (size_t i = 0; i < n; i++) {
    double x = as ? A->val[0] : A->val[i];
    double y = bs ? B->val[0] : B->val[i];
    r->val[i] = sc_op(op == OP_POW ? OP_DOTPOW : op, x, y);
  }
  return Value::matrix(r);
}

} // namespace

Value binary_op(Ctx &c, int op, const Value &a, const Value &b) {
  if (a.type == TYPE_SCALAR && b.type == TYPE_SCALAR) {
    if (op == OP_HCAT || op == OP_VCAT)
      return matrix_binary(c, op, a, b);
    return Value::scalar(na_fix(sc_op(op, a.x, b.x)));
  }
  if (a.type == TYPE_STRING || b.type == TYPE_STRING) {
    if (a.type != TYPE_STRING || b.type != TYPE_STRING)
      type_mismatch(op, a, b);
    if (op == OP_HCAT)
      return Value::string(*a.str + *b.str);
    if (op == OP_EQ)
      return Value::scalar(*a.str == *b.str);
    if (op == OP_NE)
      return Value::scalar(*a.str != *b.str);
    type_mismatch(op, a, b);
  }
  if (!is_numeric(a) || !is_numeric(b))
    type_mismatch(op, a, b);
  if (a.type == TYPE_SERIES || b.type == TYPE_SERIES) {
    if ((a.type == TYPE_MATRIX && !is_scalarish(a)) || (b.type == TYPE_MATRIX && !is_scalarish(b)))
      type_mismatch(op, a, b);
    if (op == OP_HCAT || op == OP_VCAT || op == OP_LDIV)
      type_mismatch(op, a, b);
    // A temporary series operand that nothing else holds takes the result.
    std::shared_ptr<std::vector<double>> s;
    if (a.type == TYPE_SERIES && a.sown && a.sown.use_count() == 1)
      s = a.sown;
    else if (b.type == TYPE_SERIES && b.sown && b.sown.use_count() == 1)
      s = b.sown;
    if (s) {
      std::fill(s->begin(), s->begin() + c.t1, NAN);
      std::fill(s->begin() + c.t2 + 1, s->end(), NAN);
    } else {
      s = new_series(c);
    }
    double *o = s->data();
    const int t1 = c.t1, t2 = c.t2;
    // Plain loops for the common operators; na_fix is applied in the same pass.
#define VZ_LOOP(expr)                                                                              \
  for (int t = t1; t <= t2; t++)                                                                   \
    o[t] = na_fix(expr);
    if (a.type == TYPE_SERIES && b.type == TYPE_SERIES) {
      const double *x = a.sview, *y = b.sview;
      switch (op) {
      case OP_ADD:
        VZ_LOOP(x[t] + y[t]) break;
      case OP_SUB:
        VZ_LOOP(x[t] - y[t]) break;
      case OP_MUL:
      case OP_DOTMUL:
        VZ_LOOP(x[t] * y[t]) break;
      case OP_DIV:
      case OP_DOTDIV:
        VZ_LOOP(x[t] / y[t]) break;
      default:
        VZ_LOOP(sc_op(op, x[t], y[t])) break;
      }
    } else if (a.type == TYPE_SERIES) {
      const double *x = a.sview;
      double y = scalar_of(b);
      bool pow = op == OP_POW || op == OP_DOTPOW;
      if (pow && y == 2) {
        VZ_LOOP(x[t] * x[t]) // exactly what pow(x, 2) gives
      } else if (pow && y == 1) {
        VZ_LOOP(x[t])
      } else {
        switch (op) {
        case OP_ADD:
          VZ_LOOP(x[t] + y) break;
        case OP_SUB:
          VZ_LOOP(x[t] - y) break;
        case OP_MUL:
        case OP_DOTMUL:
          VZ_LOOP(x[t] * y) break;
        case OP_DIV:
        case OP_DOTDIV:
          VZ_LOOP(x[t] / y) break;
        default:
          VZ_LOOP(sc_op(op, x[t], y)) break;
        }
      }
    } else {
      double x = scalar_of(a);
      const double *y = b.sview;
      switch (op) {
      case OP_ADD:
        VZ_LOOP(x + y[t]) break;
      case OP_SUB:
        VZ_LOOP(x - y[t]) break;
      case OP_MUL:
      case OP_DOTMUL:
        VZ_LOOP(x * y[t]) break;
      case OP_DIV:
      case OP_DOTDIV:
        VZ_LOOP(x / y[t]) break;
      default:
        VZ_LOOP(sc_op(op, x, y[t])) break;
      }
    }
#undef VZ_LOOP
    return Value::series(s);
  }
  return matrix_binary(c, op, a, b);
}

namespace {

Value unary_op(Ctx &c, int op, const Value &a) {
  if (op == OP_PLUS) {
    if (!is_numeric(a))
      fail(E_TYPES, "type mismatch: + %s", vemzo_type_get_name(a.type));
    return a;
  }
  if (op == OP_TRANSPOSE) {
    if (a.type == TYPE_SCALAR)
      return a;
    if (a.type != TYPE_MATRIX)
      fail(E_TYPES, "type mismatch: %s'", vemzo_type_get_name(a.type));
    return matrix_value(emap(*a.m).transpose());
  }
  if (op == OP_NEG) {
    if (!is_numeric(a))
      fail(E_TYPES, "type mismatch: - %s", vemzo_type_get_name(a.type));
    return apply_elementwise(c, a, [](double x) { return -x; });
  }
  if (!is_numeric(a))
    fail(E_TYPES, "type mismatch: ! %s", vemzo_type_get_name(a.type));
  return apply_elementwise(c, a, [](double x) { return std::isnan(x) ? NAN : (double)(x == 0); });
}

Value eval_ternary(Ctx &c, const Node &n) {
  Value cond = eval(c, *n.kids[0]);
  if (is_scalarish(cond)) {
    double x = scalar_of(cond);
    if (std::isnan(x))
      return Value::scalar(NAN);
    return eval(c, *n.kids[x != 0 ? 1 : 2]);
  }
  if (cond.type != TYPE_SERIES)
    fail(E_TYPES, "?: the condition must be a scalar or series, not a %s",
         vemzo_type_get_name(cond.type));
  Value a = to_series(c, eval(c, *n.kids[1]), "?:");
  Value b = to_series(c, eval(c, *n.kids[2]), "?:");
  auto s = new_series(c);
  for (int t = c.t1; t <= c.t2; t++) {
    double x = cond.sview[t];
    (*s)[t] = std::isnan(x) ? NAN : x != 0 ? a.sview[t] : b.sview[t];
  }
  return Value::series(s);
}

Value eval_lag(Ctx &c, const Node &n) {
  int v = find_series(c, n);
  if (v < 0) {
    if (find_var(n))
      fail(E_TYPES, "'%s' is not a series (and no function)", n.text.c_str());
    fail(E_UNKVAR, "The symbol '%s' is undefined (no series or function of that name)",
         n.text.c_str());
  }
  double kx = to_scalar(eval(c, *n.kids[0]), "lag");
  if (std::isnan(kx) || kx != std::floor(kx) || std::fabs(kx) > 1e9)
    fail(E_INVARG, "%s(%g): the lag must be an integer", n.text.c_str(), kx);
  int k = (int)kx;
  const double *x = c.d->values[v];
  auto s = new_series(c);
  double *o = s->data();
  int pd = dataset_is_panel(c.d) ? panel_periods(c.d) : 0;
  if (pd <= 0) {
    // Not a panel: one shifted copy of the observations that exist.
    long lo = std::max<long>(c.t1, -(long)k), hi = std::min<long>(c.t2, (long)c.n - 1 - k);
    for (long t = lo; t <= hi; t++)
      o[t] = x[t + k];
  } else {
    for (int t = c.t1; t <= c.t2; t++) {
      long u = (long)t + k;
      if (u >= 0 && u < c.n && t / pd == u / pd)
        o[t] = x[u];
    }
  }
  return Value::series(s);
}

// An observation index: a 1-based number or an observation label.
int obs_index(Ctx &c, const Value &iv) {
  need_data(c);
  if (iv.type == TYPE_STRING) {
    int t = dateton(iv.str->c_str(), c.d);
    if (t < 0)
      fail(E_DATA, "'%s' is not an observation of the dataset", iv.str->c_str());
    vemzo_error_clear();
    return t;
  }
  double x = to_scalar(iv, "observation");
  if (std::isnan(x) || x != std::floor(x) || x < 1 || x > c.n)
    fail(E_RANGE, "observation %g is out of range (1 to %d)", x, c.n);
  return (int)x - 1;
}

// The 0-based positions one index argument selects within 0..len-1.
std::vector<int> index_positions(Ctx &c, const Node &arg, int len) {
  std::vector<int> pos;
  auto check = [&](double x) {
    if (std::isnan(x) || x != std::floor(x) || x < 1 || x > len)
      fail(E_RANGE, "index value %g is out of bounds (1 to %d)", x, len);
    return (int)x - 1;
  };
  if (arg.kind == NK::Empty) {
    for (int i = 0; i < len; i++)
      pos.push_back(i);
  } else if (arg.kind == NK::Range) {
    int a = check(to_scalar(eval(c, *arg.kids[0]), "range"));
    int b =
        arg.kids[1]->kind == NK::Empty ? len - 1 : check(to_scalar(eval(c, *arg.kids[1]), "range"));
    for (int i = a; i <= b; i++)
      pos.push_back(i);
  } else {
    Value v = eval(c, arg);
    if (v.type == TYPE_SCALAR) {
      pos.push_back(check(v.x));
    } else if (v.type == TYPE_MATRIX) {
      size_t n = (size_t)v.m->rows * v.m->cols;
      for (size_t i = 0; i < n; i++)
        pos.push_back(check(v.m->val[i]));
    } else {
      fail(E_TYPES, "an index must be a scalar, a range or a matrix, not a %s",
           vemzo_type_get_name(v.type));
    }
  }
  return pos;
}

Value eval_index(Ctx &c, const Node &n) {
  Value base = eval(c, *n.kids[0]);
  size_t nidx = n.kids.size() - 1;
  switch (base.type) {
  case TYPE_SERIES: {
    if (nidx != 1 || n.kids[1]->kind == NK::Empty || n.kids[1]->kind == NK::Range)
      fail(E_PARSE, "a series takes one observation index");
    int t = obs_index(c, eval(c, *n.kids[1]));
    return Value::scalar(base.sview[t]);
  }
  case TYPE_MATRIX: {
    const Matrix &m = *base.m;
    if (nidx == 1) {
      std::vector<int> p = index_positions(c, *n.kids[1], m.rows * m.cols);
      if (p.size() == 1)
        return Value::scalar(m.val[p[0]]);
      bool row = m.rows == 1;
      MatrixPtr r = make_matrix(row ? 1 : (int)p.size(), row ? (int)p.size() : 1);
      for (size_t i = 0; i < p.size(); i++)
        r->val[i] = m.val[p[i]];
      return Value::matrix(r);
    }
    std::vector<int> ri = index_positions(c, *n.kids[1], m.rows);
    std::vector<int> ci = index_positions(c, *n.kids[2], m.cols);
    if (ri.size() == 1 && ci.size() == 1)
      return Value::scalar(m.val[ci[0] * m.rows + ri[0]]);
    MatrixPtr r = make_matrix((int)ri.size(), (int)ci.size());
    for (size_t j = 0; j < ci.size(); j++)
      for (size_t i = 0; i < ri.size(); i++)
        r->val[j * ri.size() + i] = m.val[ci[j] * m.rows + ri[i]];
    return Value::matrix(r);
  }
  case TYPE_ARRAY: {
    if (nidx != 1)
      fail(E_PARSE, "an array takes one index");
    std::vector<int> p = index_positions(c, *n.kids[1], (int)base.array->items.size());
    if (p.size() != 1)
      fail(E_TYPES, "an array element is chosen by one number");
    return base.array->items[p[0]];
  }
  case TYPE_LIST: {
    if (nidx != 1)
      fail(E_PARSE, "a list takes one index");
    std::vector<int> p = index_positions(c, *n.kids[1], (*base.list)[0]);
    if (p.size() != 1)
      fail(E_TYPES, "a list element is chosen by one number");
    return Value::scalar((*base.list)[p[0] + 1]);
  }
  case TYPE_STRING: {
    if (nidx != 1)
      fail(E_PARSE, "a string takes one index");
    std::vector<int> p = index_positions(c, *n.kids[1], (int)base.str->size());
    std::string s;
    for (int i : p)
      s += (*base.str)[i];
    return Value::string(s);
  }
  case TYPE_BUNDLE: {
    if (nidx != 1)
      fail(E_PARSE, "a bundle takes one key");
    std::string key = to_string(eval(c, *n.kids[1]), "bundle key");
    auto it = base.bundle->items.find(key);
    if (it == base.bundle->items.end())
      fail(E_NOTFOUND, "the bundle has no member '%s'", key.c_str());
    return it->second;
  }
  default:
    fail(E_TYPES, "a %s cannot be indexed", vemzo_type_get_name(base.type));
  }
}

Value eval_matlit(Ctx &c, const Node &n) {
  Eigen::MatrixXd all(0, 0);
  for (const auto &row : n.kids) {
    Eigen::MatrixXd r(0, 0);
    for (const auto &el : row->kids) {
      Value v = eval(c, *el);
      MatrixPtr m = to_matrix(c, v, "{}");
      if (m->rows * m->cols == 0)
        continue;
      if (r.size() == 0) {
        r = emap(*m);
      } else {
        if (r.rows() != m->rows)
          fail(E_NONCONF, "{}: the elements of a row differ in height");
        Eigen::MatrixXd t(r.rows(), r.cols() + m->cols);
        t << r, emap(*m);
        r = t;
      }
    }
    if (r.size() == 0)
      continue;
    if (all.size() == 0) {
      all = r;
    } else {
      if (all.cols() != r.cols())
        fail(E_NONCONF, "{}: the rows differ in length");
      Eigen::MatrixXd t(all.rows() + r.rows(), all.cols());
      t << all, r;
      all = t;
    }
  }
  return matrix_value(all);
}

// The lag series of a lag term of a list literal: each member of a named
// list, or the one series, at each offset.
void listlit_lags(Ctx &c, const Node &k, std::vector<int> &out) {
  need_data(c);
  std::vector<int> members;
  int v = find_series(c, k);
  Value *s = v < 0 ? find_var(k) : nullptr;
  if (v >= 0)
    members.push_back(v);
  else if (s && s->type == TYPE_LIST)
    members.assign(s->list->begin() + 1, s->list->end());
  else
    fail(E_UNKVAR, "'%s' is not a series or a list", k.text.c_str());
  for (int m : members) {
    for (const auto &o : k.kids) {
      int w = laggenr(m, -(int)o->num, c.d);
      if (w < 0) {
        std::string why = vemzo_errmsg_get(); // the buffer is reused for the new message
        fail(E_DATA, "%s", why.c_str());
      }
      out.push_back(w);
    }
  }
}

Value eval_listlit(Ctx &c, const Node &n) {
  std::vector<int> out;
  for (const auto &k : n.kids) {
    if (k->kind == NK::Lag) {
      listlit_lags(c, *k, out);
      continue;
    }
    if (k->kind == NK::Num) {
      if (c.d == nullptr || !(k->num >= 0 && k->num < c.d->series_count) ||
          k->num != std::floor(k->num))
        fail(E_UNKVAR, "%g is not the number of a series", k->num);
      int v = (int)k->num;
      out.push_back(v);
      continue;
    }
    if (k->text == "null")
      continue;
    if (k->text == "dataset" && c.d && !find_var(*k) && find_series(c, *k) < 0) {
      for (int v = 1; v < c.d->series_count; v++) // every series but the constant
        if (!series_is_hidden(c.d, v))
          out.push_back(v);
      continue;
    }
    int v = find_series(c, *k);
    if (v >= 0) {
      out.push_back(v);
      continue;
    }
    Value *s = find_var(*k);
    if (s && s->type == TYPE_LIST) {
      for (int i = 1; i <= (*s->list)[0]; i++)
        out.push_back((*s->list)[i]);
      continue;
    }
    if (s)
      fail(E_TYPES, "'%s' is a %s, not a series or list", k->text.c_str(),
           vemzo_type_get_name(s->type));
    fail(E_UNKVAR, "The symbol '%s' is undefined", k->text.c_str());
  }
  return make_list(out);
}

} // namespace

// Evaluates a node made only of numbers, scalar variables and arithmetic
// without building values (the inner loop of scripts). False when the node
// needs the general evaluator; nothing has been changed then.
// A number or a scalar variable read in place; false for anything else.
inline bool fast_leaf(const Node &n, double *out) {
  if (n.kind == NK::Num) {
    *out = n.num;
    return true;
  }
  if (n.kind != NK::Name)
    return false;
  Value *s = n.slot && n.slot_gen == store_generation() ? n.slot : find_var(n);
  if (s == nullptr || s->type != TYPE_SCALAR)
    return false;
  *out = s->x;
  return true;
}

bool fast_scalar(Ctx &c, const Node &n, double *out) {
  switch (n.kind) {
  case NK::Num:
    *out = n.num;
    return true;
  case NK::Name:
    return fast_leaf(n, out);
  case NK::Unary: {
    double a;
    if (n.op != OP_NEG || !fast_scalar(c, *n.kids[0], &a))
      return false;
    *out = -a;
    return true;
  }
  case NK::Binary: {
    if (n.op == OP_HCAT || n.op == OP_VCAT || n.op == OP_LDIV)
      return false;
    double a, b;
    const Node &l = *n.kids[0], &r = *n.kids[1];
    if (n.op <= OP_POW && fast_leaf(l, &a) && fast_leaf(r, &b)) {
      // "x + 1" and the like without recursion
      double v;
      switch (n.op) {
      case OP_ADD:
        v = a + b;
        break;
      case OP_SUB:
        v = a - b;
        break;
      case OP_MUL:
        v = a * b;
        break;
      default:
        v = sc_op(n.op, a, b);
        break;
      }
      *out = na_fix(v);
      return true;
    }
    if (!fast_scalar(c, l, &a))
      return false;
    if ((n.op == OP_AND || n.op == OP_OR) && !std::isnan(a) && ((n.op == OP_AND) == (a == 0))) {
      *out = n.op == OP_OR;
      return true;
    }
    if (!fast_scalar(c, *n.kids[1], &b))
      return false;
    *out = na_fix(sc_op(n.op, a, b));
    return true;
  }
  default:
    return false;
  }
}

Value eval(Ctx &c, const Node &n) {
  switch (n.kind) {
  case NK::Num:
    return Value::scalar(n.num);
  case NK::Str:
    return Value::string(n.text);
  case NK::Name:
    return eval_name(c, n);
  case NK::Dollar:
    return eval_dollar(c, n);
  case NK::Unary:
    return unary_op(c, n.op, eval(c, *n.kids[0]));
  case NK::Binary: {
    if (n.op == OP_AND || n.op == OP_OR) {
      Value a = eval(c, *n.kids[0]);
      if (a.type == TYPE_SCALAR && !std::isnan(a.x)) {
        // Scalars short-circuit, so "i <= n && m[i] > 0" is safe.
        if (n.op == OP_AND && a.x == 0)
          return Value::scalar(0);
        if (n.op == OP_OR && a.x != 0)
          return Value::scalar(1);
      }
      return binary_op(c, n.op, a, eval(c, *n.kids[1]));
    }
    Value a = eval(c, *n.kids[0]);
    return binary_op(c, n.op, a, eval(c, *n.kids[1]));
  }
  case NK::Ternary:
    return eval_ternary(c, n);
  case NK::Call: {
    std::vector<Value> args;
    if (!n.fn->raw_args) {
      args.reserve(n.kids.size());
      for (size_t i = 0; i < n.kids.size(); i++) {
        const Node &k = *n.kids[i];
        // randgen(N, 0, 1): a bare distribution code is read as its text.
        if (i == 0 && n.fn->dist_arg && k.kind == NK::Name && k.text.size() <= 6 &&
            store_lookup(k.text) == nullptr && find_series(c, k) < 0)
          args.push_back(Value::string(k.text));
        else
          args.push_back(eval(c, k));
      }
    }
    return n.fn->fn(c, args, n);
  }
  case NK::Lag:
    return eval_lag(c, n);
  case NK::Index:
    return eval_index(c, n);
  case NK::Member: {
    Value b = eval(c, *n.kids[0]);
    if (b.type != TYPE_BUNDLE)
      fail(E_TYPES, "'.%s': a bundle is needed, not a %s", n.text.c_str(),
           vemzo_type_get_name(b.type));
    auto it = b.bundle->items.find(n.text);
    if (it == b.bundle->items.end())
      fail(E_NOTFOUND, "the bundle has no member '%s'", n.text.c_str());
    return it->second;
  }
  case NK::MatLit:
    return eval_matlit(c, n);
  case NK::ListLit:
    return eval_listlit(c, n);
  case NK::Range:
  case NK::Empty:
    fail(E_PARSE, "syntax error: a range is allowed only inside [ ]");
  }
  fail(E_UNSPEC, "internal error in the generator");
}

} // namespace genr

// ---- Statements and programs -------------------------------------------------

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
};

namespace {

thread_local int last_output_type = 0;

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
    for (int i = 0; i < v.m->rows; i++) {
      for (int j = 0; j < v.m->cols; j++)
        pprintf(c.prn, "%12g", v.m->val[j * v.m->rows + i]);
      pputc(c.prn, '\n');
    }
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
  for (int t = c.t1; t <= c.t2; t++)
    dst[t] = v.sview[t];
}

Value current_value(Ctx &c, GenrProgram &p) {
  Node nm(NK::Name);
  nm.text = p.target;
  return eval(c, nm);
}

Value *target_slot(GenrProgram &p) {
  if (p.slot && p.slot_gen == store_generation())
    return p.slot;
  p.slot = store_lookup(p.target);
  p.slot_gen = store_generation();
  return p.slot;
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
    } else {
      *slot = storable(c, convert_for(c, slot->type, std::move(v), name));
      if (p.elem && slot->type == TYPE_ARRAY && slot->array->elem_type != p.elem)
        fail(E_TYPES, "'%s' is an array of another type", name.c_str());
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
  if (type == TYPE_ARRAY && v.type == TYPE_NONE) {
    Value a;
    a.type = TYPE_ARRAY;
    a.array = std::shared_ptr<VArray>(new VArray, vemzo_array_destroy);
    a.array->elem_type = p.elem ? p.elem : TYPE_STRING;
    v = a;
  }
  Value conv = storable(c, convert_for(c, type, std::move(v), name));
  if (type == TYPE_ARRAY && p.elem && conv.array->elem_type != p.elem)
    fail(E_TYPES, "an array of %s cannot be a %s array", vemzo_type_get_name(conv.array->elem_type),
         vemzo_type_get_name(p.elem));
  Value *ns = store_set(name, std::move(conv));
  if (c.prn) {
    if (ns->type == TYPE_SCALAR)
      pprintf(c.prn, "Generated scalar %s = %g\n", name.c_str(), ns->x);
    else
      pprintf(c.prn, "Generated %s %s\n", vemzo_type_get_name(ns->type), name.c_str());
  }
  return ns->type;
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
    int t = obs_index(c, eval(c, *ix.kids[1]));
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
        if (c.prn)
          pprintf(c.prn, "Replaced scalar %s = %g\n", p.target.c_str(), slot->x);
        return TYPE_SCALAR;
      }
    }
    // The value already worked out above is not worked out again.
    Value v = fast ? Value::scalar(fx) : eval(c, *p.rhs);
    if (p.aop != 0) {
      if (p.target_ix)
        fail(E_PARSE, "syntax error: '%s=' needs a plain name", op_name(p.aop));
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

int run_program(GenrProgram *prog, Dataset *dset, PrintBuffer *prn, Value *result) {
  if (prog == nullptr)
    return E_INVARG;
  Ctx c;
  GenrProgram &p = *prog;
  if (p.kind == ST_ASSIGN && prn == nullptr && p.target_ix == nullptr && p.slot &&
      p.slot_gen == store_generation() && p.slot->type == TYPE_SCALAR &&
      (p.decl == TYPE_ANY || p.decl == TYPE_SCALAR)) {
    // A scalar computed into a scalar seen before: the inner loop of scripts.
    // fast_scalar neither throws nor needs the dataset.
    double fx;
    if (fast_scalar(c, *p.rhs, &fx)) {
      p.slot->x = p.aop ? na_fix(sc_op(p.aop, p.slot->x, fx)) : fx;
      last_output_type = TYPE_SCALAR;
      return 0;
    }
  }
  setup_ctx(c, dset, prn);
  try {
    int type = real_exec(*prog, c, result);
    last_output_type = type;
    return 0;
  } catch (const GenrError &e) {
    vemzo_errmsg_set(e.msg.c_str());
    return e.code;
  } catch (const std::bad_alloc &) {
    vemzo_errmsg_set("Out of memory!");
    return E_ALLOC;
  }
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

double generate_scalar(const char *s, Dataset *dset, int *err) {
  Value v;
  int e = eval_expression(s, dset, &v);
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

void genr_program_free(GenrProgram *prog) {
  delete prog;
}

void genr_set_model_accessor(GenrModelAccessor func, void *data) {
  model_accessor = func;
  model_accessor_data = data;
}

int genr_is_model_accessor(const char *name) {
  if (name == nullptr)
    return 0;
  for (int i = 0; model_accessors[i]; i++)
    if (std::strcmp(name, model_accessors[i]) == 0)
      return 1;
  return 0;
}

int genr_sample_condition(const char *cond, const Dataset *dset, char *mask) {
  if (dset == nullptr || mask == nullptr)
    return E_DATA;
  Dataset tmp = *dset; // the condition is read over every observation
  tmp.sample_first = 0;
  tmp.sample_last = dset->obs_count - 1;
  Value v;
  int err = eval_expression(cond, &tmp, &v);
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
