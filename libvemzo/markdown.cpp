// Markdown as the help mark-up: how a package help text written in Markdown
// is shown in the program's text windows.
#include <vemzo/markdown.h>

#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

namespace {

// An element's value ends at '">': a quote in the text must not end it early.
std::string element(const char *name, const std::string &value) {
  std::string v;
  for (char c : value) {
    v += c == '"' ? '\'' : c;
  }
  return std::string("<@") + name + "=\"" + v + "\">";
}

// The emphasis run of marker m (one or two characters) starting at s[i]: its
// end, or npos when it is not closed on the line.
size_t closing(const std::string &s, size_t from, const std::string &m) {
  // A marker found right at from would enclose nothing, so it counts as not closed and the
  // characters stay as plain text.
  size_t e = s.find(m, from);
  return e == from ? std::string::npos : e;
}

// Scans from left to right and tries each construct at the current character. One that is not
// closed falls through to the plain copy at the end of the loop, so stray markers survive as text.
// The contents of a span are not scanned again, so markers nested inside it remain visible.
std::string inline_md(const std::string &s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // Must come before the other tests, so that an escaped "\*" is output as "*" and cannot open
    // emphasis.
    if (c == '\\' && i + 1 < s.size() && strchr("\\`*_[]()#+-.!", s[i + 1]) != nullptr) {
      out += s[i + 1];
      i += 2;
      continue;
    }
    if (c == '`') {
      size_t e = s.find('`', i + 1);
      if (e != std::string::npos) {
        out += element("lit", s.substr(i + 1, e - i - 1));
        i = e + 1;
        continue;
      }
    }
    // The doubled marker is tried first. The single-marker test below would see an empty run in
    // "**x**" and leave the asterisks as text.
    if ((c == '*' || c == '_') && i + 1 < s.size() && s[i + 1] == c) {
      const std::string m(2, c);
      size_t e = closing(s, i + 2, m);
      if (e != std::string::npos) {
        out += element("bld", s.substr(i + 2, e - i - 2));
        i = e + 2;
        continue;
      }
    }
    if (c == '*' || c == '_') {
      // an underscore inside a word (a series name like log_y) is no emphasis
      const bool inword = c == '_' && i > 0 && g_ascii_isalnum(s[i - 1]);
      size_t e = inword ? std::string::npos : closing(s, i + 1, std::string(1, c));
      if (e != std::string::npos) {
        out += element("itl", s.substr(i + 1, e - i - 1));
        i = e + 1;
        continue;
      }
    }
    if (c == '[') {
      size_t rb = s.find("](", i + 1);
      size_t rp = rb != std::string::npos ? s.find(')', rb + 2) : std::string::npos;
      if (rp != std::string::npos) {
        std::string text = s.substr(i + 1, rb - i - 1);
        std::string url = s.substr(rb + 2, rp - rb - 2);
        // The link text is shown before the address in parentheses. When it is empty or equals the
        // address, only the address is output, to avoid showing it twice.
        if (text != url && !text.empty()) {
          out += text + " (" + element("url", url) + ")";
        } else {
          out += element("url", url);
        }
        i = rp + 1;
        continue;
      }
    }
    out += c;
    i++;
  }
  return out;
}

std::string trimmed(const std::string &s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) {
    return std::string();
  }
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The text of a list item ("- x", "* x", "+ x" or "12. x"), with its bullet.
bool list_item(const std::string &t, std::string *bullet, std::string *rest) {
  // The blank after the marker is required, so a line that starts with "**bold**" is not taken for
  // a list item.
  if (t.size() > 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') {
    *bullet = "\u2022";
    *rest = t.substr(2);
    return true;
  }
  size_t d = 0;
  while (d < t.size() && g_ascii_isdigit(t[d])) {
    d++;
  }
  // For "12. x" d is 2, so the bullet becomes "12." and the rest "x". The test of d + 1 against
  // the size keeps t[d + 1] within the string.
  if (d > 0 && d + 1 < t.size() && (t[d] == '.' || t[d] == ')') && t[d + 1] == ' ') {
    *bullet = t.substr(0, d + 1);
    *rest = t.substr(d + 2);
    return true;
  }
  return false;
}

} // namespace

// Splits the text into lines and then handles them one by one, with para collecting paragraph text
// and two flags marking an open code block. Returns a new string to be freed with g_free, or NULL
// for NULL.
char *md_to_vemzo(const char *md) {
  if (md == nullptr) {
    return nullptr;
  }
  std::vector<std::string> lines;
  {
    std::string cur;
    for (const char *p = md; *p; p++) {
      if (*p == '\n') {
        lines.push_back(cur);
        cur.clear();
      } else if (*p != '\r') {
        cur += *p;
      }
    }
    // Picks up a last line that has no line end.
    if (!cur.empty()) {
      lines.push_back(cur);
    }
  }
  std::string out;
  std::string para;
  // Paragraph lines are gathered before inline_md runs, so emphasis may span a line break. Each
  // block that starts must flush first, or the pending paragraph would come out after it.
  auto flush = [&] {
    if (!para.empty()) {
      out += inline_md(para) + "\n\n";
      para.clear();
    }
  };
  bool fenced = false;
  bool indented_code = false;
  for (const std::string &line : lines) {
    const std::string t = trimmed(line);
    // Tested before everything else: inside a fence lines are copied untouched, and "#" or "-" has
    // no meaning there.
    if (fenced) {
      if (t.rfind("```", 0) == 0) {
        out += "</code>\n";
        fenced = false;
      } else {
        out += line + "\n";
      }
      continue;
    }
    const bool code_line = line.rfind("    ", 0) == 0 || line.rfind("\t", 0) == 0;
    if (indented_code) {
      // Blank lines do not end an indented block. From other lines one tab or four spaces are
      // removed, so deeper indentation is kept.
      if (code_line || t.empty()) {
        out += (t.empty() ? std::string() : line.substr(line[0] == '\t' ? 1 : 4)) + "\n";
        continue;
      }
      // There is no continue here: the line that ends the block is itself still to be handled
      // below.
      out += "</code>\n";
      indented_code = false;
    }
    if (t.rfind("```", 0) == 0) {
      flush();
      out += "<code>\n";
      fenced = true;
      continue;
    }
    // An indented line opens a code block only when no paragraph is pending; otherwise it
    // continues that paragraph.
    if (code_line && para.empty() && !t.empty()) {
      out += "<code>\n" + line.substr(line[0] == '\t' ? 1 : 4) + "\n";
      indented_code = true;
      continue;
    }
    if (t.empty()) {
      flush();
      continue;
    }
    if (t[0] == '#') {
      size_t level = t.find_first_not_of('#');
      // "### Title" has level 3 and becomes a subheading; levels 1 and 2 share the main heading
      // form. "#tag" lacks the blank and seven or more "#" exceed the limit, so both go on as
      // ordinary text.
      if (level != std::string::npos && level <= 6 && t[level] == ' ') {
        flush();
        std::string h = trimmed(t.substr(level));
        // Drops a closing run of "#", so "## Data ##" gives "Data".
        while (!h.empty() && h.back() == '#') {
          h.pop_back();
        }
        h = trimmed(h);
        out += level <= 2 ? element("hd1", h) + "\n\n" : "<subhead>" + h + "</subhead>\n";
        continue;
      }
    }
    std::string bullet, rest;
    if (list_item(t, &bullet, &rest)) {
      flush();
      out += "  " + bullet + " " + inline_md(rest) + "\n";
      continue;
    }
    para += para.empty() ? t : " " + t;
  }
  flush();
  // A block still open at the end of the text is closed here, so that the output stays balanced.
  if (fenced || indented_code) {
    out += "</code>\n";
  }
  // Reduces the line ends at the close of the text to a single one.
  while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
    out.pop_back();
  }
  return g_strdup(out.c_str());
}
