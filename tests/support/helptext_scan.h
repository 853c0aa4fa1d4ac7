// Reading help files the way the help windows do, for tests of the help
// texts: the topics of a file and the inline elements of its mark-up.
#pragma once

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

namespace helptext {

struct Topic {
  std::string name;
  std::string section;
  std::string line; // the whole topic line
  std::string body; // up to the next line that begins with '#'
};

// The whole file at path (a test failure and "" when it cannot be read).
inline std::string file_text(const std::string &path) {
  gchar *buf = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(path.c_str(), &buf, &len, nullptr)) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::string s(buf, len);
  g_free(buf);
  return s;
}

// Topics by the file format: '#' after a newline, not "##", and two
// blank-separated words on the line.
inline std::vector<Topic> topics_of(const std::string &text) {
  std::vector<Topic> out;
  for (size_t p = text.find("\n#"); p != std::string::npos; p = text.find("\n#", p + 1)) {
    size_t h = p + 1;
    if (h + 1 >= text.size() || text[h + 1] == '#')
      continue;
    size_t eol = text.find('\n', h);
    std::string line = text.substr(h, eol == std::string::npos ? std::string::npos : eol - h);
    gchar **w = g_strsplit_set(line.c_str() + 1, " \t", -1);
    std::vector<std::string> words;
    for (gchar **q = w; *q; q++)
      if (**q)
        words.emplace_back(*q);
    g_strfreev(w);
    if (words.size() < 2)
      continue;
    size_t end = eol == std::string::npos ? std::string::npos : text.find("\n#", eol);
    std::string body =
        eol == std::string::npos
            ? ""
            : text.substr(eol + 1, end == std::string::npos ? std::string::npos : end - eol - 1);
    out.push_back({words[0], words[1], line, body});
  }
  return out;
}

struct Element {
  std::string letters, value;
};

// Every "<@xyz="value">" of text; one whose shape is wrong comes back with
// the letters "malformed".
inline std::vector<Element> inline_elements(const std::string &text) {
  std::vector<Element> out;
  for (size_t p = text.find("<@"); p != std::string::npos; p = text.find("<@", p + 2)) {
    if (p + 6 >= text.size() || text[p + 5] != '=' || text[p + 6] != '"') {
      out.push_back({"malformed", text.substr(p, 20)});
      continue;
    }
    size_t close = text.find("\">", p + 7);
    out.push_back(
        {text.substr(p + 2, 3),
         text.substr(p + 7, close == std::string::npos ? std::string::npos : close - p - 7)});
  }
  return out;
}

} // namespace helptext
