// printf and sprintf of tolmo: the user's format is checked conversion by
// conversion and each conversion is rebuilt from vetted parts before it
// reaches the C formatter, so no user text is ever used as a C format.
#include "libvemzo/exec/exec_internal.h"

#include <vemzo/errors.h>
#include <vemzo/printf_format.h>
#include <vemzo/strings.h>

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vexec {

namespace {

// Formats one value with a format string built here from checked parts only
// (the conversion always matches T).
template <typename T> std::string c_format(const std::string &spec, T x) {
  // A first call with no buffer returns just the length, so the string can be sized for whatever
  // width and precision the spec asks for before the second call fills it.
  int n = std::snprintf(nullptr, 0, spec.c_str(), x);
  if (n < 0)
    return "";
  // The extra byte takes the NUL that snprintf writes, and the resize drops it: for 3 with "%5.1f"
  // the buffer has 6 bytes and the result 5.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec.c_str(), x);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Pads s to width (left-justified with '-').
std::string pad(const std::string &s, int width, bool left) {
  // Width is counted in UTF-8 characters, not bytes, so accented text lines up. A width of -1
  // (none given) is below any length and leaves s unchanged.
  long len = g_utf8_strlen(s.c_str(), -1);
  if (width <= len)
    return s;
  std::string sp(static_cast<size_t>(width - len), ' ');
  return left ? s + sp : sp + s;
}

// Hands err back so that a caller sets the message and the code in one statement.
int fail(const char *who, int err, const char *msg, const std::string &what) {
  vemzo_errmsg_sprintf("%s: %s%s%s", who, msg, what.empty() ? "" : " ", what.c_str());
  return err;
}

} // namespace

// Takes a backslash and the character after it as one pair, so two backslashes followed by n give
// a backslash and an n, not a newline. An unknown pair keeps its backslash, and a lone one at the
// end is copied as it is.
std::string unescape(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += c;
      }
    } else {
      out += s[i];
    }
  }
  return out;
}

// The arguments are evaluated in order and only when a conversion or a '*' needs them, so those
// after a failing conversion are not evaluated at all.
std::string format_printf(const std::string &fmt, const std::vector<std::string> &args,
                          Dataset *dset, int *err) {
  // The arguments are expressions, evaluated as the formatter asks for them.
  auto fetch = [&](size_t i, bool want_string, FormatArg &out) -> int {
    int e = 0;
    if (want_string) {
      out.s = eval_string_or_scalar(args[i], dset, &out.is_string, &out.x, &e);
    } else {
      out.is_string = false;
      out.x = eval_scalar(args[i], dset, &e);
    }
    return e;
  };
  return vemzo_format_checked(fmt, args.size(), fetch, "printf", err);
}

// The text "a,b", f(x, y), z splits at commas into three parts: commas inside quotes or brackets
// do not count. Empty text still gives one empty part, so the result is never an empty vector.
std::vector<std::string> split_top_level(const std::string &text, char sep) {
  std::vector<std::string> parts;
  int depth = 0;
  bool quote = false;
  std::string cur;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (quote) {
      cur += c;
      // An escaped character is copied along with its backslash, so \" does not end the string;
      // decoding is left to unescape.
      if (c == '\\' && i + 1 < text.size()) {
        cur += text[++i];
      } else if (c == '"') {
        quote = false;
      }
      continue;
    }
    if (c == '"') {
      quote = true;
    } else if (c == '(' || c == '[' || c == '{') {
      depth++;
    } else if (c == ')' || c == ']' || c == '}') {
      depth--;
    } else if (c == sep && depth == 0) {
      parts.push_back(trim_copy(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  parts.push_back(trim_copy(cur));
  return parts;
}

std::string trim_copy(const std::string &s) {
  return vemzo_trimmed(s);
}

} // namespace vexec

// Arguments are used up strictly in order through argi: a '*' width first, then a '*' precision,
// then the value. Any error drops the text built so far and returns an empty string with *err set.
std::string vemzo_format_checked(const std::string &fmt, size_t nargs, const FormatArgFetch &fetch,
                                 const char *who, int *err) {
  using vexec::c_format;
  using vexec::fail;
  using vexec::pad;
  std::string out;
  size_t argi = 0;
  *err = 0;
  FormatArg arg;
  auto next_arg = [&](const char *conv, bool want_string) -> bool {
    if (argi >= nargs) {
      *err = fail(who, E_ARGS, "too few arguments for the format at", conv);
      return false;
    }
    // A fresh FormatArg keeps the string or flag of the previous argument from leaking into this
    // one.
    arg = FormatArg();
    *err = fetch(argi++, want_string, arg);
    return *err == 0;
  };
  for (size_t i = 0; i < fmt.size(); i++) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // start stays on the percent sign so that an error message can quote the conversion as the
    // user typed it.
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      continue;
    }
    std::string flags;
    while (i < fmt.size() && std::strchr("-+ #0", fmt[i])) {
      if (flags.find(fmt[i]) == std::string::npos)
        flags += fmt[i];
      i++;
    }
    // -1 stands for "not given" and leaves that part out of the rebuilt spec.
    int width = -1, prec = -1;
    auto read_num = [&](int *dst, const char *what) -> bool {
      if (i < fmt.size() && fmt[i] == '*') {
        i++;
        if (!next_arg("*", false))
          return false;
        double x = arg.x;
        // This test has to come before the cast, as converting NaN or an out-of-range double to
        // int is undefined.
        if (!std::isfinite(x) || std::fabs(x) > VEMZO_FORMAT_MAX_WIDTH) {
          *err = fail(who, E_INVARG, "bad value for", what);
          return false;
        }
        *dst = static_cast<int>(x);
        if (*dst < 0) {
          // As in C, a negative '*' width means left-justified, so -8 becomes the '-' flag with
          // width 8, while a negative '*' precision counts as none.
          if (std::strcmp(what, "width") == 0) {
            if (flags.find('-') == std::string::npos)
              flags += '-';
            *dst = -*dst;
          } else {
            *dst = -1;
          }
        }
        return true;
      }
      if (i < fmt.size() && g_ascii_isdigit(fmt[i])) {
        long v = 0;
        while (i < fmt.size() && g_ascii_isdigit(fmt[i])) {
          v = v * 10 + (fmt[i] - '0');
          // Testing after every digit stops a long run of digits before v can overflow.
          if (v > VEMZO_FORMAT_MAX_WIDTH) {
            *err = fail(who, E_INVARG, "too large a", what);
            return false;
          }
          i++;
        }
        *dst = static_cast<int>(v);
      } else if (std::strcmp(what, "precision") == 0) {
        *dst = 0;
      }
      return true;
    };
    if (!read_num(&width, "width"))
      return "";
    if (i < fmt.size() && fmt[i] == '.') {
      i++;
      // A dot with no digits means precision 0, as in C, so "%.f" prints 2.7 as 3.
      if (!read_num(&prec, "precision"))
        return "";
    }
    // length modifiers are accepted and ignored (all numbers are doubles)
    while (i < fmt.size() && std::strchr("hlLqjzt", fmt[i]))
      i++;
    if (i >= fmt.size()) {
      *err = fail(who, E_PARSE, "incomplete conversion", fmt.substr(start));
      return "";
    }
    char conv = fmt[i];
    std::string convtext = fmt.substr(start, i - start + 1);
    // Other letters, such as 'n' and 'p', are refused, so each one that passes has a branch below
    // that supplies a value of the matching type.
    if (!std::strchr("diuxXoceEfFgGs", conv)) {
      *err = fail(who, E_INVARG, "unsupported conversion", convtext);
      return "";
    }
    // Only the parsed parts go in: "%-08.3hd" loses its 'h' and reaches c_format as "%-08.3lld".
    std::string spec = "%" + flags;
    if (width >= 0)
      spec += std::to_string(width);
    if (prec >= 0)
      spec += "." + std::to_string(prec);
    bool left = flags.find('-') != std::string::npos;
    if (!next_arg(convtext.c_str(), conv == 's'))
      return "";
    if (conv == 's') {
      std::string s = arg.is_string       ? arg.s
                      : std::isnan(arg.x) ? "NA"
                                          : c_format<double>("%g", arg.x);
      if (prec >= 0) {
        // precision cuts a string, at a character boundary
        const char *p = s.c_str();
        long n = g_utf8_strlen(p, -1);
        // The offset is sought only when prec is below the character count, so the walk stays
        // within the string. "%.2s" cuts "añb" to "añ", which is three bytes.
        if (prec < n)
          s.assign(p, static_cast<size_t>(g_utf8_offset_to_pointer(p, prec) - p));
      }
      out += pad(s, width, left);
      continue;
    }
    double x = arg.x;
    // A missing value prints as NA under every numeric conversion and must be caught before the
    // integer casts below, which are undefined for NaN.
    if (std::isnan(x)) {
      out += pad("NA", width, left);
      continue;
    }
    switch (conv) {
    case 'd':
    case 'i':
    case 'c': {
      // 9.2e18 lies just under 2^63 (about 9.223e18), so the cast fits in a long long; infinities
      // are refused here too.
      if (std::fabs(x) > 9.2e18) {
        *err = fail(who, E_INVARG, "value out of range for", convtext);
        return "";
      }
      long long k = static_cast<long long>(std::trunc(x));
      if (conv == 'c') {
        if (k < 32 || k > 126) {
          *err = fail(who, E_INVARG, "no printable character for", convtext);
          return "";
        }
        out += pad(std::string(1, static_cast<char>(k)), width, left);
      } else {
        out += c_format<long long>(spec + "lld", k);
      }
      break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      // The bound lies just under 2^64 (about 1.845e19). Negative values are an error instead of
      // wrapping round to huge numbers.
      if (x < 0 || x > 1.8e19) {
        *err = fail(who, E_INVARG, "value out of range for", convtext);
        return "";
      }
      unsigned long long k = static_cast<unsigned long long>(std::trunc(x));
      out += c_format<unsigned long long>(spec + "ll" + conv, k);
      break;
    }
    default:
      out += c_format<double>(spec + conv, x);
    }
  }
  // Surplus arguments show only once the format is used up. With three arguments and two
  // conversions argi is 2, and the message names argument 3.
  if (argi < nargs) {
    *err = fail(who, E_ARGS, "more arguments than conversions, starting at argument",
                std::to_string(argi + 1));
    return "";
  }
  return out;
}

// On success the caller owns *format and the NULL-terminated *args, to be freed with g_free and
// g_strfreev. On failure both are null and *nargs is 0.
int vemzo_split_printf_args(const char *text, char **format, char ***args, int *nargs) {
  *format = nullptr;
  *args = nullptr;
  *nargs = 0;
  std::vector<std::string> parts = vexec::split_top_level(text ? text : "", ',');
  // The size test keeps a single quote character from passing as both the opening and the closing
  // one.
  if (parts.empty() || parts[0].size() < 2 || parts[0].front() != '"' || parts[0].back() != '"') {
    vemzo_errmsg_set("printf: the format must be a string in double quotes");
    return E_PARSE;
  }
  *format = g_strdup(vexec::unescape(parts[0].substr(1, parts[0].size() - 2)).c_str());
  int n = static_cast<int>(parts.size()) - 1;
  // A lone comma after the format, with nothing behind it, counts as no arguments.
  if (n == 1 && parts[1].empty())
    n = 0;
  *args = g_new0(char *, n + 1);
  for (int i = 0; i < n; i++) {
    if (parts[i + 1].empty()) {
      g_free(*format);
      // g_new0 zeroed the array, so g_strfreev stops after the strings copied so far.
      g_strfreev(*args);
      *format = nullptr;
      *args = nullptr;
      vemzo_errmsg_set("printf: empty argument");
      return E_PARSE;
    }
    (*args)[i] = g_strdup(parts[i + 1].c_str());
  }
  *nargs = n;
  return 0;
}

char *vemzo_sprintf_eval(const char *format, const char *const *args, int nargs, Dataset *dset,
                         int *err) {
  std::vector<std::string> a;
  for (int i = 0; i < nargs; i++)
    a.emplace_back(args[i] ? args[i] : "");
  int e = 0;
  std::string s = vexec::format_printf(format ? format : "", a, dset, &e);
  if (err)
    *err = e;
  // The caller frees the returned string with g_free; null means an error.
  return e ? nullptr : g_strdup(s.c_str());
}
