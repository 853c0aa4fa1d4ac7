// The scale and theme that new plot files carry, as the preferences set them.
#include <cstdio>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>

namespace {

double default_scale = 1.0;
std::string style_name = "classic";
std::string style_text; // the theme file's lines, each ending in a newline

// A theme is a plain name: no folder part may lead outside the theme folder.
bool plain_name(const char *name) {
  if (*name == '\0' || *name == '.') {
    return false;
  }
  for (const char *p = name; *p != '\0'; p++) {
    if (!g_ascii_isalnum(*p) && *p != '-' && *p != '_' && *p != '.') {
      return false;
    }
  }
  return true;
}

} // namespace

int set_default_png_scale(double scale) {
  if (!(scale >= 0.5 && scale <= 2.0)) {
    return E_INVARG;
  }
  default_scale = scale;
  return 0;
}

double get_default_png_scale(void) {
  return default_scale;
}

int set_plotstyle(const char *name) {
  if (name == nullptr || !plain_name(name)) {
    vemzo_errmsg_sprintf("\"%s\": not a plot style", name != nullptr ? name : "");
    return E_DATA;
  }
  if (style_name == name) {
    return 0;
  }
  if (std::string(name) == "classic") {
    style_name = name;
    style_text.clear();
    return 0;
  }
  std::string fname = std::string(name) + ".gpsty";
  char *path = g_build_filename(vemzo_home(), "data", "gnuplot", fname.c_str(), nullptr);
  gchar *text = nullptr;
  gsize len = 0;
  bool ok =
      g_file_test(path, G_FILE_TEST_IS_REGULAR) && g_file_get_contents(path, &text, &len, nullptr);
  if (!ok) {
    vemzo_errmsg_sprintf("Couldn't read the plot style %s", path);
    g_free(path);
    return E_DATA;
  }
  // the theme's lines go into every plot file: they pass the same check as a plot file
  int err = plot_text_check_safe(text, len, path);
  g_free(path);
  if (err) {
    g_free(text);
    return E_DATA;
  }
  style_name = name;
  style_text.assign(text, len);
  g_free(text);
  if (!style_text.empty() && style_text.back() != '\n') {
    style_text += '\n';
  }
  return 0;
}

const char *get_plotstyle(void) {
  return style_name.c_str();
}

void write_plot_defaults(FILE *fp) {
  if (fp == nullptr) {
    return;
  }
  if (default_scale != 1.0) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    fprintf(fp, "# scale = %s\n", g_ascii_formatd(buf, sizeof buf, "%.1f", default_scale));
  }
  if (!style_text.empty()) {
    fprintf(fp, "# plot style: %s\n", style_name.c_str());
    fputs(style_text.c_str(), fp);
  }
}
