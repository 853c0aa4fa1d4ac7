// Reading and rewriting the description line of a native database's index file.
#include "vemzo/dbdesc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace {

// The longest description written, and read back, in characters.
constexpr long WRITE_CHARS = 61;
constexpr long READ_CHARS = 101;

// path with its extension (if any) replaced by ".idx"; only the file name's own dot counts.
std::string index_path(const char *path) {
  std::string s(path);
  const size_t slash = s.find_last_of('/');
  const size_t dot = s.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    s.erase(dot);
  }
  return s + ".idx";
}

// A whole line of fp (newline kept) into *line; false at the end of the file.
bool read_line(FILE *fp, std::string *line) {
  line->clear();
  char piece[256];
  while (fgets(piece, sizeof piece, fp) != nullptr) {
    line->append(piece);
    if (!line->empty() && line->back() == '\n') {
      return true;
    }
  }
  return !line->empty();
}

// At most n characters of the UTF-8 text s.
std::string utf8_head(const std::string &s, long n) {
  const char *p = s.c_str();
  if (g_utf8_strlen(p, -1) <= n) {
    return s;
  }
  return std::string(p, g_utf8_offset_to_pointer(p, n) - p);
}

void trim_trailing_space(std::string *s) {
  while (!s->empty() && g_ascii_isspace(s->back())) {
    s->pop_back();
  }
}

} // namespace

char *get_db_description(const char *path) {
  if (path == nullptr) {
    return nullptr;
  }
  const std::string idx = index_path(path);
  FILE *fp = vemzo_fopen(idx.c_str(), "r");
  if (fp == nullptr) {
    return nullptr;
  }
  std::string line;
  const bool got = read_line(fp, &line);
  fclose(fp);
  // "#" alone (with or without its newline) is a comment, not a description
  if (!got || line[0] != '#' || line.size() <= 2) {
    return nullptr;
  }
  std::string text = line.substr(2);
  trim_trailing_space(&text);
  if (!g_utf8_validate(text.c_str(), -1, nullptr)) {
    char *conv = g_convert(text.c_str(), -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    if (conv == nullptr) {
      return g_strdup("invalid string");
    }
    text = conv;
    g_free(conv);
  }
  text = utf8_head(text, READ_CHARS);
  trim_trailing_space(&text);
  return g_strdup(text.c_str());
}

int write_db_description(const char *path, const char *text) {
  if (path == nullptr) {
    vemzo_errmsg_set("No database was given");
    return E_FOPEN;
  }
  if (text == nullptr) {
    text = "";
  }
  if (!g_utf8_validate(text, -1, nullptr)) {
    vemzo_errmsg_set("The database description is not valid UTF-8");
    return E_DATA;
  }
  // one line: breaks and tabs become blanks, other control characters go
  std::string clean;
  for (const char *p = text; *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '\n' || c == '\r' || c == '\t') {
      clean += ' ';
    } else if (!g_unichar_iscntrl(c)) {
      clean.append(p, g_utf8_next_char(p) - p);
    }
  }
  const size_t lead = clean.find_first_not_of(' ');
  clean = lead == std::string::npos ? std::string() : clean.substr(lead);
  clean = utf8_head(clean, WRITE_CHARS);
  trim_trailing_space(&clean);

  const std::string idx = index_path(path);
  FILE *in = vemzo_fopen(idx.c_str(), "r");
  if (in == nullptr) {
    vemzo_errmsg_sprintf("Couldn't open %s", idx.c_str());
    return E_FOPEN;
  }
  int err = 0;
  AtomicFile *af = vemzo_atomic_file_open(idx.c_str(), &err);
  if (af == nullptr) {
    fclose(in);
    return err;
  }
  FILE *out = vemzo_atomic_file_stream(af);
  bool ok = fprintf(out, "# %s\n", clean.c_str()) >= 0;
  std::string line;
  // every earlier comment, the old description among them, is dropped
  while (ok && read_line(in, &line)) {
    if (line[0] != '#') {
      ok = fputs(line.c_str(), out) >= 0;
    }
  }
  ok = ok && !ferror(in);
  fclose(in);
  if (!ok) {
    vemzo_atomic_file_abort(af);
    vemzo_errmsg_sprintf("Couldn't write %s", idx.c_str());
    return E_FOPEN;
  }
  return vemzo_atomic_file_commit(af);
}
