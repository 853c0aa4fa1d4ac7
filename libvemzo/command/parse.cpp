// The tolmo command-line parser: comments and blocks, the catch prefix, output
// capture, the command word, options with their values and the arguments.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <glib.h>

#include "libvemzo/command/cmd_private.h"
#include "vemzo/errors.h"
#include "vemzo/strings.h"
#include "vemzo/textutil.h"
#include "vemzo/uservar.h"

namespace {

// Keeps the line of the last failed parse on this thread. A successful parse leaves it as it was,
// and an overlong line empties it.
thread_local std::string parser_errline;

// Shared by all threads, unlike the error line above. When set, it replaces the lookup among the
// user variables' lists in hook_named_list.
int *(*list_hook)(const char *name) = nullptr;

// Carries an error code from fail up to the handler in real_parse, which turns it into a return
// value. Helpers that call fail therefore need no error result of their own, but must free raw
// memory before they call it.
struct ParseError {
  int err;
};

// Sets the message naming the offending word and the line, and gives E_PARSE.
[[noreturn]] void fail(const std::string &line, const char *reason, const std::string &word) {
  parser_errline = line;
  // Callers pass an empty word when the complaint concerns the line as a whole, such as an
  // unclosed quote; the message then leaves out the quoted word.
  if (word.empty()) {
    vemzo_errmsg_sprintf("%s\nin the line: %s", reason, line.c_str());
  } else {
    vemzo_errmsg_sprintf("%s '%s'\nin the line: %s", reason, word.c_str(), line.c_str());
  }
  throw ParseError{E_PARSE};
}

// Wider than what is_name accepts as a first character: '_' and '$' may begin the leading word of
// a line, but not the name of a series or list. The cast is needed because the ctype functions are
// undefined for negative char values.
bool is_name_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Accepts a letter followed by letters, digits or underscores. The length must stay below VNAMELEN
// so that the name and its terminating zero fit a buffer of that size.
bool is_name(const std::string &s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
    return false;
  for (char c : s) {
    if (!is_name_char(c))
      return false;
  }
  return s.size() < static_cast<size_t>(VNAMELEN);
}

// True when the whole string is an optionally signed decimal number within the range of int. On
// failure *val is left untouched, so callers can rely on the value they put there.
bool is_integer(const std::string &s, int *val = nullptr) {
  if (s.empty())
    return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size())
    return false;
  // strtol would stop quietly at the first character that is no digit and accept "12abc" as 12, so
  // the digits are checked beforehand.
  for (size_t k = i; k < s.size(); k++) {
    if (!std::isdigit(static_cast<unsigned char>(s[k])))
      return false;
  }
  // strtol sets errno on overflow but does not reset it on success, so an old value has to be
  // cleared first. The comparison with the int limits matters where long is wider than int.
  errno = 0;
  long v = strtol(s.c_str(), nullptr, 10);
  if (errno || v < INT_MIN || v > INT_MAX)
    return false;
  if (val)
    *val = static_cast<int>(v);
  return true;
}

std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    b--;
  return s.substr(a, b - a);
}

// Copies text[i] to out when it opens a quoted string or lies inside one (with
// the character after a backslash), moves i past them and keeps quoted up to
// date; false, with nothing done, for a character outside quotes.
bool copy_quoted_char(const std::string &text, size_t &i, std::string &out, bool &quoted) {
  // Both strip_comments and extract_options walk their text through this function, so the two
  // agree on where a quoted string ends. In "a\"b" the backslash carries the inner quote along,
  // and the string closes at the last one.
  char c = text[i];
  if (!quoted && c != '"')
    return false;
  out += c;
  if (!quoted) {
    quoted = true;
  } else if (c == '\\' && i + 1 < text.size()) {
    out += text[++i];
  } else if (c == '"') {
    quoted = false;
  }
  i++;
  return true;
}

// Removes comments from text: "#" at the start or after a blank, "/* */"
// pieces, and a "/*" left open (in_comment is then set). Quotes protect both.
std::string strip_comments(const std::string &line, const std::string &text, bool &in_comment) {
  std::string out;
  bool quoted = false;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (in_comment) {
      if (c == '*' && i + 1 < n && text[i + 1] == '/') {
        in_comment = false;
        out += ' ';
        i += 2;
      } else {
        i++;
      }
      continue;
    }
    if (copy_quoted_char(text, i, out, quoted))
      continue;
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      in_comment = true;
      i += 2;
    } else if (c == '*' && i + 1 < n && text[i + 1] == '/') {
      fail(line, "Unbalanced comment: no comment was opened before", "*/");
    } else if (c == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))) {
      // The test looks at the original text, not at the output: "x #note" is cut after the blank,
      // while "x#y" keeps its "#".
      break;
    } else {
      out += c;
      i++;
    }
  }
  // A quoted string may not run on to the next line, whereas a comment may.
  if (quoted)
    fail(line, "Unmatched double quote in", "");
  return out;
}

// Splits argument text into tokens: blanks separate, ";" stands alone, and
// double quotes, braces and parentheses hold their contents together.
std::vector<std::string> tokenize(const std::string &line, const std::string &s) {
  std::vector<std::string> toks;
  std::string cur;
  // One counter serves round, square and curly brackets alike. While it is above zero, blanks and
  // ";" are ordinary characters, so "1 {2 4} ; y x(-1 to -2)" gives the five tokens "1", "{2 4}",
  // ";", "y" and "x(-1 to -2)".
  int depth = 0;
  bool quoted = false;
  // Empty pieces are dropped, so runs of blanks make no tokens. The other functions count on this
  // when they look at the first or last character of a token.
  auto flush = [&] {
    if (!cur.empty())
      toks.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    // Quotes stay part of the token, and so do the backslashes; unquote removes them later where a
    // command wants the bare text. Brackets inside quotes do not change the depth.
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 1 < s.size()) {
        cur += s[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      cur += c;
    } else if (c == '(' || c == '{' || c == '[') {
      depth++;
      cur += c;
    } else if (c == ')' || c == '}' || c == ']') {
      // Checked at once, because a closing bracket before its opening one would otherwise be
      // cancelled by a later opening one, and ")x(" would pass as balanced.
      if (--depth < 0)
        fail(line, "Unbalanced brackets at", std::string(1, c));
      cur += c;
    } else if (depth == 0 && std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else if (depth == 0 && c == ';') {
      flush();
      toks.push_back(";");
    } else {
      cur += c;
    }
  }
  if (quoted)
    fail(line, "Unmatched double quote in", "");
  if (depth != 0)
    fail(line, "Unbalanced brackets in", "");
  flush();
  return toks;
}

// A token in double quotes loses them (escapes undone); quoted tells which.
std::string unquote(const std::string &tok, bool *quoted) {
  if (tok.size() >= 2 && tok.front() == '"' && tok.back() == '"') {
    if (quoted)
      *quoted = true;
    std::string out;
    for (size_t i = 1; i + 1 < tok.size(); i++) {
      // A backslash is dropped only before a quote or another backslash, so a path such as
      // "C:\data" keeps its own. The bound i + 2 keeps the closing quote from being taken as an
      // escaped character.
      if (tok[i] == '\\' && i + 2 < tok.size() && (tok[i + 1] == '"' || tok[i + 1] == '\\'))
        i++;
      out += tok[i];
    }
    return out;
  }
  if (quoted)
    *quoted = false;
  return tok;
}

// One option as typed on the line. The quoted member tells an explicit empty value, --word="",
// from a missing one, --word=, since value is empty in both cases.
struct ParsedOption {
  OptionFlags flag;
  std::string value;
  bool has_value;
  bool quoted;
};

// Takes the options out of text: "--word" and "--word=value" at the start or
// after a blank, outside quotes. Each must be an option of ci.
std::string extract_options(const std::string &line, int ci, const std::string &text,
                            std::vector<ParsedOption> &opts) {
  // The text left after the options are cut out is returned with its blanks and quotes, ready for
  // parse_arguments. Options are collected in the order typed, repeats included, and real_parse
  // merges them.
  const CommandSpec *spec = command_spec(ci);
  std::string rest;
  bool quoted = false;
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (copy_quoted_char(text, i, rest, quoted))
      continue;
    // A letter must follow the two dashes, so "--3" stays in the text as part of an expression.
    // The blank in front is required too: in "x--y" the dashes are left alone.
    if (c == '-' && i + 2 < n && text[i + 1] == '-' &&
        std::isalpha(static_cast<unsigned char>(text[i + 2])) &&
        (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))) {
      size_t j = i + 2;
      // Dashes belong to the word, as in --no-missing, so the word ends at "=", at a blank or at
      // the end of the text. What else may follow it is refused further down.
      while (j < n && (is_name_char(text[j]) || text[j] == '-'))
        j++;
      std::string word = text.substr(i + 2, j - i - 2);
      ParsedOption po{0, "", false, false};
      if (j < n && text[j] == '=') {
        po.has_value = true;
        j++;
        if (j < n && text[j] == '"') {
          size_t k = j + 1;
          std::string v;
          // The value ends at the first unescaped quote and may hold blanks. Escapes are undone
          // here, because the value goes straight to the option and does not pass through unquote.
          while (k < n && text[k] != '"') {
            if (text[k] == '\\' && k + 1 < n && (text[k + 1] == '"' || text[k + 1] == '\\'))
              k++;
            v += text[k++];
          }
          if (k >= n)
            fail(line, "Unmatched double quote in the value of option", "--" + word);
          po.value = v;
          po.quoted = true;
          j = k + 1;
        } else {
          // Without quotes the value runs to the next blank, so --output=a b gives the value "a"
          // and leaves "b" among the arguments.
          size_t k = j;
          while (k < n && !std::isspace(static_cast<unsigned char>(text[k])))
            k++;
          po.value = text.substr(j, k - j);
          j = k;
        }
      } else if (j < n && !std::isspace(static_cast<unsigned char>(text[j]))) {
        fail(line, "Invalid option", "--" + word + text.substr(j, 1));
      }
      const OptionSpec *os = nullptr;
      if (spec) {
        for (const OptionSpec &o : spec->options) {
          if (o.word == word) {
            os = &o;
            break;
          }
        }
      }
      if (!os)
        fail(line, "Invalid option", "--" + word);
      if (os->kind == OPTV_NONE && po.has_value)
        fail(line, "This option takes no value:", "--" + word);
      // An option that needs a value refuses both --word and --word=, but accepts --word="" as a
      // deliberate empty value.
      if (os->kind == OPTV_REQUIRED && (!po.has_value || (po.value.empty() && !po.quoted))) {
        fail(line, "This option needs a value:", "--" + word);
      }
      po.flag = os->flag;
      opts.push_back(po);
      i = j;
      continue;
    }
    rest += c;
    i++;
  }
  return rest;
}

// ---- lists ----

struct ListBuilder {
  const std::string &line;
  const CommandLookup *lookup;
  std::vector<int> list; // without the count
  std::vector<int> lags;
  std::vector<std::string> terms;
  bool any_lag = false;
};

// The integers of s, separated by commas or spaces, after out's; false
// when there is none or an item is not an integer.
bool integer_items(const std::string &s, std::vector<int> &out) {
  std::vector<std::string> parts;
  std::string piece;
  // The added blank closes the last item, so it needs no handling after the loop. Repeated
  // separators are harmless because empty pieces are skipped: "1, 2 4" gives 1, 2 and 4.
  for (char c : s + " ") {
    if (c == ',' || c == ' ') {
      if (!piece.empty())
        parts.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (parts.empty())
    return false;
  // Items are appended as they are converted, so after a false result out may already hold those
  // that came before the bad one.
  for (const std::string &p : parts) {
    int v = 0;
    if (!is_integer(p, &v))
      return false;
    out.push_back(v);
  }
  return true;
}

// Gives leads an explicit plus sign, so that the stored text of a term shows the direction: 1
// becomes "+1", -1 stays "-1" and 0 stays "0".
std::string signed_lag(int k) {
  if (k > 0)
    return "+" + std::to_string(k);
  return std::to_string(k);
}

// Returns the series number, -1 when there is no lookup to ask, or -2 when the name is a list
// whose members were appended to *members. A name that a lookup does not know ends the parse
// through fail. Series are tried first, so a series hides a list of the same name.
int resolve_series(ListBuilder &b, const std::string &name, bool allow_list,
                   std::vector<int> *members) {
  // Without a lookup the line is parsed for its form alone, and names that cannot be resolved
  // enter the list as -1.
  if (!b.lookup)
    return -1;
  int v = b.lookup->series_index ? b.lookup->series_index(b.lookup->data, name.c_str()) : -1;
  if (v >= 0)
    return v;
  if (allow_list) {
    int *ml = nullptr;
    if (b.lookup->named_list)
      ml = b.lookup->named_list(b.lookup->data, name.c_str());
    if (ml) {
      // Lists carry their length in element 0 and the members follow from element 1. The array
      // belongs to this function and has to come from the GLib allocator, as it is released with
      // g_free.
      for (int i = 1; i <= ml[0]; i++)
        members->push_back(ml[i]);
      g_free(ml);
      return -2;
    }
  }
  fail(b.line, "Unknown variable", name);
}

// Gives the current name of series v for the text form of the list, so a series typed by number
// shows up by name. It falls back on what was typed when there is no name, when the number is out
// of range, and for the constant, which is series 0.
std::string series_text(const ListBuilder &b, int v, const std::string &typed) {
  if (b.lookup && b.lookup->series_name && v > 0 &&
      (b.lookup->n_series < 0 || v < b.lookup->n_series)) {
    const char *nm = b.lookup->series_name(b.lookup->data, v);
    if (nm && *nm)
      return nm;
  }
  return typed;
}

// Turns one token into list entries. The separator, a series number, a lagged term and a plain
// name are tried in that order, and what fits none of them ends the parse.
void add_term(ListBuilder &b, const std::string &tok) {
  if (tok == ";") {
    // The separator takes a place in lags as well, to keep the two vectors aligned.
    b.list.push_back(VEMZO_LISTSEP);
    b.lags.push_back(0);
    b.terms.push_back(";");
    return;
  }
  int v = 0;
  if (is_integer(tok, &v)) {
    // Zero is allowed, as it stands for the constant. The upper limit applies only if the lookup
    // states its number of series; a negative n_series turns the check off.
    if (v < 0 || (b.lookup && b.lookup->n_series >= 0 && v >= b.lookup->n_series)) {
      fail(b.line, "Invalid series number", tok);
    }
    b.list.push_back(v);
    b.lags.push_back(0);
    b.terms.push_back(series_text(b, v, std::to_string(v)));
    return;
  }
  size_t paren = tok.find('(');
  if (paren != std::string::npos && tok.back() == ')') {
    std::string name = tok.substr(0, paren);
    if (!is_name(name))
      fail(b.line, "Invalid list element", tok);
    std::string inner = trim(tok.substr(paren + 1, tok.size() - paren - 2));
    std::vector<int> offs;
    std::string canon;
    // The range form is looked for before the item form, because integer_items would reject the
    // word "to".
    size_t to = inner.find(" to ");
    if (to != std::string::npos) {
      int a = 0, z = 0;
      if (!is_integer(trim(inner.substr(0, to)), &a) ||
          !is_integer(trim(inner.substr(to + 4)), &z)) {
        fail(b.line, "Invalid lag specification", tok);
      }
      // Equal ends are refused, and so is a distance above 10000, which bounds the number of
      // entries one term can add for each series.
      if (a == z || std::abs(a - z) > 10000)
        fail(b.line, "Invalid lag specification", tok);
      int step = a < z ? 1 : -1;
      // The range runs in the direction typed and includes both ends, so the end test comes after
      // the push. "x(-1 to -3)" gives -1, -2, -3, and "x(1 to 0)" gives 1, 0 with the text "+1 to
      // 0".
      for (int k = a;; k += step) {
        offs.push_back(k);
        if (k == z)
          break;
      }
      canon = signed_lag(a) + " to " + signed_lag(z);
    } else {
      if (!integer_items(inner, offs))
        fail(b.line, "Invalid lag specification", tok);
      for (int k : offs) {
        if (!canon.empty())
          canon += ", ";
        canon += signed_lag(k);
      }
    }
    // a named list lags each of its members: L(-1 to -2) is x(-1 to -2) z(-1 to -2)
    std::vector<int> members;
    // A single series is put into members as well, so the checks and the loops below treat it like
    // a list of one.
    int base = resolve_series(b, name, true, &members);
    if (base != -2)
      members.assign(1, base);
    for (int m : members)
      if (m == 0)
        fail(b.line, "The constant cannot be lagged:", tok);
    std::string bname = base > 0 ? series_text(b, base, name) : name;
    // Series form the outer loop and lags the inner one, which keeps the lags of one series next
    // to each other.
    for (int m : members) {
      for (int k : offs) {
        b.list.push_back(m);
        b.lags.push_back(k);
      }
    }
    b.any_lag = true;
    b.terms.push_back(bname + "(" + canon + ")");
    return;
  }
  if (!is_name(tok))
    fail(b.line, "Invalid list element", tok);
  std::vector<int> members;
  int r = resolve_series(b, tok, true, &members);
  if (r == -2) {
    for (int m : members) {
      b.list.push_back(m);
      b.lags.push_back(0);
    }
  } else {
    b.list.push_back(r);
    b.lags.push_back(0);
  }
  b.terms.push_back(tok);
}

// Builds the count-first int array used for lists. An empty vector gives a valid array holding
// just the count 0. The caller owns the result and releases it with g_free.
int *make_list(const std::vector<int> &v) {
  int *l = static_cast<int *>(g_malloc((v.size() + 1) * sizeof(int)));
  l[0] = static_cast<int>(v.size());
  for (size_t i = 0; i < v.size(); i++)
    l[i + 1] = v[i];
  return l;
}

// Replaces a string owned by the record. The old one is released first, so a field can be set more
// than once without a leak.
void set_text(char **dst, const std::string &s) {
  g_free(*dst);
  *dst = g_strdup(s.c_str());
}

void store_list(CommandRecord *cmd, ListBuilder &b) {
  // With no terms the record keeps the list it had, which after clear_record is null. A named list
  // without members does leave a term, so it produces a list of length 0 instead of a null one.
  if (b.terms.empty())
    return;
  g_free(cmd->list);
  cmd->list = make_list(b.list);
  CommandRecordExtra *x = cmd->extra;
  x->terms = b.terms;
  // Text is rebuilt from the terms rather than copied from the line, so lag specifications appear
  // in their normal form, separated by single blanks.
  x->list_text.clear();
  for (const std::string &t : b.terms) {
    if (!x->list_text.empty())
      x->list_text += ' ';
    x->list_text += t;
  }
  x->has_lags = b.any_lag;
  x->lags.clear();
  // Lags are stored only if some term had a lag specification. They carry their count in front,
  // like the list, so entry i of one belongs to entry i of the other.
  if (b.any_lag) {
    x->lags.push_back(static_cast<int>(b.lags.size()));
    x->lags.insert(x->lags.end(), b.lags.begin(), b.lags.end());
  }
}

// Reads the tokens in the half-open range from..to as one list and stores it in the record. An
// empty range leaves the list as it was.
void parse_list(CommandRecord *cmd, const std::string &line, const CommandLookup *lk,
                const std::vector<std::string> &toks, size_t from, size_t to) {
  ListBuilder b{line, lk, {}, {}, {}, false};
  for (size_t i = from; i < to; i++)
    add_term(b, toks[i]);
  store_list(cmd, b);
}

// Empties the record for the next line and releases what it owned. The open comment and the open
// block survive, because both can span lines; resetting them here would make the parser forget
// where it is.
void clear_record(CommandRecord *cmd) {
  CommandRecordExtra *x = cmd->extra;
  bool in_comment = x->in_comment;
  int context = cmd->context;
  g_free(cmd->param);
  g_free(cmd->param2);
  g_free(cmd->list);
  g_free(cmd->aux_list);
  cmd->param = cmd->param2 = nullptr;
  cmd->list = cmd->aux_list = nullptr;
  cmd->ci = 0;
  cmd->opt = 0;
  cmd->flags = 0;
  cmd->order = 0;
  cmd->aux = 0;
  cmd->save_name[0] = '\0';
  cmd->word[0] = '\0';
  *x = CommandRecordExtra();
  x->in_comment = in_comment;
  cmd->context = context;
}

// Pairs the word typed after "dataset" with its code. Codes must differ from zero, since the
// search in parse_arguments takes zero to mean that the word was not found.
struct DatasetOpName {
  const char *word;
  int code;
};

const DatasetOpName dataset_ops[] = {
    {"addobs", DS_ADDOBS},       {"compact", DS_COMPACT},     {"expand", DS_EXPAND},
    {"transpose", DS_TRANSPOSE}, {"sortby", DS_SORTBY},       {"dsortby", DS_DSORTBY},
    {"resample", DS_RESAMPLE},   {"clear", DS_CLEAR},         {"renumber", DS_RENUMBER},
    {"insobs", DS_INSOBS},       {"pad-daily", DS_PAD_DAILY}, {"unpad-daily", DS_UNPAD_DAILY},
    {"delete", DS_DELETE},       {"panelize", DS_PANELIZE},
};

// Puts tokens back together with single blanks, whatever spacing was typed. The tokens keep their
// quotes, so the result can be split again.
std::string join_tokens(const std::vector<std::string> &toks, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < toks.size(); i++) {
    if (!s.empty())
      s += ' ';
    s += toks[i];
  }
  return s;
}

bool is_set_token(const std::string &t) {
  return t.size() >= 2 && t.front() == '{' && t.back() == '}';
}

// Integers of an order token: itself, or the members of a {set}.
bool order_ints(const std::string &t, std::vector<int> &out) {
  int v = 0;
  if (is_integer(t, &v)) {
    out.push_back(v);
    return true;
  }
  // A named scalar is refused here, as its value is not known during parsing. Callers that accept
  // a name test for it separately.
  if (!is_set_token(t))
    return false;
  return integer_items(t.substr(1, t.size() - 2), out);
}

// Normalised {set}: members separated by single blanks.
std::string normal_set(const std::string &t) {
  std::vector<int> v;
  order_ints(t, v);
  std::string s = "{";
  for (size_t i = 0; i < v.size(); i++) {
    if (i)
      s += ' ';
    s += std::to_string(v[i]);
  }
  return s + "}";
}

// A loose test for the observation arguments of the SYN_FCAST case: a leading digit, or a ";" on
// its own. A name cannot begin with either, so the two kinds do not overlap.
bool obs_like(const std::string &t) {
  return !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t == ";");
}

// The order goes to one of two places: a plain number to order, a {set} or the name of a scalar to
// param. Consumers must look at param too, because order stays 0 in the latter two cases although
// order_given is set.
void parse_order_token(CommandRecord *cmd, const std::string &line, const std::string &tok) {
  int v = 0;
  if (is_integer(tok, &v)) {
    if (v < 0)
      fail(line, "Invalid order", tok);
    cmd->order = v;
  } else if (is_set_token(tok)) {
    std::vector<int> ints;
    if (!order_ints(tok, ints))
      fail(line, "Invalid lag set", tok);
    set_text(&cmd->param, normal_set(tok));
  } else if (is_name(tok)) {
    set_text(&cmd->param, tok); // a scalar holding the order
  } else {
    fail(line, "Invalid order", tok);
  }
  cmd->extra->order_given = true;
}

void parse_arguments(CommandRecord *cmd, const CommandSpec *spec, const std::string &line,
                     const std::string &args, const CommandLookup *lk) {
  std::string a = trim(args);
  CommandRecordExtra *x = cmd->extra;
  switch (spec->syntax) {
  // Free text is stored as typed and returned before tokenize runs, so formulas and conditions are
  // not held to the bracket rules of the tokenizer.
  case SYN_PARAM:
    if (!a.empty())
      set_text(&cmd->param, a);
    return;
  default:
    break;
  }
  std::vector<std::string> t = tokenize(line, a);
  size_t n = t.size();
  for (const std::string &tok : t) {
    // an option glued to a preceding ";" or word is not taken as one
    if (tok.size() > 2 && tok[0] == '-' && tok[1] == '-' &&
        std::isalpha(static_cast<unsigned char>(tok[2]))) {
      fail(line, "Misplaced option", tok);
    }
  }
  switch (spec->syntax) {
  case SYN_NONE:
    if (n > 0)
      fail(line, "This command takes no arguments:", t[0]);
    break;
  case SYN_LIST:
    parse_list(cmd, line, lk, t, 0, n);
    break;
  case SYN_ORDER:
  case SYN_OPT_ORDER: {
    if (n == 0) {
      if (spec->syntax == SYN_ORDER)
        fail(line, "An integer argument is needed for", spec->word);
      break;
    }
    int v = 0;
    if (n > 1)
      fail(line, "Unexpected argument", t[1]);
    if (!is_integer(t[0], &v) || v < 0)
      fail(line, "Invalid order", t[0]);
    cmd->order = v;
    x->order_given = true;
    break;
  }
  case SYN_ORDER_LIST:
    if (n == 0)
      fail(line, "An order and a list are needed for", spec->word);
    // Without this test a series name would pass as a scalar holding the order, and the error
    // would show up later and less clearly.
    if (lk && lk->series_index && is_name(t[0]) && lk->series_index(lk->data, t[0].c_str()) >= 0) {
      fail(line, "An order is needed before the list, not the series", t[0]);
    }
    parse_order_token(cmd, line, t[0]);
    if (n == 1)
      fail(line, "A list is needed after the order in", spec->word);
    parse_list(cmd, line, lk, t, 1, n);
    break;
  case SYN_LIST_ORDER: {
    int v = 0;
    // The last token counts as the order if it is an integer and something stands before it. "y x
    // 4" gives the list y x and order 4, and "1 2 3" gives series 1 and 2 with order 3. A lone
    // number stays in the list.
    if (n >= 2 && is_integer(t[n - 1], &v)) {
      if (v < 0)
        fail(line, "Invalid order", t[n - 1]);
      cmd->order = v;
      x->order_given = true;
      n--;
    }
    parse_list(cmd, line, lk, t, 0, n);
    break;
  }
  case SYN_ORDERS: {
    // Order groups come first, each ended by ";"; arima may have a second
    // (seasonal) group of three.
    size_t i = 0;
    std::vector<int> aux;
    std::string text;
    int groups = 0;
    int max_groups = spec->ci == CMD_ARIMA ? 2 : 1;
    // Traced for "arima 1 0 {1 4} ; 0 1 1 ; y 0 x": the first group gives 1 0 4, the second has
    // three orders and a list after it, so aux becomes 1 0 4, separator, 0 1 1. The text is "1 0
    // {1 4} ; 0 1 1" and i points at y.
    while (groups < max_groups) {
      size_t j = i;
      std::vector<int> g;
      std::string gt;
      bool ok = true;
      while (j < n && t[j] != ";") {
        std::vector<int> ints;
        if (!order_ints(t[j], ints)) {
          ok = false;
          break;
        }
        if (is_set_token(t[j])) {
          // A {set} contributes its last member to the numeric orders, while the text in param
          // keeps the full set.
          g.push_back(ints.back());
          gt += (gt.empty() ? "" : " ") + normal_set(t[j]);
        } else {
          g.push_back(ints[0]);
          gt += (gt.empty() ? "" : " ") + t[j];
        }
        j++;
      }
      // A group must be non-empty, consist of orders and end with ";". If the first group fails,
      // that is an error; if the second does, the tokens belong to the list, and i still points at
      // their start.
      if (!ok || j >= n || j == i) {
        if (groups == 0)
          fail(line, "Expected orders and \";\" before the list in", spec->word);
        break;
      }
      // Numbers are also valid list members, so a would-be second group that does not have exactly
      // three orders is left to the list.
      if (groups == 1 && g.size() != 3)
        break;
      if (groups == 1) {
        // a second group only when a list follows it
        bool more = false;
        for (size_t k = j + 1; k < n; k++)
          more = true;
        if (!more)
          break;
      }
      if (groups) {
        aux.push_back(VEMZO_LISTSEP);
        text += " ; ";
      }
      aux.insert(aux.end(), g.begin(), g.end());
      text += gt;
      groups++;
      i = j + 1;
    }
    if (spec->ci == CMD_ARIMA && aux.size() < 3)
      fail(line, "ARIMA needs p, d and q before the list in", "arima");
    g_free(cmd->aux_list);
    cmd->aux_list = make_list(aux);
    set_text(&cmd->param, text);
    if (i >= n)
      fail(line, "A list is needed after the orders in", spec->word);
    if (spec->ci == CMD_DPANEL) {
      // dpanel's GMM(...) and GMMlevel(...) instrument blocks, after the
      // list's separator, go to param2 as written; dpd_model reads them
      std::vector<std::string> rest;
      std::string blocks;
      bool after_sep = false;
      // The blocks have to be taken out before parse_list, which would read GMM(y,2,4) as a lagged
      // term and reject it. For "y x ; GMM(y,2,4)" the list receives y, x and the separator.
      for (size_t k = i; k < n; k++) {
        const std::string &w = t[k];
        after_sep = after_sep || w == ";";
        if (after_sep && w.back() == ')' &&
            (w.rfind("GMM(", 0) == 0 || w.rfind("GMMlevel(", 0) == 0)) {
          blocks += (blocks.empty() ? "" : " ") + w;
        } else
          rest.push_back(w);
      }
      if (!blocks.empty())
        set_text(&cmd->param2, blocks);
      parse_list(cmd, line, lk, rest, 0, rest.size());
      break;
    }
    parse_list(cmd, line, lk, t, i, n);
    break;
  }
  case SYN_VECM: {
    int v = 0, r = 0;
    if (n < 3)
      fail(line, "Lag order, rank and a list are needed for", spec->word);
    if (!is_integer(t[0], &v) || v < 0)
      fail(line, "Invalid order", t[0]);
    if (!is_integer(t[1], &r) || r < 0)
      fail(line, "Invalid rank", t[1]);
    cmd->order = v;
    cmd->aux = r;
    x->order_given = true;
    parse_list(cmd, line, lk, t, 2, n);
    break;
  }
  case SYN_WORDS: {
    if (n == 0)
      break;
    bool q = false;
    set_text(&cmd->param, unquote(t[0], &q));
    x->param_quoted = q;
    if (n > 1) {
      // A single second word loses its quotes and has them noted in param2_quoted. With more words
      // the quotes stay, as they still mark where each word begins and ends.
      if (n == 2) {
        bool q2 = false;
        set_text(&cmd->param2, unquote(t[1], &q2));
        x->param2_quoted = q2;
      } else {
        set_text(&cmd->param2, join_tokens(t, 1, n));
      }
    }
    break;
  }
  case SYN_FILE: {
    if (n == 0) {
      // For outfile a missing file name is accepted and param stays null; the other commands of
      // this syntax need one.
      if (spec->ci == CMD_OUTFILE)
        break;
      fail(line, "A file name is needed for", spec->word);
    }
    bool q = false;
    set_text(&cmd->param, unquote(t[0], &q));
    x->param_quoted = q;
    if (n > 1)
      set_text(&cmd->param2, join_tokens(t, 1, n));
    break;
  }
  case SYN_FILE_LIST: {
    if (n == 0)
      fail(line, "A file name is needed for", spec->word);
    bool q = false;
    set_text(&cmd->param, unquote(t[0], &q));
    x->param_quoted = q;
    parse_list(cmd, line, lk, t, 1, n);
    break;
  }
  case SYN_DATASET: {
    if (n == 0)
      fail(line, "A dataset operation is needed for", "dataset");
    int code = 0;
    for (const DatasetOpName &d : dataset_ops) {
      if (t[0] == d.word)
        code = d.code;
    }
    if (!code)
      fail(line, "Unknown dataset operation", t[0]);
    cmd->aux = code;
    set_text(&cmd->param, t[0]);
    // What follows the operation depends on it: renumber takes one series and keeps the new number
    // as text in param2, the sorting operations take a list, and the rest pass their arguments on
    // as text.
    if (code == DS_RENUMBER) {
      if (n != 3)
        fail(line, "A series and its new number are needed for", "dataset renumber");
      parse_list(cmd, line, lk, t, 1, 2);
      set_text(&cmd->param2, t[2]);
    } else if (code == DS_SORTBY || code == DS_DSORTBY) {
      parse_list(cmd, line, lk, t, 1, n);
    } else if (n > 1) {
      set_text(&cmd->param2, join_tokens(t, 1, n));
    }
    break;
  }
  case SYN_MIDAS: {
    size_t sep = n;
    // The MIDAS part starts at the first ";" followed by a token beginning with "mds", so earlier
    // separators stay in the list. "y 0 x ; mdsl(L,1,2)" puts y 0 x in the list and the term in
    // param.
    for (size_t i = 0; i + 1 < n; i++) {
      if (t[i] == ";" && t[i + 1].compare(0, 3, "mds") == 0) {
        sep = i;
        break;
      }
    }
    if (sep == n)
      fail(line, "MIDAS terms are needed after \";\" in", "midasreg");
    for (size_t i = sep + 1; i < n; i++) {
      if (t[i].compare(0, 4, "mds(") != 0 && t[i].compare(0, 5, "mdsl(") != 0) {
        fail(line, "Invalid MIDAS term", t[i]);
      }
    }
    parse_list(cmd, line, lk, t, 0, sep);
    set_text(&cmd->param, join_tokens(t, sep + 1, n));
    break;
  }
  case SYN_QUANTREG:
  case SYN_SETMISS: {
    if (n == 0)
      fail(line, "Arguments are needed for", spec->word);
    // A quantile argument may be a number, also one written like .5, a {set} or the name of a
    // variable. The values themselves are not checked here.
    if (spec->syntax == SYN_QUANTREG && !is_set_token(t[0]) &&
        !std::isdigit(static_cast<unsigned char>(t[0][0])) && t[0][0] != '.' && !is_name(t[0])) {
      fail(line, "Invalid quantile", t[0]);
    }
    set_text(&cmd->param, t[0]);
    parse_list(cmd, line, lk, t, 1, n);
    break;
  }
  case SYN_SMPL: {
    // The options decide how the arguments are read, so real_parse must have filled opt before it
    // calls this function. With these two flags the whole text is one expression and is kept with
    // its own spacing.
    if (cmd->opt & (vemzo_opt('R') | vemzo_opt('N'))) {
      if (!a.empty())
        set_text(&cmd->param, a);
      break;
    }
    if ((cmd->opt & vemzo_opt('M')) && !(cmd->opt & vemzo_opt('O'))) {
      // --no-missing names the series to check, not a range
      if (n > 0)
        parse_list(cmd, line, lk, t, 0, n);
      break;
    }
    if (n > 2)
      fail(line, "Unexpected argument", t[2]);
    if (n > 0)
      set_text(&cmd->param, t[0]);
    if (n > 1)
      set_text(&cmd->param2, t[1]);
    break;
  }
  case SYN_DELETE: {
    // A lone name that is no series is looked up as a list. If it is a list, the copy is released
    // and parse_list expands it below; if not, the name goes to param and the list stays null.
    if (n == 1 && lk && t[0] != ";" && !is_integer(t[0]) && is_name(t[0]) &&
        (!lk->series_index || lk->series_index(lk->data, t[0].c_str()) < 0)) {
      int *ml = lk->named_list ? lk->named_list(lk->data, t[0].c_str()) : nullptr;
      if (!ml) {
        set_text(&cmd->param, t[0]); // a variable that is no series
        break;
      }
      g_free(ml);
    }
    parse_list(cmd, line, lk, t, 0, n);
    break;
  }
  case SYN_RENAME:
    if (n != 2)
      fail(line, "A series and a new name are needed for", "rename");
    if (!is_name(t[1]))
      fail(line, "Invalid name", t[1]);
    // The one-token range puts the old series in the list, and the new name stays text in param.
    parse_list(cmd, line, lk, t, 0, 1);
    set_text(&cmd->param, t[1]);
    break;
  case SYN_LAGS: {
    size_t i = 0;
    int v = 0;
    // The ";" makes the difference: "4 ; x y" means order 4 for x and y, while in "4 x" the 4 is a
    // series number.
    if (n >= 2 && t[1] == ";" && is_integer(t[0], &v)) {
      if (v < 1)
        fail(line, "Invalid order", t[0]);
      cmd->order = v;
      x->order_given = true;
      i = 2;
    }
    parse_list(cmd, line, lk, t, i, n);
    break;
  }
  case SYN_FCAST: {
    std::string obs;
    int nobs = 0;
    for (size_t i = 0; i < n; i++) {
      // At most two observation tokens may come, and they must precede the name. Once param2 is
      // set, a further token is an error. "2000:1 2001:4 fc" gives param "2000:1 2001:4" and
      // param2 "fc".
      if (obs_like(t[i]) && !cmd->param2 && nobs < 2) {
        obs += (obs.empty() ? "" : " ") + t[i];
        nobs++;
      } else if (is_name(t[i]) && !cmd->param2) {
        set_text(&cmd->param2, t[i]);
      } else {
        fail(line, "Unexpected argument", t[i]);
      }
    }
    if (!obs.empty())
      set_text(&cmd->param, obs);
    break;
  }
  case SYN_PARAM:
    break;
  }
}

// "catch" and "name <-" in front of the command; returns the text after them.
std::string take_prefixes(CommandRecord *cmd, const std::string &line, const std::string &text) {
  std::string s = trim(text);
  // The character after "catch" is checked so that a longer word such as "catchment" is not cut in
  // two.
  if (s.compare(0, 5, "catch") == 0 &&
      (s.size() == 5 || std::isspace(static_cast<unsigned char>(s[5])))) {
    cmd->flags |= CMD_FLAG_CATCH;
    s = trim(s.substr(5));
    if (s.empty())
      fail(line, "A command is needed after", "catch");
  }
  size_t arrow = std::string::npos;
  bool quoted = false;
  for (size_t i = 0; i + 1 < s.size(); i++) {
    if (s[i] == '"')
      quoted = !quoted;
    if (!quoted && s[i] == '<' && s[i + 1] == '-') {
      arrow = i;
      break;
    }
    // Scanning ends at the first character that cannot belong to a name prefix. In "y = x<-1" it
    // ends at "=", so the comparison with a negative number is not taken for an arrow.
    if (!quoted &&
        !(is_name_char(s[i]) || std::isspace(static_cast<unsigned char>(s[i])) || s[i] == '"'))
      break;
  }
  if (arrow != std::string::npos) {
    std::string name = trim(s.substr(0, arrow));
    bool q = false;
    name = unquote(name, &q);
    // A quoted name may contain blanks and other characters that is_name refuses, but it keeps to
    // the same length limit, so the copy into save_name is not cut short at VNAMELEN.
    if (name.empty() || name.size() >= static_cast<size_t>(VNAMELEN) || (!q && !is_name(name)) ||
        name.find('"') != std::string::npos) {
      fail(line, "Invalid name before \"<-\":", name);
    }
    g_strlcpy(cmd->save_name, name.c_str(), sizeof cmd->save_name);
    s = trim(s.substr(arrow + 2));
    if (s.empty())
      fail(line, "A command is needed after", "<-");
  }
  return s;
}

bool looks_like_assignment(const std::string &s, size_t after_word) {
  size_t i = after_word;
  while (i < s.size() && s[i] == ' ')
    i++;
  if (i >= s.size())
    return false;
  // The single "=" stands first, so "==" is caught by the check inside the loop before another
  // operator is tried.
  static const char *const ops[] = {
      "=", "+=", "-=", "*=", "/=", "^=", "++", "--", ".=", "~=", "|=", "**="};
  for (const char *op : ops) {
    size_t k = strlen(op);
    if (s.compare(i, k, op) == 0) {
      // "==" is a comparison, not an assignment
      if (op[0] == '=' && i + 1 < s.size() && s[i + 1] == '=')
        return false;
      return true;
    }
  }
  // "M[1,2] = 3" and "b.x = 1" begin with an element or a member, so these two characters count as
  // the start of an assignment as well.
  return s[i] == '[' || s[i] == '.';
}

// A line that is one call of a built-in function, run for what the function
// does ("colnames(M, \"a b\")").
bool is_builtin_call(const std::string &word, const std::string &s, size_t after_word) {
  // The parenthesis must follow the word directly, without a blank.
  if (after_word >= s.size() || s[after_word] != '(')
    return false;
  for (int i = 0; i < gen_func_count(); i++)
    if (word == gen_func_name(i))
      return true;
  return false;
}

const char *block_word(int ci) {
  return vemzo_command_word(ci);
}

// WORD_ONLY stops once the command word is known and its block is opened; options and arguments
// are then neither checked nor stored. FULL goes through the whole line.
enum class Depth { WORD_ONLY, FULL };

// Common path of vemzo_parse_line, vemzo_identify_command and parse_gui_command. The record is
// cleared, comments are stripped, prefixes and the command word are taken, then options, and last
// the arguments. A parse error leaves a cleared record, with the block and comment state kept, and
// comes back as an error code.
int real_parse(const char *cline, CommandRecord *cmd, const CommandLookup *lk, Depth depth) {
  if (!cmd || !cmd->extra)
    return E_DATA;
  std::string line = cline ? cline : "";
  clear_record(cmd);
  // The limit is checked before the text is examined, so an overlong line cannot open a comment or
  // a block. A block that was open stays open.
  if (line.size() >= static_cast<size_t>(VEMZO_MAXLINE)) {
    parser_errline.clear();
    vemzo_errmsg_sprintf("Maximum length of command line (%d bytes) exceeded", VEMZO_MAXLINE);
    cmd->ci = CMD_BLANK;
    return E_TOOLONG;
  }
  CommandRecordExtra *x = cmd->extra;
  try {
    std::string t = trim(line);
    // Foreign and MPI blocks take their lines raw, comments included.
    if (cmd->context && !x->in_comment) {
      std::string w = t.substr(0, t.find_first_of(" \t"));
      std::string rest = w.size() < t.size() ? trim(t.substr(w.size())) : "";
      rest = rest.substr(0, rest.find_first_of(" \t"));
      // Only the line that ends the current block is recognised here. It must be tested before the
      // raw lines below, which would otherwise swallow it and keep the block open for good.
      if (w == "end" && rest == block_word(cmd->context)) {
        cmd->ci = CMD_END;
        g_strlcpy(cmd->word, "end", sizeof cmd->word);
        set_text(&cmd->param, rest);
        cmd->context = 0;
        return 0;
      }
      if (cmd->context == CMD_FOREIGN || cmd->context == CMD_MPI) {
        cmd->ci = cmd->context;
        cmd->flags |= CMD_FLAG_INNER;
        x->inner_line = true;
        set_text(&cmd->param, t);
        return 0;
      }
    }
    // This updates in_comment in the record, the state that carries an open comment from one line
    // to the next.
    std::string text = trim(strip_comments(line, line, x->in_comment));
    if (text.empty()) {
      cmd->ci = t.empty() ? CMD_BLANK : CMD_COMMENT;
      return 0;
    }
    // Other blocks also receive their lines as text in param, but with the comments already
    // removed.
    if (cmd->context) {
      cmd->ci = cmd->context;
      cmd->flags |= CMD_FLAG_INNER;
      x->inner_line = true;
      set_text(&cmd->param, text);
      return 0;
    }
    std::string s = take_prefixes(cmd, line, text);
    size_t wl = 0;
    while (wl < s.size() && (is_name_char(s[wl]) || (wl == 0 && s[wl] == '$')))
      wl++;
    std::string word = s.substr(0, wl);
    int ci = word.empty() ? 0 : vemzo_command_number(word.c_str());
    // A command word must be followed by a blank or the end of the line. Two exceptions hold: a
    // function definition command may be followed by "(", and options may be glued on, as in
    // "ols--robust".
    if (ci && wl < s.size() && !std::isspace(static_cast<unsigned char>(s[wl])) &&
        !(ci == CMD_FUNC && s[wl] == '(')) {
      // "ols.x" or "set=..." is no use of the command word
      if (!(s[wl] == '-' && wl + 1 < s.size() && s[wl + 1] == '-'))
        ci = 0;
    }
    std::string args;
    if (ci) {
      args = s.substr(wl);
      g_strlcpy(cmd->word, word.c_str(), sizeof cmd->word);
    } else if (!word.empty() && is_name_start(s[0]) &&
               (looks_like_assignment(s, wl) || is_builtin_call(word, s, wl))) {
      ci = CMD_GENR; // a bare formula "x = y + 1" runs as genr
      // The formula keeps its leading name, so args is the whole text. The word field stays empty,
      // which is why the message for a missing formula falls back on "genr".
      args = s;
    } else {
      std::string bad = s.substr(0, s.find_first_of(" \t"));
      fail(line, "Unknown command", bad);
    }
    cmd->ci = ci;
    const CommandSpec *spec = command_spec(ci);
    if (depth == Depth::WORD_ONLY) {
      if (spec->block)
        cmd->context = spec->block;
      return 0;
    }
    std::vector<ParsedOption> opts;
    std::string rest = extract_options(line, ci, args, opts);
    for (const ParsedOption &po : opts) {
      // Flags are merged before the arguments are read, since the SYN_SMPL case chooses its form
      // by them.
      cmd->opt |= po.flag;
      // a later value for the same letter replaces an earlier one
      bool replaced = false;
      for (LineOptValue &lv : x->optvals) {
        if (lv.flag == po.flag && po.has_value) {
          lv.value = po.value;
          lv.quoted = po.quoted;
          replaced = true;
        }
      }
      if (po.has_value && !replaced)
        x->optvals.push_back(LineOptValue{po.flag, po.value, po.quoted});
    }
    parse_arguments(cmd, spec, line, rest, lk);
    if ((ci == CMD_GENR || word_is_genr_alias(cmd->word)) && !cmd->param) {
      fail(line, "A formula is needed after", cmd->word[0] ? cmd->word : "genr");
    }
    if ((ci == CMD_IF || ci == CMD_ELIF) && !cmd->param)
      fail(line, "A condition is needed after", word);
    if (ci == CMD_LOOP && !cmd->param)
      fail(line, "A loop control is needed after", "loop");
    if (ci == CMD_END && !cmd->param)
      fail(line, "The block to end must be named after", "end");
    if (ci == CMD_END && cmd->param2)
      fail(line, "Unexpected argument", cmd->param2);
    // The block is opened only after the arguments have passed, so a faulty line does not turn the
    // following lines into block contents.
    if (spec->block)
      cmd->context = spec->block;
    // Values the line gave go to the option store, where the routines read them;
    // an optional value left out forgets an earlier one.
    for (const OptionSpec &o : spec->options) {
      if (!(cmd->opt & o.flag) || o.kind == OPTV_NONE)
        continue;
      const LineOptValue *lv = nullptr;
      for (const LineOptValue &v : x->optvals) {
        if (v.flag == o.flag)
          lv = &v;
      }
      set_optval_string(ci, o.flag, lv ? lv->value.c_str() : nullptr);
    }
  } catch (const ParseError &e) {
    bool in_comment = x->in_comment;
    clear_record(cmd);
    x->in_comment = in_comment;
    cmd->ci = 0;
    return e.err;
  }
  return 0;
}

// Adapts a dataset to the callback interface of CommandLookup. It borrows the pointer, which may
// be null; both callbacks allow for that.
struct DatasetLookup {
  const Dataset *dset;
};

int dset_series_index(void *data, const char *name) {
  auto *d = static_cast<DatasetLookup *>(data);
  return d->dset ? current_series_index(d->dset, name) : -1;
}

const char *dset_series_name(void *data, int v) {
  auto *d = static_cast<DatasetLookup *>(data);
  if (!d->dset || v < 0 || v >= d->dset->series_count)
    return nullptr;
  return d->dset->series_names ? d->dset->series_names[v] : nullptr;
}

// Named lists: the installed hook, else the user variables' lists.
int *hook_named_list(void *, const char *name) {
  // The result passes to resolve_series, which releases it with g_free. A hook must therefore
  // return a fresh array from the GLib allocator, or null when the list is unknown.
  if (list_hook)
    return list_hook(name);
  const int *l = get_list_by_name(name);
  // The stored list still belongs to the user variables, so a copy is handed out for the caller to
  // free.
  return l ? vemzo_list_copy(l) : nullptr;
}

} // namespace

// Full parse with the caller's lookup. A null lookup is allowed; names are then checked for form
// but enter the list as -1.
int vemzo_parse_line(const char *line, CommandRecord *cmd, const CommandLookup *lookup) {
  return real_parse(line, cmd, lookup, Depth::FULL);
}

// Finds the command without needing data. It still clears the record and updates the comment and
// block state, so lines have to be passed in order.
int vemzo_identify_command(const char *line, CommandRecord *cmd) {
  return real_parse(line, cmd, nullptr, Depth::WORD_ONLY);
}

int parse_gui_command(const char *line, CommandRecord *cmd, const Dataset *dset) {
  DatasetLookup d{dset};
  // Without data the constant (series 0) is still a valid list member.
  int n = dset && dset->series_count > 1 ? dset->series_count : 1;
  // The lookup points at a local object, which is enough because it is used only while real_parse
  // runs.
  CommandLookup lk{&d, n, dset_series_index, dset_series_name, hook_named_list};
  return real_parse(line, cmd, &lk, Depth::FULL);
}

void vemzo_cmd_set_list_hook(int *(*hook)(const char *name)) {
  list_hook = hook;
}

// The pointer refers to thread-local storage, so its text changes with the next failed parse on
// the same thread.
const char *get_parser_errline(void) {
  return parser_errline.c_str();
}

int vemzo_cmd_init(CommandRecord *cmd) {
  if (!cmd)
    return E_DATA;
  // Pointers already in the record are overwritten without being released, so this is for fresh
  // storage or a record emptied by vemzo_cmd_free.
  memset(static_cast<void *>(cmd), 0, sizeof *cmd);
  cmd->extra = new (std::nothrow) CommandRecordExtra();
  return cmd->extra ? 0 : E_ALLOC;
}

void vemzo_cmd_free(CommandRecord *cmd) {
  if (!cmd)
    return;
  g_free(cmd->param);
  g_free(cmd->param2);
  g_free(cmd->list);
  g_free(cmd->aux_list);
  delete cmd->extra;
  // Zeroing makes a second call harmless, and real_parse refuses such a record with E_DATA until
  // it is initialised again.
  memset(static_cast<void *>(cmd), 0, sizeof *cmd);
}

// Allocates and initialises a record on the heap. Release it with vemzo_cmd_destroy, which frees
// both the contents and the record itself; vemzo_cmd_free alone would leave the latter.
CommandRecord *vemzo_cmd_new(void) {
  auto *cmd = static_cast<CommandRecord *>(g_malloc0(sizeof(CommandRecord)));
  if (vemzo_cmd_init(cmd) != 0) {
    g_free(cmd);
    return nullptr;
  }
  return cmd;
}

void vemzo_cmd_destroy(CommandRecord *cmd) {
  if (!cmd)
    return;
  vemzo_cmd_free(cmd);
  g_free(cmd);
}

// Forgets an open block and an open comment, the two states that clear_record keeps. The rest of
// the record is untouched, so it stays usable for the next line.
void vemzo_cmd_destroy_context(CommandRecord *cmd) {
  if (!cmd)
    return;
  cmd->context = 0;
  if (cmd->extra)
    cmd->extra->in_comment = false;
}

int vemzo_cmd_in_comment(const CommandRecord *cmd) {
  return cmd && cmd->extra && cmd->extra->in_comment;
}

void vemzo_cmd_uncomment(CommandRecord *cmd) {
  if (cmd && cmd->extra)
    cmd->extra->in_comment = false;
}

int vemzo_cmd_n_optvals(const CommandRecord *cmd) {
  return cmd && cmd->extra ? static_cast<int>(cmd->extra->optvals.size()) : 0;
}

// Returns the i-th value given on the line, counted from 0, or null when i is out of range. The
// text belongs to the record and is lost at the next parse.
const char *vemzo_cmd_optval(const CommandRecord *cmd, int i, OptionFlags *opt) {
  if (i < 0 || i >= vemzo_cmd_n_optvals(cmd))
    return nullptr;
  const LineOptValue &v = cmd->extra->optvals[i];
  if (opt)
    *opt = v.flag;
  return v.value.c_str();
}

const char *vemzo_cmd_list_text(const CommandRecord *cmd) {
  return cmd && cmd->extra ? cmd->extra->list_text.c_str() : "";
}

// Null means that no term had a lag specification. Otherwise element 0 is the count and the
// entries match those of the list. The array belongs to the record.
const int *vemzo_cmd_list_lags(const CommandRecord *cmd) {
  if (!cmd || !cmd->extra || !cmd->extra->has_lags)
    return nullptr;
  return cmd->extra->lags.data();
}

// Trims the line in place and returns 1 when it continues on the next one, that is when it ends in
// a backslash or a comma. Blank lines and lines starting with "#" do not continue, whatever they
// end in.
int top_n_tail(char *line, size_t maxlen, int *err) {
  if (err)
    *err = 0;
  if (!line)
    return 0;
  size_t n = strlen(line);
  // The length is measured before trimming. An overlong line sets *err but is still trimmed, so
  // the return value alone does not show the error.
  if (maxlen > 0 && n >= maxlen) {
    if (err)
      *err = E_TOOLONG;
    vemzo_errmsg_sprintf("Maximum length of command line (%d bytes) exceeded",
                         static_cast<int>(maxlen));
  }
  size_t a = 0;
  while (a < n && std::isspace(static_cast<unsigned char>(line[a])))
    a++;
  while (n > a && std::isspace(static_cast<unsigned char>(line[n - 1])))
    n--;
  memmove(line, line + a, n - a);
  n -= a;
  line[n] = '\0';
  if (n == 0 || line[0] == '#')
    return 0;
  if (line[n - 1] == '\\') {
    // the backslash becomes the blank between this piece and the next
    line[n - 1] = ' ';
    return 1;
  }
  return line[n - 1] == ',';
}

// Shrinks runs of blanks and tabs outside quotes to one blank, in place. The write position does
// not pass the read position, as no character becomes longer. Blanks at the start are reduced to
// one, not removed.
char *compress_spaces(char *line) {
  if (!line)
    return line;
  bool quoted = false;
  char *w = line;
  for (char *r = line; *r; r++) {
    char c = *r;
    // Quotes as the tokenizer reads them: inside a quoted part a backslash
    // escapes the next character, so "a\\" ends where the tokenizer ends it.
    if (quoted) {
      *w++ = c;
      if (c == '\\' && r[1] != '\0') {
        *w++ = *++r;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"')
      quoted = true;
    if (!quoted && (c == ' ' || c == '\t')) {
      if (w > line && w[-1] == ' ')
        continue;
      c = ' ';
    }
    *w++ = c;
  }
  *w = '\0';
  return line;
}

char *tailstrip(char *line) {
  if (!line)
    return line;
  size_t n = strlen(line);
  while (n > 0 && std::isspace(static_cast<unsigned char>(line[n - 1])))
    line[--n] = '\0';
  return line;
}

// Splits "name.command" into its parts and returns 1 on success. For "Model 1".show in quotes,
// name is Model 1 and *cmdword is "show". The name buffer must hold VNAMELEN bytes, and the caller
// frees *cmdword with g_free. On failure the outputs that were supplied are left empty and null.
int parse_object_command(const char *line, char *name, char **cmdword) {
  if (name)
    name[0] = '\0';
  if (cmdword)
    *cmdword = nullptr;
  if (!line || !name || !cmdword)
    return 0;
  const char *p = line;
  while (*p == ' ' || *p == '\t')
    p++;
  const char *start = p;
  std::string nm;
  if (*p == '"') {
    const char *q = strchr(p + 1, '"');
    if (!q)
      return 0;
    nm.assign(p + 1, q - p - 1);
    p = q + 1;
  } else {
    if (!is_name_start(*p))
      return 0;
    while (is_name_char(*p) || (p == start && *p == '$'))
      p++;
    nm.assign(start, p - start);
  }
  if (*p != '.' || nm.empty() || nm.size() >= static_cast<size_t>(VNAMELEN))
    return 0;
  p++;
  const char *w = p;
  while (is_name_char(*w))
    w++;
  // A word character must follow the dot, so "x." and "x.[1]" are not object commands.
  if (w == p)
    return 0;
  std::string rest(p);
  g_strlcpy(name, nm.c_str(), VNAMELEN);
  *cmdword = g_strdup(trim(rest).c_str());
  return 1;
}

// The whole string is compared, so "show" matches but "show x" gives OBJ_UNKNOWN. A null or empty
// word counts as OBJ_NORMAL, not as an error.
int match_object_command(const char *word) {
  if (!word || !*word)
    return OBJ_NORMAL;
  if (strcmp(word, "show") == 0)
    return OBJ_SHOW;
  if (strcmp(word, "free") == 0)
    return OBJ_FREE;
  return OBJ_UNKNOWN;
}
