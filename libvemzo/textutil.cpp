// Checked number readers, completion of command and function words, and the
// block indentation of scripts for the editors.
#include "vemzo/textutil.h"

#include "vemzo/command.h"
#include "vemzo/errors.h"
#include "vemzo/print.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool blank_only(const char *p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
    p++;
  return *p == '\0';
}

const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

} // namespace

// Only tests the text and sets the error message; the value itself is not handed back. Returns 0
// for a usable number and E_DATA otherwise.
int check_atof(const char *s) {
  if (s == nullptr) {
    vemzo_errmsg_set("a number is needed");
    return E_DATA;
  }
  const char *p = skip_blanks(s);
  if (*p == '\0') {
    vemzo_errmsg_set("a number is needed");
    return E_DATA;
  }
  // These words must match in case and be followed by nothing but blanks: "inf " passes here,
  // while "info" goes on to strtod and is refused for its trailing "o".
  for (const char *w : {"NA", "nan", "inf", "-inf", "+inf"}) {
    size_t n = std::strlen(w);
    if (std::strncmp(p, w, n) == 0 && blank_only(p + n))
      return 0;
  }
  // strtod sets errno on a range error but does not clear it on success, so an old value would be
  // mistaken for a new one.
  errno = 0;
  char *end = nullptr;
  double x = std::strtod(p, &end);
  // strtod also reads hexadecimal numbers and words such as "infinity": only
  // decimal numbers count here.
  bool hex = std::strchr(p, 'x') != nullptr || std::strchr(p, 'X') != nullptr;
  // An infinity with ERANGE is an overflow such as "1e999" and is left for the range message
  // below; one without it was spelled as a word. Underflow, as in "1e-999", passes both tests.
  if (end == p || !blank_only(end) || hex || std::isnan(x) || (std::isinf(x) && errno != ERANGE)) {
    vemzo_errmsg_sprintf("'%s' -- not a valid number", s);
    return E_DATA;
  }
  if (errno == ERANGE && std::isinf(x)) {
    vemzo_errmsg_sprintf("'%s' -- number out of range", s);
    return E_DATA;
  }
  return 0;
}

int check_atoi(const char *s) {
  const char *p = s ? skip_blanks(s) : "";
  errno = 0;
  char *end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (*p == '\0' || end == p || !blank_only(end)) {
    vemzo_errmsg_sprintf("'%s' -- not a valid integer", s ? s : "");
    return E_DATA;
  }
  // Where long is 64 bits, 3000000000 converts without ERANGE but does not fit an int, hence the
  // comparison with the int limits as well.
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    vemzo_errmsg_sprintf("'%s' -- integer out of range", s);
    return E_DATA;
  }
  return 0;
}

// Reads the leading number and ignores what follows, so "2.5abc" gives 2.5. NAN means that s was
// null or held no number at its start.
double dot_atof(const char *s) {
  if (s == nullptr)
    return NAN;
  char *end = nullptr;
  double x = g_ascii_strtod(s, &end); // "." whatever the locale
  return end == s ? NAN : x;
}

namespace {

// The one word of words that begins with prefix, or the longest start that
// all such words share when it is longer than prefix.
const char *complete_among(const char *prefix, const std::vector<const char *> &words) {
  // Command and function completion share this buffer, so a returned pointer holds only until the
  // next successful completion on the same thread.
  thread_local std::string result;
  if (prefix == nullptr || *prefix == '\0')
    return nullptr;
  size_t n = std::strlen(prefix);
  std::string common;
  int matches = 0;
  for (const char *w : words) {
    if (std::strncmp(w, prefix, n) != 0)
      continue;
    if (matches++ == 0) {
      common = w;
    } else {
      // Cuts common back to what it shares with w. With the words foobar and foobaz, the prefix
      // "foo" gives "fooba", while "fooba" gives null because nothing can be added. A shorter w
      // stops the loop at its terminator.
      size_t k = 0;
      while (k < common.size() && w[k] == common[k])
        k++;
      common.resize(k);
    }
  }
  // nothing matches, or several do and share nothing beyond the prefix
  if (matches == 0 || (matches > 1 && common.size() <= n))
    return nullptr;
  result = common;
  return result.c_str();
}

} // namespace

const char *vemzo_command_complete(const char *prefix) {
  std::vector<const char *> words;
  // Asks for every word by using an empty prefix and counting up until null. Only pointers are
  // kept, so earlier words must stay valid while later ones are fetched.
  for (int i = 0; const char *w = vemzo_command_complete_next("", i); i++)
    words.push_back(w);
  return complete_among(prefix, words);
}

const char *vemzo_function_complete(const char *prefix) {
  std::vector<const char *> words;
  for (int i = 0; i < gen_func_count(); i++)
    words.push_back(gen_func_name(i));
  return complete_among(prefix, words);
}

// ---- Indentation ------------------------------------------------------------

namespace {

const char *const block_openers[] = {"loop",     "if",   "function", "foreign", "mpi",
                                     "outfile",  "nls",  "mle",      "gmm",     "system",
                                     "restrict", "plot", "kalman",   nullptr};

bool word_in(const std::string &w, const char *const *list) {
  for (int i = 0; list[i]; i++)
    if (w == list[i])
      return true;
  return false;
}

// The first word of a line: letters, digits and underscores.
std::string first_word(const char *p) {
  p = skip_blanks(p);
  const char *q = p;
  while (g_ascii_isalnum(*q) || *q == '_')
    q++;
  return std::string(p, q);
}

// The word that sets a statement's indentation: the first, or for a named
// object ("sys <- system ...") the command after the arrow.
std::string statement_word(const char *p) {
  std::string w = first_word(p);
  // Finds the text after the first word. The blank required after the arrow keeps "x <-3" from
  // being read as a named object; "sys <- system" yields "system".
  const char *q = skip_blanks(skip_blanks(p) + w.size());
  if (!w.empty() && q[0] == '<' && q[1] == '-' && (q[2] == ' ' || q[2] == '\t'))
    return first_word(q + 2);
  return w;
}

} // namespace

// On entry *next_level is the depth left by the previous statement. From depth 1, "if" gives 1 and
// then 2, "else" is drawn at 1 but leaves 2 for its body, and "endif" returns both to 1. Surplus
// closing words stay at 0.
void adjust_indent(const char *word, int *this_level, int *next_level) {
  if (this_level == nullptr || next_level == nullptr)
    return;
  int level = *next_level;
  std::string w = word ? word : "";
  int here = level, next = level;
  if (word_in(w, block_openers)) {
    next = level + 1;
  } else if (w == "endloop" || w == "endif" || w == "end") {
    here = next = level > 0 ? level - 1 : 0;
  } else if (w == "else" || w == "elif") {
    here = level > 0 ? level - 1 : 0;
  }
  *this_level = here;
  *next_level = next;
}

// Goes through the lines once, carrying the block depth and the continuation, comment and foreign
// states from each line to the next. Each line is written with a plain newline, even if the text's
// last line had none.
int normalize_tolmo(const char *text, int tabwidth, PrintBuffer *prn) {
  if (text == nullptr || prn == nullptr)
    return E_INVARG;
  if (tabwidth < 0)
    tabwidth = 0;
  gchar **lines = g_strsplit(text, "\n", -1);
  int this_level = 0, next_level = 0;
  bool continued = false, in_comment = false, in_foreign = false;
  for (gchar **lp = lines; *lp; lp++) {
    std::string line = *lp;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    bool last = lp[1] == nullptr;
    if (last && line.empty())
      break; // the text's own final newline
    const char *body = skip_blanks(line.c_str());
    std::string word = statement_word(body);
    // Comment text and the body of a foreign block keep their own indentation. The "end foreign"
    // line is let through, so that it closes the block and is indented like other statements.
    if (in_comment || (in_foreign && !(word == "end" && first_word(body + 3) == "foreign"))) {
      pputs(prn, line.c_str());
      if (in_comment && std::strstr(line.c_str(), "*/"))
        in_comment = false;
      pputc(prn, '\n');
      continue;
    }
    if (*body == '\0') {
      pputc(prn, '\n');
      continued = false;
      continue;
    }
    int level;
    if (continued) {
      // A continuation line sits one step deeper and bypasses adjust_indent, so a word such as
      // "end" at its start does not change the depth.
      level = next_level + 1;
    } else {
      adjust_indent(word.c_str(), &this_level, &next_level);
      level = this_level;
    }
    if (std::strncmp(body, "/*", 2) == 0 && !std::strstr(body, "*/"))
      in_comment = true;
    if (word == "foreign")
      in_foreign = true;
    else if (word == "end" && first_word(body + 3) == "foreign")
      in_foreign = false;
    // The width applies to an empty string, which prints level * tabwidth blanks: level 2 with
    // tabwidth 4 gives eight.
    pprintf(prn, "%*s%s\n", level * tabwidth, "", body);
    char endc = line.find_last_not_of(" \t") == std::string::npos
                    ? '\0'
                    : line[line.find_last_not_of(" \t")];
    // a comment does not continue onto the next line, whatever it ends with
    continued = *body != '#' && (endc == '\\' || endc == ',');
  }
  g_strfreev(lines);
  return 0;
}
