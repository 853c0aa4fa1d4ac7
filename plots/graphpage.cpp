// The graph page: session graphs drawn by gnuplot as PDF or EPS files and placed on one
// LaTeX page, compiled in the dot directory under names private to this process.
#include "plots/graphpage.h"

#include "core/dialogs.h"
#include "core/settings.h"
#include "core/vemzowin32.h"
#include "dialogs/dialogs.h"
#include "models/latex.h"
#include "models/session.h"
#include "windows/viewers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>
#include <vemzo/plot.h>
#include <vemzo/plotfile.h>
#include <vemzo/textutil.h>

namespace {

// There is one page per process. The order of fnames is the layout order: graph i in the file
// names and in the LaTeX text is fnames[i - 1]. Showing, saving and the command's output option
// each set output_kind again before they build anything.
struct GraphPage {
  int output_kind = GPAGE_PDF;
  int mono = 0;
  std::vector<std::string> fnames; // session-folder members, in the order added
};

GraphPage gpage;
// Multiplies the 10 point base font of the graphs. The "fontscale" command sets it to a value
// strictly between 0 and 4, and clearing the page leaves it alone.
double gp_fontscale = 1.0;

// The result of the last showing, kept for the viewer until the next one.
std::string shown_result;

// Where one build of the page puts its files: dir/texbase.tex, dir/texbase_i.pdf (or .ps),
// and LaTeX's own files; the gnuplot script of each graph is a private file of its own.
struct PageFiles {
  std::string dir;     // ends without a separator
  std::string texbase; // the name the document uses for itself and its graphs
  std::string docname; // the document's full path
  // Set by private_page_files and left false by chosen_page_files. It decides whether
  // make_graphpage_tex writes the document with the private writer or the atomic one.
  bool private_names = false;

  std::string base() const { return dir + G_DIR_SEPARATOR_S + texbase; }
  // i counts graphs from 1, and 0 means a file of the page itself. With dir "/d" and texbase
  // "page", fname(".pdf", 2) is "/d/page_2.pdf" and fname(".log") is "/d/page.log". The "_i" form
  // must stay the same as in the \includegraphics lines of graph_page_tex_text, or LaTeX won't
  // find the graphs.
  std::string fname(const char *suffix, int i = 0) const {
    return i > 0 ? base() + "_" + std::to_string(i) + suffix : base() + suffix;
  }
};

const char *graph_ext(int kind) {
  return kind == GPAGE_PS ? ".ps" : ".pdf";
}

// The list stores and compares graphs by this last path component, so two paths that differ only
// in their folder count as the same graph.
std::string member_of(const char *fname) {
  const char *s = strrchr(fname, G_DIR_SEPARATOR);
  return s != nullptr ? s + 1 : fname;
}

// A character TeX takes in a file name without quoting: letters, digits, '-' and '_'.
bool tex_safe_char(unsigned char c) {
  return g_ascii_isalnum(c) || c == '-' || c == '_';
}

// Works byte by byte: "fig 1.a" becomes "fig_1_a", and a letter of two UTF-8 bytes becomes two
// underscores. An empty name falls back to "graphpage", so the graph files still have a stem.
std::string tex_safe_name(const std::string &s) {
  std::string r = s;
  for (char &c : r) {
    if (!tex_safe_char(static_cast<unsigned char>(c))) {
      c = '_';
    }
  }
  return r.empty() ? std::string("graphpage") : r;
}

std::string dot_folder(void) {
  std::string dot = vemzo_dotdir();
  // Callers append a separator themselves, so trailing ones are dropped here. The size test keeps
  // a lone root separator from being stripped to nothing.
  while (dot.size() > 1 && dot.back() == G_DIR_SEPARATOR) {
    dot.pop_back();
  }
  return dot;
}

// A new empty file of the dot directory, private to this process (0600, a unique name
// ending in suffix); *path gets its name.
int make_private_work_file(const char *suffix, std::string *path) {
  std::string tmpl = dot_folder() + G_DIR_SEPARATOR_S + "vemzo_graphpage_XXXXXX" + suffix;
  // g_mkstemp_full replaces the XXXXXX in place, so it needs a writable copy with its own
  // terminator.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = g_mkstemp_full(buf.data(), O_RDWR, 0600);
  if (fd < 0) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", tmpl.c_str(), g_strerror(errno));
    return E_FOPEN;
  }
  // Only the name is wanted. The empty file stays on disk, which keeps the name reserved until the
  // caller writes over it or removes it.
  close(fd);
  *path = buf.data();
  return 0;
}

// Fresh private names in the dot directory: the document gets a unique name, the other
// files take its stem.
int private_page_files(PageFiles *pf) {
  if (int err = make_private_work_file(".tex", &pf->docname)) {
    return err;
  }
  pf->dir = dot_folder();
  std::string m = member_of(pf->docname.c_str());
  // 4 is the length of ".tex". The graphs, the log and the finished page all share this stem, so
  // the uniqueness of the one created file carries over to their names.
  pf->texbase = m.substr(0, m.size() - 4);
  pf->private_names = true;
  return 0;
}

// The names for a document the user chose: B is fname without a final .tex, .pdf, .eps or
// .ps; the graphs are named from a TeX-safe form of its last part.
PageFiles chosen_page_files(const char *fname) {
  // For "/home/u/my page.pdf" the document is "/home/u/my page.tex", while texbase is "my_page"
  // and the first graph is "/home/u/my_page_1" plus its suffix. At most one suffix is taken off:
  // "a.tex.pdf" becomes "a.tex", not "a".
  std::string b = fname;
  for (const char *sfx : {".tex", ".pdf", ".eps", ".ps"}) {
    if (g_str_has_suffix(b.c_str(), sfx)) {
      b.resize(b.size() - strlen(sfx));
      break;
    }
  }
  PageFiles pf;
  size_t slash = b.rfind(G_DIR_SEPARATOR);
  pf.dir = slash == std::string::npos ? std::string(".") : b.substr(0, slash);
  // A name directly under the root, such as "/page", has nothing before its separator. An empty
  // dir would no longer say where the file belongs, so the root is put back.
  if (pf.dir.empty()) {
    pf.dir = G_DIR_SEPARATOR_S;
  }
  pf.texbase = tex_safe_name(slash == std::string::npos ? b : b.substr(slash + 1));
  pf.docname = b + ".tex";
  return pf;
}

// Turns a stored member name into a path in the session's folder under the dot directory. When
// there is no session folder name, the member is returned unchanged and so is taken relative to
// the current directory.
std::string session_graph_path(const std::string &member) {
  const char *dirname = get_session_dirname();
  if (dirname == nullptr || *dirname == '\0') {
    return member;
  }
  char *dir = vemzo_make_dotpath(dirname);
  std::string p = std::string(dir) + G_DIR_SEPARATOR_S + member;
  g_free(dir);
  return p;
}

// Writes text to path as a private file (0600, never through a link).
int write_private(const std::string &path, const std::string &text) {
  int err = vemzo_write_file_private(path.c_str(), text.data(), text.size(), nullptr);
  if (err) {
    file_write_errbox(path.c_str());
  }
  return err;
}

// Writes the LaTeX document for the graphs now in the list and returns 0 or 1, not an error code.
// Empty text means the count was outside 1 to GRAPH_PAGE_MAX.
int make_graphpage_tex(const PageFiles &pf) {
  const int n = static_cast<int>(gpage.fnames.size());
  std::string text =
      graph_page_tex_text(n, pf.texbase.c_str(), graph_page_letter_paper() != 0, gpage.output_kind);
  if (text.empty()) {
    return 1;
  }
  if (pf.private_names) {
    return write_private(pf.docname, text) ? 1 : 0;
  }
  if (vemzo_write_file_atomic(pf.docname.c_str(), text.data(), text.size(), nullptr) != 0) {
    file_write_errbox(pf.docname.c_str());
    return 1;
  }
  return 0;
}

// The gnuplot script for one graph: our terminal and output, then the plot file's body.
int write_graph_script(const PageFiles &pf, int i, const std::string &plotfile,
                       const std::string &script) {
  if (vemzo_check_input_file(plotfile.c_str()) != 0) {
    file_read_errbox(plotfile.c_str());
    return E_FOPEN;
  }
  FILE *in = vemzo_fopen(plotfile.c_str(), "rb");
  if (in == nullptr) {
    file_read_errbox(plotfile.c_str());
    return E_FOPEN;
  }
  char *mem = nullptr;
  size_t len = 0;
  // The script is collected in memory first, so the script file is written in one go and only
  // after the whole plot file has been filtered.
  FILE *out = open_memstream(&mem, &len);
  if (out == nullptr) {
    fclose(in);
    return E_ALLOC;
  }
  const int n = static_cast<int>(gpage.fnames.size());
  // Gnuplot needs a decimal point whatever the user's locale, so the C numeric locale covers
  // everything printed into the script. The pop below must be reached on each path from here,
  // which is why there is no return in between.
  vemzo_push_c_numeric_locale();
  fputs(graph_page_term_line(gpage.output_kind, gpage.mono, gp_fontscale, n).c_str(), out);
  fputs("set encoding utf8\n", out);
  write_plot_output_line(pf.fname(graph_ext(gpage.output_kind), i).c_str(), out);
  filter_gnuplot_file(gpage.mono, plotfile.c_str(), in, out);
  vemzo_pop_c_numeric_locale();
  fclose(in);
  // The error flag has to be read before fclose, as the stream is gone afterwards. mem and len, on
  // the other hand, are only final once the stream has been closed, so the text is copied after
  // that.
  bool failed = ferror(out) != 0;
  fclose(out);
  std::string text(mem != nullptr ? mem : "", len);
  // The buffer of open_memstream comes from malloc and belongs to the caller, hence free and not
  // g_free.
  free(mem);
  if (failed) {
    return E_ALLOC;
  }
  return write_private(script, text) ? E_FOPEN : 0;
}

// Draws the graphs one after another through a single script file that is rewritten for each. The
// first failure ends the loop, and graphs already drawn stay on disk: build_page clears them away,
// while for save_graph_page they are part of the output.
int make_gp_output(const PageFiles &pf) {
  std::string script;
  if (int err = make_private_work_file(".plt", &script)) {
    gui_errmsg(err);
    return err;
  }
  int i = 0;
  int err = 0;
  for (const std::string &member : gpage.fnames) {
    fprintf(stderr, "make_outfile %d: '%s'\n", i, member.c_str());
    // Raised before use, so the output files are numbered from 1 as the LaTeX text expects; the
    // message above still counts from 0.
    ++i;
    err = write_graph_script(pf, i, session_graph_path(member), script);
    if (!err) {
      // the same check and runner as every plot: a session's file is not trusted
      err = gnuplot_make_image(script.c_str());
      if (err) {
        gui_errmsg(err);
      }
    }
    if (err) {
      break;
    }
  }
  g_remove(script.c_str());
  return err;
}

// A path once found is kept for the rest of the run. An empty result is not kept, so the search is
// repeated at the next call.
std::string find_dvips(void) {
  static std::string path;
  if (path.empty()) {
    path = find_tex_program("dvips");
  }
  return path;
}

int dvips_compile(const PageFiles &pf) {
  std::string prog = find_dvips();
  if (prog.empty()) {
    errbox_printf(_("Couldn't find the TeX program '%s'"), "dvips");
    return 1;
  }
  // These names have no folder because dvips is started with pf.dir as its working directory.
  const std::string ps = pf.texbase + ".ps";
  const std::string dvi = pf.texbase + ".dvi";
  const char *argv[] = {prog.c_str(), "-q", "-o", ps.c_str(), dvi.c_str(), nullptr};
  int status = 0;
  GError *gerr = nullptr;
  gboolean ran = g_spawn_sync(
      pf.dir.c_str(), const_cast<char **>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, nullptr, &status, &gerr);
  // Two failures meet here. If the program could not be started, gerr holds the reason; if it ran
  // but ended with a failure status, gerr is null and the general text is used.
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
    errbox_printf("dvips: %s", gerr != nullptr ? gerr->message : _("the run failed"));
    g_clear_error(&gerr);
    return 1;
  }
  return 0;
}

// 0, or 2 with the log on screen (log_shown set: the window deletes it).
int latex_compile_graph_page(const PageFiles &pf, bool *log_shown) {
  // The finished page from any earlier run under this name goes first, so a page found there
  // afterwards was made by this run.
  g_remove(pf.fname(graph_ext(gpage.output_kind)).c_str());
  int err = latex_compile(pf.texbase.c_str());
  if (err == 2) {
    std::string log = pf.fname(".log");
    if (g_file_test(log.c_str(), G_FILE_TEST_IS_REGULAR)) {
      view_file(log.c_str(), 0, VIEW_FILE_DELETE, 78, 350, ROLE_FILE_VIEW);
      *log_shown = true;
    } else {
      errbox(_("Failed to process TeX file"));
    }
    return 2;
  }
  // For PostScript, LaTeX itself only yields a .dvi file, and dvips makes the .ps page from it.
  if (err == 0 && gpage.output_kind == GPAGE_PS) {
    err = dvips_compile(pf);
  }
  return err;
}

// Removes the numbered graphs and LaTeX's side files but not the page itself, which build_page
// hands on or deletes. A run that stopped early has made fewer files than ngraphs; removing a
// missing one merely fails and the result is ignored. keep_log is set while the log is open in a
// viewer window that deletes it.
void gpage_cleanup(const PageFiles &pf, int ngraphs, bool keep_log) {
  for (int i = 1; i <= ngraphs; i++) {
    g_remove(pf.fname(graph_ext(gpage.output_kind), i).c_str());
  }
  for (const char *sfx : {".tex", ".dvi", ".aux", ".out"}) {
    g_remove(pf.fname(sfx).c_str());
  }
  if (!keep_log) {
    g_remove(pf.fname(".log").c_str());
  }
}

// Drawing and compiling into private files; *result gets the page made.
int build_page(PageFiles *pf, std::string *result) {
  // This must come first, since the later steps take their file names from pf. It also creates the
  // .tex file on disk, so from here on the cleanup has to run even when a step fails.
  int err = private_page_files(pf);
  if (err) {
    gui_errmsg(err);
    return err;
  }
  bool log_shown = false;
  err = make_graphpage_tex(*pf);
  if (!err) {
    err = make_gp_output(*pf);
  }
  if (!err) {
    err = latex_compile_graph_page(*pf, &log_shown);
  }
  // Runs after success and failure alike, and while gpage still has the list and output kind that
  // the files were named by.
  gpage_cleanup(*pf, static_cast<int>(gpage.fnames.size()), log_shown);
  if (!err) {
    *result = pf->fname(graph_ext(gpage.output_kind));
  } else {
    // Removes a page left by a failed build. *result then stays empty, which graph_page_output
    // takes to mean that there is nothing to delete.
    g_remove(pf->fname(graph_ext(gpage.output_kind)).c_str());
  }
  return err;
}

// Puts the `latex` setting to the program for kind; the old value goes to *saved.
void switch_compiler(int kind, std::string *saved) {
  *saved = latex;
  // With "/usr/bin/latex" and PDF output the setting becomes "/usr/bin/pdflatex". A name too long
  // for the buffer leaves the setting as it was instead of cutting it short. The caller has to put
  // *saved back after the build.
  std::string want = graph_page_compiler_for(latex, kind);
  if (want.size() < sizeof latex) {
    g_strlcpy(latex, want.c_str(), sizeof latex);
  }
}

struct LastGraph {
  std::string fname;
};

// Each graph or plot visited overwrites the one before, so the last one in the walk remains. A
// graph without a file name leaves an empty string, and "add" then does nothing.
void note_graph(void *data, int kind, const char *, void *user) {
  if (kind == SOBJ_GRAPH || kind == SOBJ_PLOT) {
    const char *f = session_graph_filename(static_cast<SessionGraph *>(data));
    static_cast<LastGraph *>(user)->fname = f != nullptr ? f : "";
  }
}

int graph_page_output(const char *outname, OptionFlags opt) {
  if (gpage.fnames.empty()) {
    errbox(_("The graph page is empty"));
    return 1;
  }
  gpage.mono = (opt & vemzo_opt('M')) ? 1 : 0;
  // The comparison is case-sensitive, and any name not ending in ".pdf" gives PostScript.
  gpage.output_kind = g_str_has_suffix(outname, ".pdf") ? GPAGE_PDF : GPAGE_PS;
  std::string saved;
  switch_compiler(gpage.output_kind, &saved);
  PageFiles pf;
  std::string result;
  int err = build_page(&pf, &result);
  // The user's compiler setting is only borrowed for the build. It is restored before the result
  // is looked at, so a failed build restores it too.
  g_strlcpy(latex, saved.c_str(), sizeof latex);
  if (!err) {
    std::vector<char> target(FILENAME_MAX, '\0');
    if (strlen(outname) >= target.size()) {
      vemzo_errmsg_sprintf("%s: the name is too long", outname);
      err = E_INVARG;
    } else {
      g_strlcpy(target.data(), outname, target.size());
      err = vemzo_maybe_prepend_dir(target.data());
    }
    if (!err) {
      err = vemzo_copy_file(result.c_str(), target.data());
      if (!err) {
        fprintf(stderr, "graphpg: wrote %s\n", target.data());
      }
    }
  }
  // The page was built under a private name and only a copy goes to the target, so the private
  // file is removed whether or not the copy succeeded.
  if (!result.empty()) {
    g_remove(result.c_str());
  }
  return err;
}

} // namespace

// ---- The list ------------------------------------------------------------------

int graph_page_add_file(const char *fname) {
  if (fname == nullptr || *fname == '\0') {
    return 0;
  }
  if (gpage.fnames.size() >= GRAPH_PAGE_MAX) {
    errbox(_("The graph page is full"));
    return 1;
  }
  // Duplicates are not refused here; the "add" command checks in_graph_page before it calls this.
  gpage.fnames.push_back(member_of(fname));
  mark_session_changed();
  return 0;
}

int graph_page_delete_file(const char *fname) {
  if (fname == nullptr) {
    return 0;
  }
  // Only the first match is erased, so a graph that was added twice remains on the page once. A
  // name not on the page changes nothing and does not mark the session.
  auto it = std::find(gpage.fnames.begin(), gpage.fnames.end(), member_of(fname));
  if (it != gpage.fnames.end()) {
    gpage.fnames.erase(it);
    mark_session_changed();
  }
  return 0;
}

int in_graph_page(const char *fname) {
  if (fname == nullptr) {
    return 0;
  }
  return std::find(gpage.fnames.begin(), gpage.fnames.end(), member_of(fname)) != gpage.fnames.end()
             ? 1
             : 0;
}

// A nonzero flag empties the page without marking the session as changed. With flag 0 the mark is
// set only if there was something to remove.
void clear_graph_page(int flag) {
  if (flag == 0 && !gpage.fnames.empty()) {
    mark_session_changed();
  }
  gpage.fnames.clear();
  gpage.mono = 0;
}

int graph_page_get_n_graphs(void) {
  return static_cast<int>(gpage.fnames.size());
}

// i counts from 0 here, unlike the numbers in the graph file names. The pointer refers to the
// list's own string, so it must not be kept across a change to the list.
const char *graph_page_get_file(int i) {
  return i >= 0 && i < graph_page_get_n_graphs() ? gpage.fnames[i].c_str() : nullptr;
}

double graph_page_fontscale(void) {
  return gp_fontscale;
}

// ---- Showing, saving and the command ---------------------------------------------

int display_graph_page(GtkWidget *parent) {
  if (gpage.fnames.empty()) {
    errbox(_("The graph page is empty"));
    return 1;
  }
  const char *opts[] = {_("color"), _("monochrome")};
  int resp = radio_dialog(_("graph page options"), nullptr, opts, 2, 0, 0, parent);
  // A negative answer means the dialog was dismissed. That counts as success, and the page shown
  // earlier is still on disk because it is deleted only further down.
  if (resp < 0) {
    return 0;
  }
  gpage.mono = resp == 1 ? 1 : 0;
  // Here the output kind follows the compiler setting, the reverse of graph_page_output, where the
  // file name decides and the compiler is switched to suit.
  gpage.output_kind = graph_page_tex_use_pdf() ? GPAGE_PDF : GPAGE_PS;
  if (!shown_result.empty()) {
    g_remove(shown_result.c_str());
    shown_result.clear();
  }
  PageFiles pf;
  std::string result;
  int err = build_page(&pf, &result);
  if (!err) {
    shown_result = result;
    win32_open_file(result.c_str());
  }
  return err;
}

// Writes the document and its graphs under the chosen name without running LaTeX. The graphs'
// format follows the compiler setting, so that they suit the program the user has set up for
// compiling the document.
int save_graph_page(const char *fname) {
  if (fname == nullptr || *fname == '\0') {
    return E_DATA;
  }
  if (gpage.fnames.empty()) {
    warnbox(_("The graph page is empty"));
    return 1;
  }
  gpage.output_kind = graph_page_tex_use_pdf() ? GPAGE_PDF : GPAGE_PS;
  PageFiles pf = chosen_page_files(fname);
  int err = make_graphpage_tex(pf);
  if (!err) {
    err = make_gp_output(pf);
  }
  return err;
}

int graph_page_exec(const char *word, const char *param, OptionFlags opt, PrintBuffer *) {
  // The command has two forms that exclude each other: a word such as "add" or "show", or no word
  // and the output option with a file name. Giving both or neither is a syntax error.
  const bool output = (opt & vemzo_opt('O')) != 0;
  if (word == nullptr || *word == '\0') {
    if (!output) {
      return E_SYNTAX;
    }
    const char *outname = get_optval_string(CMD_GRAPHPG, vemzo_opt('O'));
    if (outname == nullptr || *outname == '\0') {
      return E_SYNTAX;
    }
    return graph_page_output(outname, opt);
  }
  if (output) {
    return E_SYNTAX;
  }
  if (strcmp(word, "add") == 0) {
    LastGraph last;
    session_foreach_object(note_graph, &last);
    // Having no graph to add, or one that is already on the page, counts as success and leaves the
    // page unchanged.
    if (last.fname.empty() || in_graph_page(last.fname.c_str())) {
      return 0;
    }
    return graph_page_add_file(last.fname.c_str());
  }
  if (strcmp(word, "show") == 0) {
    return display_graph_page(nullptr);
  }
  if (strcmp(word, "free") == 0) {
    if (!gpage.fnames.empty()) {
      clear_graph_page(0);
    }
    return 0;
  }
  if (strcmp(word, "fontscale") == 0) {
    const char *p = param;
    while (p != nullptr && (*p == ' ' || *p == '\t')) {
      p++;
    }
    if (p == nullptr || *p == '\0') {
      vemzo_errmsg_set("fontscale: parameter is missing");
      return E_SYNTAX;
    }
    double x = dot_atof(p);
    // Written as a negated range test so that a NaN is refused as well; both 0 and 4 are outside
    // the range.
    if (!(x > 0 && x < 4)) {
      vemzo_errmsg_sprintf("'%s': invalid fontscale", p);
      return E_DATA;
    }
    gp_fontscale = x;
    return 0;
  }
  return E_SYNTAX;
}

// ---- The pieces --------------------------------------------------------------------

std::string graph_page_tex_text(int n, const char *texbase, bool letter, int output_kind) {
  if (n < 1 || n > GRAPH_PAGE_MAX) {
    fprintf(stderr, "ng (%d) out of range\n", n);
    return "";
  }
  const std::string T = texbase;
  // Formats one piece with the C numeric locale in force, so that %g gives "0.75" and not "0,75",
  // which would break the lengths and scales in the LaTeX text.
  auto fmt = [](const char *f, auto... args) {
    vemzo_push_c_numeric_locale();
    char *s = g_strdup_printf(f, args...);
    vemzo_pop_c_numeric_locale();
    std::string r = s;
    g_free(s);
    return r;
  };
  std::string t = fmt("\\documentclass[%s]{article}\n", letter ? "letterpaper" : "a4paper");
  t += fmt("\\usepackage[%s]{graphicx}\n", output_kind == GPAGE_PS ? "dvips" : "pdftex");
  if (letter) {
    // The margins come out even on letter paper: 7 + 2 x 0.75 is 8.5 inches across and 10 + 2 x
    // 0.5 is 11 inches down. The A4 figures below work the same way, with 190 + 2 x 10 = 210 mm
    // and 277 + 2 x 10 = 297 mm.
    t += fmt("\\usepackage[body={%g%s,%g%s},top=%g%s,left=%g%s,nohead]{geometry}\n\n", 7.0, "in",
             10.0, "in", 0.5, "in", 0.75, "in");
  } else {
    t += fmt("\\usepackage[body={%g%s,%g%s},top=%g%s,left=%g%s,nohead]{geometry}\n\n", 190.0, "mm",
             277.0, "mm", 10.0, "mm", 10.0, "mm");
  }
  // This stretch of 1 works with the stretch of 2 at the end of the document: a third of the spare
  // height goes above the graphs and two thirds below. The starred form keeps the space at the top
  // of the page, where LaTeX would otherwise drop it.
  t += "\\begin{document}\n\n\\thispagestyle{empty}\n\n\\vspace*{\\stretch{1}}\n\n"
       "\\begin{center}\n";
  if (n == 1) {
    t += fmt("\\includegraphics[scale=%g]{%s_1}\n", 1.2, T.c_str());
  } else if (n == 2) {
    t += fmt("\\includegraphics[scale=%g]{%s_1}\n\n", 1.0, T.c_str());
    t += fmt("\\vspace{%gin}\n\n", 1.0);
    t += fmt("\\includegraphics{%s_2}\n\n", T.c_str());
  } else if (n == 3) {
    for (int i = 1; i <= 3; i++) {
      t += fmt("\\includegraphics[scale=%g]{%s_%d}\n\n", 0.9, T.c_str(), i);
      t += fmt("\\vspace{%gin}\n", 0.25);
    }
  } else {
    // Four or more graphs go into a table of two columns, with slightly smaller graphs and gaps
    // from seven upwards.
    const double s = n <= 6 ? 0.9 : 0.85;
    const double g = n <= 6 ? 0.25 : 0.2;
    t += "\\begin{tabular}{cc}\n";
    for (int i = 1; i <= n; i++) {
      // An odd last graph has no partner, so it spans both columns and is centred: five graphs
      // give the rows 1-2, 3-4 and 5.
      if (n % 2 == 1 && i == n) {
        t += fmt("\\multicolumn{2}{c}{\\includegraphics[scale=%g]{%s_%d}}", s, T.c_str(), i);
      } else {
        t += fmt("\\includegraphics[scale=%g]{%s_%d}", s, T.c_str(), i);
        if (i % 2 == 1) {
          // Odd graphs end with the column separator and even ones with a row break. An even last
          // graph gets no break, as that would add an empty row to the table.
          t += " &\n  ";
        } else if (i < n) {
          t += fmt(" \\\\ [%gin]\n", g);
        }
      }
    }
    t += "\\end{tabular}\n";
  }
  t += "\\end{center}\n\n\\vspace*{\\stretch{2}}\n\n\\end{document}\n";
  return t;
}

std::string graph_page_term_line(int output_kind, int mono, double fontscale, int n) {
  // Shrinks the drawing as the page fills: three graphs are drawn at 4 by 2.8 and four or more at
  // 3.75 by 2.625. With one or two, no size is written and gnuplot uses its own default.
  const double b = n <= 2 ? 1.0 : n == 3 ? 0.8 : 0.75;
  int fontsize = 10;
  if (fontscale != 1.0) {
    // The product is cut to a whole number and kept at 4 or more: a scale of 1.25 gives 12, and
    // 0.3 gives 3, which is raised to 4.
    fontsize = std::max(4, static_cast<int>(10 * fontscale));
  }
  vemzo_push_c_numeric_locale();
  char *s = g_strdup_printf("set term %s font \"sans,%d\"%s",
                            output_kind == GPAGE_PS ? "epscairo" : "pdfcairo", fontsize,
                            mono ? " mono dashed" : " ");
  std::string line = s;
  g_free(s);
  if (b != 1.0) {
    s = g_strdup_printf(" size %g,%g noenhanced\n", 5 * b, 3.5 * b);
  } else {
    s = g_strdup(" noenhanced\n");
  }
  vemzo_pop_c_numeric_locale();
  line += s;
  g_free(s);
  return line;
}

std::string graph_page_compiler_for(const char *setting, int output_kind) {
  std::string s = setting != nullptr ? setting : "";
  size_t slash = s.rfind(G_DIR_SEPARATOR);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // Only the program name after the last separator is examined and edited, so a folder beginning
  // with "pdf" has no effect. For PostScript "/usr/bin/pdflatex" becomes "/usr/bin/latex"; a
  // setting that already fits the output kind is returned unchanged.
  bool is_pdf = g_ascii_strncasecmp(s.c_str() + start, "pdf", 3) == 0;
  if (output_kind == GPAGE_PDF && !is_pdf) {
    s.insert(start, "pdf");
  } else if (output_kind == GPAGE_PS && is_pdf) {
    s.erase(start, 3);
  }
  return s;
}

// Uses the same test as graph_page_compiler_for: a program name beginning with "pdf", in either
// case, means PDF output.
int graph_page_tex_use_pdf(void) {
  const char *s = strrchr(latex, G_DIR_SEPARATOR);
  s = s != nullptr ? s + 1 : latex;
  return g_ascii_strncasecmp(s, "pdf", 3) == 0 ? 1 : 0;
}

int graph_page_letter_paper(void) {
  const char *loc = nullptr;
  // The first of these that is set and not empty decides alone, in the usual order of precedence
  // for locale variables. With LC_PAPER at "de_DE.UTF-8" and LANG at "en_US.UTF-8" the answer is
  // A4, and so it is when none is set.
  for (const char *var : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char *v = g_getenv(var);
    if (v != nullptr && *v != '\0') {
      loc = v;
      break;
    }
  }
  if (loc == nullptr) {
    return 0;
  }
  return strstr(loc, "_US") != nullptr || strstr(loc, "_CA") != nullptr ? 1 : 0;
}
