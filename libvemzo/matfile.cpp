// Matrices in plain text files (mwrite, mread and the foreign programs).
#include "vemzo/matfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/uservar.h"

namespace {

// Accepts nan, -nan and .nan in any letter case, but NA just in capitals, and a lone dot. The
// reader tests each value with this before parsing it as a number, so the nan that the writer puts
// out comes back as NaN.
bool missing_word(const char *w) {
  return g_ascii_strcasecmp(w, "nan") == 0 || strcmp(w, "NA") == 0 || strcmp(w, ".") == 0 ||
         g_ascii_strcasecmp(w, "-nan") == 0 || g_ascii_strcasecmp(w, ".nan") == 0;
}

// A whole number word of the header line.
bool read_dim(const char *w, int *out) {
  char *end = nullptr;
  long v = strtol(w, &end, 10);
  // A word without digits leaves end at w, and a leftover character rejects words such as 3.5 or
  // 12x. The upper bound keeps the value within int before the cast below. Zero passes.
  if (end == w || *end != '\0' || v < 0 || v > 100000000) {
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

} // namespace

char *vemzo_matrix_file_path(const char *fname, int dotdir) {
  if (fname == nullptr) {
    fname = "";
  }
  // With dotdir set the directory part of fname is dropped, so sub/m.mat and m.mat lead to the
  // same dot path.
  if (dotdir) {
    char *base = g_path_get_basename(fname);
    char *p = vemzo_make_dotpath(base);
    g_free(base);
    return p;
  }
  if (g_path_is_absolute(fname)) {
    return g_strdup(fname);
  }
  return g_build_filename(vemzo_workdir(), fname, nullptr);
}

int vemzo_matrix_write_file(const Matrix *m, const char *path) {
  if (m == nullptr || path == nullptr || *path == '\0') {
    vemzo_errmsg_set("mwrite: no matrix or no file name");
    return E_INVARG;
  }
  std::string s = std::to_string(m->rows) + "\t" + std::to_string(m->cols) + "\n";
  char num[G_ASCII_DTOSTR_BUF_SIZE];
  for (int i = 0; i < m->rows; i++) {
    for (int j = 0; j < m->cols; j++) {
      // val is laid out by columns while the lines run by rows: in a 2 x 3 matrix, row 1 and
      // column 2 (from 0) is element 2 * 2 + 1 = 5.
      double x = m->val[static_cast<size_t>(j) * m->rows + i];
      if (j > 0) {
        s += '\t';
      }
      if (std::isnan(x)) {
        s += "nan";
      } else if (std::isinf(x)) {
        s += x > 0 ? "inf" : "-inf";
      } else {
        // 17 significant digits bring the same double back on reading, and g_ascii_formatd writes
        // a decimal point in every locale, as g_ascii_strtod expects.
        s += g_ascii_formatd(num, sizeof num, "%.17g", x);
      }
    }
    s += '\n';
  }
  return vemzo_write_file_atomic(path, s.data(), s.size(), nullptr);
}

Matrix *vemzo_matrix_read_file(const char *path, int *err) {
  int dummy = 0;
  if (err == nullptr) {
    err = &dummy;
  }
  *err = vemzo_check_input_file(path);
  if (*err) {
    return nullptr;
  }
  char *text = nullptr;
  GError *gerr = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, &gerr)) {
    vemzo_errmsg_sprintf("Couldn't open %s: %s", path, gerr->message);
    g_error_free(gerr);
    *err = E_FOPEN;
    return nullptr;
  }
  // every value is a white-space separated word; the first two give the size
  gchar **words = g_strsplit_set(g_strstrip(text), " \t\r\n", -1);
  // The split made copies, so the text can go now. The pointers collected in w point into words,
  // which must therefore live until the values are parsed.
  g_free(text);
  std::vector<const char *> w;
  for (gchar **p = words; *p != nullptr; p++) {
    // Adjacent separators, such as a carriage return and a line feed, give empty strings that must
    // not count as values.
    if (**p != '\0') {
      w.push_back(*p);
    }
  }
  int r = 0, c = 0;
  Matrix *m = nullptr;
  if (w.size() < 2 || !read_dim(w[0], &r) || !read_dim(w[1], &c)) {
    vemzo_errmsg_sprintf("%s: not a matrix file (the first line must give rows and columns)", path);
    *err = E_DATA;
  } else if (w.size() - 2 != static_cast<size_t>(r) * static_cast<size_t>(c)) {
    vemzo_errmsg_sprintf("%s: %d x %d matrix announced, but %d values found", path, r, c,
                         static_cast<int>(w.size() - 2));
    *err = E_DATA;
  } else if ((m = vemzo_matrix_alloc(r, c)) == nullptr) {
    *err = E_ALLOC;
  } else {
    for (size_t k = 0; k < static_cast<size_t>(r) * c && !*err; k++) {
      const char *s = w[k + 2];
      double x = NAN;
      if (!missing_word(s)) {
        char *end = nullptr;
        x = g_ascii_strtod(s, &end);
        if (end == s || *end != '\0') {
          vemzo_errmsg_sprintf("%s: '%s' (row %d) is not a number", path, s,
                               static_cast<int>(k / c) + 1);
          *err = E_DATA;
        }
      }
      // the file runs by rows, the matrix by columns
      m->val[(k % c) * r + k / c] = x;
    }
    // A bad word ends the loop with the matrix partly filled, so it is freed and the caller gets
    // NULL with *err set.
    if (*err) {
      vemzo_matrix_free(m);
      m = nullptr;
    }
  }
  g_strfreev(words);
  return m;
}
