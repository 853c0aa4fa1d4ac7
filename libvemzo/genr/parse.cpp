// The generator's tokenizer and its parser of expressions to a syntax tree.
#include "libvemzo/genr/genr_parse.h"

#include <vemzo/errors.h>

#include <glib.h>

#include <cstring>

namespace genr {

namespace {

// Turns the text of a formula into a syntax tree in two passes. tokenize() cuts the text into a
// list of tokens closed by an end token, and Parser then walks that list by recursive descent,
// moving the shared cursor pos. The ternary, the binary operators, signs and powers, postfix forms
// and primaries each have a level that calls the next tighter one, and brackets lead back to
// parse_expr(). Each parse method leaves pos on the first token it did not consume, so its caller
// must decide whether that token may stand there.
const char *const ops2[] = {".*", "./", ".^", "==", "!=", "<=", ">=", "&&", "||",
                            "+=", "-=", "*=", "/=", "^=", "~=", "|=", "<>", nullptr};
// Characters that are operators on their own. The double quote is absent because it opens a
// string, while the single quote is here as the transpose operator.
const char ops1[] = "+-*/%^\\~|<>!?:,;()[]{}='.&";

} // namespace

// The branches are tried in a fixed order: number, name, string, operator. A dot followed by a
// digit therefore starts a number such as .5, and only otherwise an operator.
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
      // The exponent is taken only when a digit follows the e, directly or after a sign. In "1e-5"
      // the skip by two passes "e-" and the loop reads the 5.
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
      // Unlike strtod(), g_ascii_strtod() ignores the locale, so the decimal point is a dot
      // everywhere.
      tk.num = g_ascii_strtod(text.c_str(), nullptr);
      // A letter touching a number is refused here, so "2x" is an error rather than two tokens. A
      // bare "1e" ends here too, as its e was not taken as an exponent.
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
      // Two-character operators go first, or "<=" would come out as "<" and "=". An empty tk.s
      // after the loop means that none matched.
      for (int i = 0; ops2[i]; i++) {
        if (p[0] == ops2[i][0] && p[1] == ops2[i][1]) {
          tk.s = ops2[i];
          break;
        }
      }
      if (tk.s.empty()) {
        if (std::strchr(ops1, ch) == nullptr || ch == '\0') {
          char bad[8] = {0};
          // The length of the UTF-8 character is looked up from its first byte, so the message
          // shows a whole character and not a broken piece. The zeroed buffer keeps the copy
          // terminated.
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

void Parser::unexpected() const {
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

// The condition is read without a ternary of its own, but both branches may hold one, so a ? b : c
// ? d : e groups as a ? b : (c ? d : e).
NodeP Parser::parse_expr() {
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

// Returns 0 for a token that is not a binary operator and then leaves *prec alone. Assignment
// forms such as "+=" give 0 and so end an expression, as do the powers, which parse_unary()
// handles.
int Parser::binop_of(const Tok &t, int *prec) {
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
NodeP Parser::parse_binary(int minprec) {
  NodeP lhs = parse_unary();
  while (true) {
    int prec = 0;
    int op = binop_of(peek(), &prec);
    if (op == 0 || prec < minprec)
      return lhs;
    pos++;
    // Asking for one level tighter makes equal operators group to the left: in 1-2-3 the right
    // side stops at the second minus, giving (1-2)-3. In 1+2*3 the product still binds first, as 6
    // meets the minimum of 6.
    NodeP rhs = parse_binary(prec + 1);
    lhs = binary(op, std::move(lhs), std::move(rhs));
  }
}

// Unary operators bind less tightly than powers: -2^2 is -4.
NodeP Parser::parse_unary() {
  if (is_op("&")) {
    // &name hands a function the variable itself
    if (peek(1).t != T_NAME)
      fail(E_PARSE, "syntax error: '&' must be followed by a variable name");
    NodeP n = mk(NK::Unary);
    n->op = OP_ADDR;
    n->kids.push_back(mk(NK::Name));
    n->kids[0]->text = peek(1).s;
    pos += 2;
    return n;
  }
  if (is_op("-") || is_op("+") || is_op("!")) {
    int op = is_op("-") ? OP_NEG : is_op("+") ? OP_PLUS : OP_NOT;
    pos++;
    NodeP n = mk(NK::Unary);
    n->op = op;
    // The recursion lets signs pile up, as in --x, and takes in a following power, but no binary
    // operator: !a == b is (!a) == b.
    n->kids.push_back(parse_unary());
    return n;
  }
  NodeP base = parse_postfix();
  if (is_op("^") || is_op(".^")) {
    int op = is_op("^") ? OP_POW : OP_DOTPOW;
    pos++;
    // Reading the exponent as a unary expression allows 2^-1 and makes powers group to the right:
    // 2^3^2 is 2^9.
    return binary(op, std::move(base), parse_unary());
  }
  return base;
}

// Appends one kid per index up to the closing bracket, with an Empty node for a blank one: [,2]
// gives Empty and 2, [1,] gives 1 and Empty. Entirely empty brackets are an error.
void Parser::parse_index_args(Node &n, const char *close) {
  if (is_op(close))
    unexpected();
  while (true) {
    if (is_op(",") || is_op(close)) {
      n.kids.push_back(mk(NK::Empty));
    } else {
      // parse_binary() rather than parse_expr() leaves the ":" to the range. A ternary used as an
      // index needs parentheses.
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

NodeP Parser::parse_postfix() {
  NodeP n = parse_primary();
  while (true) {
    if (is_op("(") && n->kind == NK::Name && n->text == "_") {
      n = parse_bundle_literal();
    } else if (is_op("(") && n->kind == NK::Name) {
      pos++;
      // A name that is no builtin becomes a Lag node, as in y(-1), which must have exactly one
      // argument; with any other count it is reported as an unknown function.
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
        // A negative max_args means that there is no upper limit.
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
      // The first kid is the indexed object, so three kids allow two indices at most.
      if (ix->kids.size() > 3)
        fail(E_PARSE, "syntax error: too many indices");
      n = std::move(ix);
    } else if (is_op("'")) {
      pos++;
      NodeP t = mk(NK::Unary);
      t->op = OP_TRANSPOSE;
      t->kids.push_back(std::move(n));
      n = std::move(t);
    } else if (is_op(".") && peek(1).t == T_DOLLAR && n->kind == NK::Name) {
      // M.$coeff: an accessor of the saved model M
      NodeP d = mk(NK::Dollar);
      d->text = peek(1).s;
      // The model's name is kept as a string, not as a Name node. The kid also tells this form
      // from a plain $name, which has none.
      NodeP name = mk(NK::Str);
      name->text = n->text;
      d->kids.push_back(std::move(name));
      pos += 2;
      n = std::move(d);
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

// The bundle literal _(key = value, ...): a call of defbundle with the keys
// as strings. A bare name stands for "name = name".
NodeP Parser::parse_bundle_literal() {
  pos++; // the "("
  NodeP call = mk(NK::Call);
  call->text = "defbundle";
  call->fn = find_builtin("defbundle");
  std::vector<std::string> keys;
  // Keys and values alternate among the kids: _(a, b = 2) gives "a", a, "b", 2. The test at the
  // top accepts both _() and a comma before the closing bracket.
  while (!is_op(")")) {
    if (peek().t != T_NAME)
      fail(E_PARSE, "bundle literal: a key name is needed, not '%s'", peek().s.c_str());
    std::string key = peek().s;
    for (const std::string &k : keys)
      if (k == key)
        fail(E_PARSE, "bundle literal: the key '%s' is given twice", key.c_str());
    keys.push_back(key);
    pos++;
    NodeP k = mk(NK::Str);
    k->text = key;
    call->kids.push_back(std::move(k));
    if (is_op("=")) {
      pos++;
      call->kids.push_back(parse_expr());
    } else {
      NodeP v = mk(NK::Name);
      v->text = key;
      call->kids.push_back(std::move(v));
    }
    if (!is_op(","))
      break;
    pos++;
  }
  expect(")");
  return call;
}

// Parentheses add no node of their own; the grouping survives only in the shape of the tree.
NodeP Parser::parse_primary() {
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
      // {} is a matrix literal without rows. It needs its own exit because the loop below expects
      // an element first, which also makes {1;} an error.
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
          // A semicolon closes the row and starts a new one: {1,2;3,4} gives two rows of two kids.
          // Row lengths are not compared here.
          n->kids.push_back(std::move(row));
          row = mk(NK::MatLit);
        } else {
          expect("}");
          n->kids.push_back(std::move(row));
          return n;
        }
      }
    }
    // No node is returned after this call, so unexpected() must not come back.
    unexpected();
  default:
    unexpected();
  }
}
} // namespace genr
