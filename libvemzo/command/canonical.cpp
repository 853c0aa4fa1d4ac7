// The canonical form of a parsed command line (what the command log records)
// and the comparison of two parsed records.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "libvemzo/command/cmd_private.h"
#include "vemzo/errors.h"
#include "vemzo/print.h"

namespace {

// Turns a parsed command record back into one line of text with a fixed spelling, and compares two
// records. vemzo_command_canonical joins, in this order, the catch word, the save name, the
// command word, the arguments in the shape the command table gives, and the options.
// vemzo_record_command prints that text over one or more lines, or prints the typed line when
// there is no canonical text. vemzo_cmd_equal works on the fields of the records and never builds
// the text.
std::string text_of(const char *s) {
  return s ? s : "";
}

// A parameter goes back as it was written: quoted when it was, else as the
// single token it was (an unquoted token holds no blank).
std::string maybe_quoted(const char *s, bool quoted) {
  std::string v = text_of(s);
  return quoted ? quote_value(v) : v;
}

// An empty piece adds nothing, not even a blank, so callers can pass an empty list or a missing
// param without testing it first.
void add(std::string &out, const std::string &piece) {
  if (piece.empty())
    return;
  if (!out.empty())
    out += ' ';
  out += piece;
}

// A SYN_NONE command gives an empty text, which the caller's add() drops. A shape added to
// CmdSyntax needs its own case here, or its arguments vanish from the canonical line.
std::string arguments(const CommandRecord *cmd, const CommandSpec *spec) {
  const CommandRecordExtra *x = cmd->extra;
  const std::string &list = x->list_text;
  std::string out;
  switch (spec->syntax) {
  case SYN_NONE:
    break;
  case SYN_LIST:
  case SYN_DELETE:
    add(out, list);
    if (spec->syntax == SYN_DELETE)
      add(out, text_of(cmd->param));
    break;
  case SYN_ORDER_LIST:
    // A param here is an order written as a set or a name, and it wins over the number; order is
    // used only when param is null.
    add(out, cmd->param ? std::string(cmd->param) : std::to_string(cmd->order));
    add(out, list);
    break;
  case SYN_LIST_ORDER:
    add(out, list);
    // The value of order cannot show that none was written, so order_given decides; a written 0 is
    // kept.
    if (x->order_given)
      add(out, std::to_string(cmd->order));
    break;
  case SYN_ORDER:
  case SYN_OPT_ORDER:
    if (x->order_given)
      add(out, std::to_string(cmd->order));
    break;
  case SYN_ORDERS:
    add(out, text_of(cmd->param));
    add(out, ";");
    add(out, list);
    if (cmd->param2) // dpanel's GMM instrument blocks
      add(out, cmd->param2);
    break;
  case SYN_VECM:
    add(out, std::to_string(cmd->order));
    add(out, std::to_string(cmd->aux));
    add(out, list);
    break;
  case SYN_PARAM:
    add(out, text_of(cmd->param));
    break;
  case SYN_WORDS:
    if (cmd->param)
      add(out, maybe_quoted(cmd->param, x->param_quoted));
    if (cmd->param2) {
      bool single = x->param2_quoted || !strchr(cmd->param2, ' ');
      add(out, single ? maybe_quoted(cmd->param2, x->param2_quoted) : std::string(cmd->param2));
    }
    break;
  case SYN_FILE:
    if (cmd->param)
      add(out, maybe_quoted(cmd->param, x->param_quoted));
    add(out, text_of(cmd->param2));
    break;
  case SYN_FILE_LIST:
    add(out, maybe_quoted(cmd->param, x->param_quoted));
    add(out, list);
    break;
  case SYN_DATASET:
    add(out, text_of(cmd->param));
    add(out, list);
    add(out, text_of(cmd->param2));
    break;
  case SYN_MIDAS:
    add(out, list);
    add(out, ";");
    add(out, text_of(cmd->param));
    break;
  case SYN_QUANTREG:
  case SYN_SETMISS:
    add(out, text_of(cmd->param));
    add(out, list);
    break;
  case SYN_SMPL:
    add(out, text_of(cmd->param));
    add(out, text_of(cmd->param2));
    break;
  case SYN_RENAME:
    add(out, list);
    add(out, text_of(cmd->param));
    break;
  case SYN_LAGS:
    if (x->order_given) {
      add(out, std::to_string(cmd->order));
      add(out, ";");
    }
    add(out, list);
    break;
  case SYN_FCAST:
    add(out, text_of(cmd->param));
    add(out, text_of(cmd->param2));
    break;
  }
  return out;
}

// Two nulls are equal, but null and an empty string are not.
bool same_text(const char *a, const char *b) {
  if (!a || !b)
    return a == b;
  return strcmp(a, b) == 0;
}

// Element 0 holds the count of the entries after it, so a list of 3 compares 4 ints. The counts
// must agree first, or memcmp could read past the shorter list.
bool same_list(const int *a, const int *b) {
  if (!a || !b)
    return a == b;
  if (a[0] != b[0])
    return false;
  return memcmp(a, b, (a[0] + 1) * sizeof(int)) == 0;
}

std::vector<LineOptValue> sorted_values(const std::vector<LineOptValue> &v) {
  std::vector<LineOptValue> s = v;
  std::sort(s.begin(), s.end(),
            [](const LineOptValue &a, const LineOptValue &b) { return a.flag < b.flag; });
  return s;
}

} // namespace

// The result is a new string that the caller releases with g_free. An inner line comes back as its
// raw param, before the command table is consulted.
char *vemzo_command_canonical(const CommandRecord *cmd) {
  if (!cmd || !cmd->extra || cmd->ci <= 0)
    return nullptr;
  if (cmd->flags & CMD_FLAG_INNER)
    return g_strdup(text_of(cmd->param).c_str());
  const CommandSpec *spec = command_spec(cmd->ci);
  if (!spec)
    return nullptr;
  std::string out;
  if (cmd->flags & CMD_FLAG_CATCH)
    out = "catch";
  if (cmd->save_name[0]) {
    std::string nm = cmd->save_name;
    // A bare name starts with a letter and holds just ASCII letters, digits and underscores: m1
    // stays as it is, while Model 1 goes out in quotes. nm is not empty here, so nm[0] is a real
    // character.
    bool plain =
        std::all_of(nm.begin(), nm.end(), [](char c) { return g_ascii_isalnum(c) || c == '_'; }) &&
        g_ascii_isalpha(nm[0]);
    add(out, plain ? nm : quote_value(nm));
    add(out, "<-");
  }
  // a typed array declaration keeps its own word (the element type)
  add(out, cmd->ci == CMD_ARRAY && word_is_genr_alias(cmd->word) ? cmd->word : spec->word);
  add(out, arguments(cmd, spec));
  // option_text puts a blank before each option itself, so its result is appended directly; add()
  // would double the blank.
  out += option_text(cmd->ci, cmd->opt, &cmd->extra->optvals);
  return g_strdup(out.c_str());
}

namespace {

// Lays a long canonical line out over several: breaks at blanks outside
// quotes so that no piece passes the width where that can be helped, each
// piece but the last ending in " \\" and the next starting with two blanks.
// The pieces join back (top_n_tail, compress_spaces) to the same line.
std::string lay_out(const std::string &s, size_t width) {
  if (s.size() <= width)
    return s;
  std::vector<size_t> breaks; // positions of blanks where a break may go
  bool quoted = false;
  for (size_t i = 0; i < s.size(); i++) {
    if (quoted) {
      // an escaped character never ends the quoted part
      if (s[i] == '\\')
        i++;
      else if (s[i] == '"')
        quoted = false;
      continue;
    }
    if (s[i] == '"')
      quoted = true;
    else if (s[i] == ' ')
      breaks.push_back(i);
  }
  std::string out;
  size_t start = 0, indent = 0;
  while (s.size() - start + indent > width) {
    size_t cut = std::string::npos;
    for (size_t b : breaks) {
      if (b <= start)
        continue;
      // The 2 is room for the blank and backslash that end the piece. At width 78 the first piece
      // holds up to 76 characters and later ones, indented by 2, up to 74. While cut is unset even
      // a break that lies too far is accepted, so the loop still moves on.
      if (b - start + indent + 2 > width && cut != std::string::npos)
        break;
      cut = b;
    }
    // No blank outside quotes is left, so the rest goes out as one piece, wider than width.
    if (cut == std::string::npos)
      break;
    out.append(indent, ' ');
    out.append(s, start, cut - start);
    out += " \\\n";
    start = cut + 1;
    indent = 2;
  }
  out.append(indent, ' ');
  out.append(s, start, std::string::npos);
  return out;
}

} // namespace

// Returns 0 after writing, or E_DATA when there is no canonical text and the line is null or holds
// nothing but blanks and line ends.
int vemzo_record_command(const CommandRecord *cmd, const char *line, PrintBuffer *prn) {
  char *text = vemzo_command_canonical(cmd);
  if (!text) {
    // Block contents and comments are kept as they were written.
    if (!line || !*line)
      return E_DATA;
    std::string l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ' '))
      l.pop_back();
    if (l.empty())
      return E_DATA;
    pputs(prn, l.c_str());
    pputc(prn, '\n');
    return 0;
  }
  pputs(prn, lay_out(text, 78).c_str());
  pputc(prn, '\n');
  g_free(text);
  return 0;
}

// A null record or one without extra equals only itself, by pointer. The typed word is not
// compared, so two spellings that give the same code and fields are equal.
int vemzo_cmd_equal(const CommandRecord *a, const CommandRecord *b) {
  if (!a || !b || !a->extra || !b->extra)
    return a == b;
  const CommandRecordExtra *x = a->extra, *y = b->extra;
  if (a->ci != b->ci || a->context != b->context || a->opt != b->opt || a->flags != b->flags ||
      a->order != b->order || a->aux != b->aux || strcmp(a->save_name, b->save_name) != 0) {
    return 0;
  }
  if (!same_text(a->param, b->param) || !same_text(a->param2, b->param2))
    return 0;
  if (!same_list(a->list, b->list) || !same_list(a->aux_list, b->aux_list))
    return 0;
  if (x->terms != y->terms || x->has_lags != y->has_lags || x->lags != y->lags)
    return 0;
  if (x->order_given != y->order_given || x->param_quoted != y->param_quoted ||
      x->param2_quoted != y->param2_quoted || x->inner_line != y->inner_line) {
    return 0;
  }
  // Sorting copies by flag makes the order in which the options were typed irrelevant and leaves
  // both records unchanged.
  auto va = sorted_values(x->optvals), vb = sorted_values(y->optvals);
  if (va.size() != vb.size())
    return 0;
  for (size_t i = 0; i < va.size(); i++) {
    if (va[i].flag != vb[i].flag || va[i].value != vb[i].value)
      return 0;
  }
  return 1;
}
