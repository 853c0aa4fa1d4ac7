// Rewriting plot files: adding and commenting out the PNG terminal line,
// the size comments, export copies for other terminals with the mono filter,
// and scripts for an interactive gnuplot window.
#include <vemzo/plotfile.h>

#include <vemzo/errors.h>
#include <vemzo/paths.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cstring>

namespace {

constexpr int LINELEN = 512; // lines are handled at most 511 characters at a time

// A string shorter than the prefix fails at its terminating NUL, so short lines need no length
// check first.
bool starts(const char *s, const char *p) {
  return std::strncmp(s, p, std::strlen(p)) == 0;
}

// The blank before "png" is part of the test, and longer names such as "set term pngcairo" match
// too. A commented line fails because it starts with "#".
bool is_png_term_line(const char *s) {
  return starts(s, "set term") && std::strstr(s, " png") != nullptr;
}

bool is_commented_png_term_line(const char *s) {
  return starts(s, "# set term png");
}

bool is_auto_fit_string(const char *s) {
  return std::strstr(s, "automatic fit") != nullptr;
}

// Dereferences spec, so callers with a null spec must build the line another way.
std::string png_line_for_spec(const PlotSpec *spec) {
  return vemzo_gnuplot_term_line(GP_TERM_PNG, spec->plot_type, spec->flags, spec->font_spec);
}

// Line colours of the plots we draw, one per line type.
void write_plot_line_styles(FILE *fp) {
  static const char *colors[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                 "#ff7f0e", "#8c564b", "#e377c2", "#7f7f7f"};
  // The bound must match the number of colours. Line types count from 1, so i = 0 writes "set
  // linetype 1" with #1f77b4.
  for (int i = 0; i < 8; i++)
    fprintf(fp, "set linetype %d lc rgb \"%s\"\n", i + 1, colors[i]);
}

// Works on its own copy, so the caller's string keeps its backslashes. In a double-quoted gnuplot
// string a backslash starts an escape, which would spoil a Windows path.
std::string forward_slashes(std::string s) {
  for (char &c : s)
    if (c == '\\')
      c = '/';
  return s;
}

} // namespace

// Matches by prefix only, so an indented line or a print of other text is not recognised. The add
// and remove passes skip such lines, while the export filter stops at the first one.
bool set_print_line(const char *s) {
  return starts(s, "set print ") || starts(s, "print \"pixe") || starts(s, "print \"data") ||
         starts(s, "print \"term");
}

// Looks at no more than the first six lines, 127 characters of each, and sets at most one size
// flag in spec without clearing any. Null or empty text leaves spec as it was.
void check_for_plot_size(PlotSpec *spec, const char *text) {
  const char *p = text;
  for (int i = 0; i < 6 && p && *p; i++) {
    const char *nl = std::strchr(p, '\n');
    std::string line(p, nl ? std::min<size_t>(nl - p, 127) : std::min<size_t>(std::strlen(p), 127));
    p = nl ? nl + 1 : nullptr;
    if (starts(line.c_str(), "# multiple ")) {
      // Must be tested before "large", which is also found inside "extra-large".
      if (line.find("extra-large") != std::string::npos) {
        spec->flags |= PLOT_FLAG_EXTRA_LARGE;
        return;
      }
      if (line.find("large") != std::string::npos) {
        spec->flags |= PLOT_FLAG_LARGE;
        return;
      }
    } else if (line.find("extra-wide") != std::string::npos) {
      spec->flags |= PLOT_FLAG_EXTRA_WIDE;
      return;
    }
  }
}

// Reads the input twice: first up to the plot command, to learn which terminal line to use, then
// from the top to copy the body under a new header. Both streams stay open for the caller. A null
// spec is allowed.
int real_add_png_term_line(FILE *out, FILE *in, const PlotSpec *spec) {
  char line[LINELEN];
  std::string taken;
  unsigned size_flag = 0;
  bool own_linetypes = false;
  while (fgets(line, sizeof line, in) && !starts(line, "plot")) {
    if (taken.empty() && is_png_term_line(line)) {
      taken = line;
      continue;
    }
    if (taken.empty() && is_commented_png_term_line(line)) {
      // Skips the "# " so that "# set term png size 640,480" becomes a live command again, keeping
      // its original settings.
      taken = line + 2;
      continue;
    }
    // The size found here is used only when there is neither a terminal line to reuse nor a spec.
    // The last matching line wins, and "extra-large" has to come before "large".
    if (std::strstr(line, "letterbox"))
      size_flag = PLOT_FLAG_LETTERBOX;
    else if (std::strstr(line, "extra-large"))
      size_flag = PLOT_FLAG_EXTRA_LARGE;
    else if (std::strstr(line, "large"))
      size_flag = PLOT_FLAG_LARGE;
    else if (std::strstr(line, "extra-wide"))
      size_flag = PLOT_FLAG_EXTRA_WIDE;
    // Line types already in the file suppress the default ones. This also stops a second add from
    // writing the defaults twice.
    if (starts(line, "set linetype"))
      own_linetypes = true;
  }
  rewind(in);
  if (!taken.empty()) {
    // The line may lack a newline if it ended the file; without one the encoding command would run
    // into it.
    if (taken.back() != '\n')
      taken += '\n';
    fputs(taken.c_str(), out);
    fputs("set encoding utf8\n", out);
    write_plot_output_line(nullptr, out);
    if (spec && !own_linetypes)
      write_plot_line_styles(out);
  } else {
    std::string tl = spec ? png_line_for_spec(spec)
                          : vemzo_gnuplot_term_line(GP_TERM_PNG, 0, size_flag, nullptr);
    fprintf(out, "%s\n", tl.c_str());
    // The generated text may already set an encoding, so it is added only when absent.
    if (tl.find("encoding") == std::string::npos)
      fputs("set encoding utf8\n", out);
    write_plot_output_line(nullptr, out);
    if (spec && !own_linetypes)
      write_plot_line_styles(out);
  }
  // The header has already been written, so old terminal, encoding, output and print lines are
  // dropped here instead of piling up each time the file is processed.
  while (fgets(line, sizeof line, in)) {
    if (set_print_line(line) || is_png_term_line(line) || is_commented_png_term_line(line) ||
        starts(line, "set encod") || starts(line, "set output"))
      continue;
    fputs(line, out);
  }
  write_plot_bounding_box_request(out, nullptr);
  return ferror(out) ? E_FOPEN : 0;
}

// Keeps the first PNG terminal line as a comment, whether it was live or already commented, and
// drops later ones. real_add_png_term_line can then pick the settings up again.
int real_remove_png_term_line(FILE *out, FILE *in, const PlotSpec *spec) {
  char line[LINELEN];
  bool commented = false;
  // Fit lines are dropped only when a spec is given and says the fit is omitted.
  bool drop_fit = spec && (spec->flags & PLOT_FLAG_FIT_OMITTED);
  while (fgets(line, sizeof line, in)) {
    if (is_png_term_line(line)) {
      if (!commented)
        fprintf(out, "# %s", line);
      commented = true;
      continue;
    }
    if (is_commented_png_term_line(line)) {
      if (!commented)
        fputs(line, out);
      commented = true;
      continue;
    }
    if (starts(line, "set output") || set_print_line(line))
      continue;
    if (drop_fit && is_auto_fit_string(line))
      continue;
    fputs(line, out);
  }
  return ferror(out) ? E_FOPEN : 0;
}

// A nonzero add selects the adding pass, zero the removing one. Returns 0 on success; on failure
// the temporary file is deleted and an error message is set.
int add_or_remove_png_term(const char *plot_file, int add, const PlotSpec *spec) {
  if (vemzo_check_input_file(plot_file) != 0)
    return E_FOPEN;
  FILE *in = vemzo_fopen(plot_file, "r");
  if (!in) {
    vemzo_errmsg_sprintf("Couldn't open %s", plot_file);
    return E_FOPEN;
  }
  // the new text goes to a temporary file beside the plot file, which the
  // rename replaces only once the copy is complete
  std::string tmp = std::string(plot_file) + ".XXXXXX";
  // The call fills in the XXXXXX in place, so tmp holds the real name needed by the later rename
  // and remove.
  FILE *out = vemzo_mktemp(tmp.data(), "w");
  if (!out) {
    fclose(in);
    vemzo_errmsg_sprintf("Couldn't write a temporary file beside %s", plot_file);
    return E_FOPEN;
  }
  int err = add ? real_add_png_term_line(out, in, spec) : real_remove_png_term_line(out, in, spec);
  fclose(in);
  // Buffered text may fail to reach the disk only at this point, so the close is checked before
  // the rename. An earlier error is kept.
  if (fclose(out) != 0 && !err)
    err = E_FOPEN;
  if (!err && g_rename(tmp.c_str(), plot_file) != 0) {
    fputs("warning: rename failed\n", stderr);
    vemzo_errmsg_sprintf("Couldn't replace %s: %s", plot_file, g_strerror(errno));
    err = E_FOPEN;
  }
  if (err) {
    g_remove(tmp.c_str());
    if (!vemzo_errmsg_is_set())
      vemzo_errmsg_sprintf("Couldn't write %s", plot_file);
  }
  return err;
}

int remove_png_term_from_plot_by_name(const char *plot_file) {
  return add_or_remove_png_term(plot_file, 0, nullptr);
}

// Copies the plot commands without their terminal, encoding and output lines, so the caller can
// put its own header first. Copying ends at the first print line, and whatever follows it is left
// out.
void filter_gnuplot_file(int mono, const char *plot_file, FILE *in, FILE *out) {
  char line[LINELEN];
  while (fgets(line, sizeof line, in)) {
    if (set_print_line(line))
      break;
    if (starts(line, "set term") || starts(line, "set enco") || starts(line, "set output"))
      continue;
    // The name computed at run time becomes a fixed one based on the plot file: C:\tmp\a.plt gives
    // "C:/tmp/a.plt.dat".
    if (starts(line, "datafile = sprint")) {
      fprintf(out, "datafile = \"%s.dat\"\n", forward_slashes(plot_file).c_str());
      continue;
    }
    if (mono && std::strstr(line, "set linetype") && std::strstr(line, "rgb"))
      continue;
    if (mono && std::strstr(line, "set style fill solid")) {
      fputs("set style fill solid 0.3\n", out);
      continue;
    }
    fputs(line, out);
  }
}

// Writes a copy of the plot file to script, leaving the original alone. With a null or empty
// outname no header is written, only the filtered body. A given term_line takes precedence over
// one built from spec.
int revise_plot_file(const PlotSpec *spec, const char *script, const char *outname,
                     const char *term_line) {
  if (vemzo_check_input_file(spec->plot_file) != 0)
    return E_FOPEN;
  FILE *in = vemzo_fopen(spec->plot_file, "rb");
  if (!in) {
    vemzo_errmsg_sprintf("Couldn't open %s", spec->plot_file);
    return E_FOPEN;
  }
  int err = 0;
  AtomicFile *af = vemzo_atomic_file_open(script, &err);
  if (!af) {
    fclose(in);
    return err;
  }
  FILE *out = vemzo_atomic_file_stream(af);
  bool mono = (spec->flags & PLOT_FLAG_MONO) != 0;
  if (outname && *outname) {
    std::string tl = term_line ? term_line
                               : vemzo_gnuplot_term_line(spec->term_code, spec->plot_type,
                                                         spec->flags, spec->font_spec);
    // No terminal line means no usable script, so the output is abandoned rather than committed.
    if (tl.empty()) {
      fclose(in);
      vemzo_atomic_file_abort(af);
      return E_EXTERNAL;
    }
    fprintf(out, "%s\n", tl.c_str());
    if (mono)
      fputs("set mono\n", out);
    if (tl.find("set encoding") == std::string::npos)
      fputs("set encoding utf8\n", out);
    write_plot_output_line(outname, out);
  }
  filter_gnuplot_file(mono, spec->plot_file, in, out);
  fclose(in);
  return vemzo_atomic_file_commit(af);
}

// Only ever clears the two flags, so the caller must set them to 1 beforehand. The map size
// pointers may be null, and the sizes stay untouched unless a geoplot line supplies both numbers.
void pre_test_plot_buffer(const char *buf, int *interactive, int *term_needed, int *map_w,
                          int *map_h) {
  const char *p = buf;
  while (p && *p) {
    const char *nl = std::strchr(p, '\n');
    std::string line(p, nl ? std::min<size_t>(nl - p, 511) : std::min<size_t>(std::strlen(p), 511));
    p = nl ? nl + 1 : nullptr;
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos)
      continue;
    line.erase(0, b);
    size_t st = line.find("set term");
    if (line[0] != '#' && st != std::string::npos) {
      // Steps over "set term" and any letters completing the word, then blanks. In "set terminal
      // png size 640,480" it passes "inal" and the space, and the term read is "png".
      size_t w = st + 8;
      while (w < line.size() && g_ascii_isalpha(line[w]))
        w++;
      while (w < line.size() && (line[w] == ' ' || line[w] == '\t'))
        w++;
      size_t e = w;
      while (e < line.size() && g_ascii_isalnum(line[e]))
        e++;
      std::string term = line.substr(w, e - w);
      *term_needed = 0;
      if (term != "win" && term != "x11" && term != "wxt" && term != "qt")
        *interactive = 0;
    } else if (starts(line.c_str(), "# geoplot")) {
      int w = 0, h = 0;
      // "# geoplot" has nine characters, so offset 10 is just past the following blank: "# geoplot
      // 500 400" gives w = 500 and h = 400.
      if (line.size() > 10 && sscanf(line.c_str() + 10, "%d %d", &w, &h) == 2) {
        if (map_w)
          *map_w = w;
        if (map_h)
          *map_h = h;
      }
    } else if (line.find("pause ") != std::string::npos)
      *interactive = 0;
  }
}

// Builds the script text from buf, which must not be null. The interactive argument is a request:
// the scan may clear the local copy, and then no closing pause is added.
std::string plot_buffer_for_gnuplot(const char *buf, int interactive, const char *datafile,
                                    int has_wxt) {
  std::string out;
  int term_needed = 1, w = 0, h = 0;
  if (interactive) {
    pre_test_plot_buffer(buf, &interactive, &term_needed, &w, &h);
    if (term_needed && has_wxt) {
      // Two ten-digit sizes make 51 characters, so 80 is enough.
      char tl[80];
      if (w > 0 && h > 0)
        g_snprintf(tl, sizeof tl, "set term wxt size %d,%d noenhanced\n", w, h);
      else
        g_strlcpy(tl, "set term wxt size 640,420 noenhanced\n", sizeof tl);
      out += tl;
    }
  }
  // Without a data file name, or without such a line, the buffer is copied unchanged.
  if (datafile && std::strstr(buf, "datafile = sp")) {
    std::string dat = forward_slashes(std::string(datafile) + ".dat");
    const char *p = buf;
    while (*p) {
      const char *nl = std::strchr(p, '\n');
      size_t len = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
      if (starts(p, "datafile = sp"))
        out += "datafile = \"" + dat + "\"\n";
      else {
        out.append(p, len);
        // A last line without a newline stays that way.
        if (nl)
          out += '\n';
      }
      p += len + (nl ? 1 : 0);
    }
  } else
    out += buf;
  if (interactive) {
    // Otherwise the pause command would be glued to the last line. It keeps the plot window open
    // until the user closes it.
    if (!out.empty() && out.back() != '\n')
      out += '\n';
    out += "pause mouse close\n";
  }
  return out;
}
