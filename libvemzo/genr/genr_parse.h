// The generator's tokens and its parser from tokens to a syntax tree, shared
// by the expression parser and the statement compiler.
#pragma once

#include "libvemzo/genr/genr_eval.h"

#include <memory>
#include <string>
#include <vector>

namespace genr {

enum TT { T_END, T_NUM, T_STR, T_NAME, T_DOLLAR, T_OP };

struct Tok {
  TT t = T_END;
  std::string s; // operator text, name, or the string's contents
  double num = 0.0;
};

// The tokens of src, ending in one T_END; throws GenrError on a bad token.
std::vector<Tok> tokenize(const char *src);

using NodeP = std::unique_ptr<Node>;

inline NodeP mk(NK k) {
  return std::make_unique<Node>(k);
}

// A recursive-descent parser over toks from pos; each parse_ step throws
// GenrError on a syntax error.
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
  [[noreturn]] void unexpected() const;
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

  NodeP parse_expr();
  static int binop_of(const Tok &t, int *prec);
  NodeP parse_binary(int minprec);
  NodeP parse_unary();
  // The comma-separated indices (a range "a:b", or empty) up to close, into n's kids.
  void parse_index_args(Node &n, const char *close);
  NodeP parse_postfix();
  NodeP parse_bundle_literal();
  NodeP parse_primary();
};

} // namespace genr
