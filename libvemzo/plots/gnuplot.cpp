// Running gnuplot: finding the program and its terminals, refusing plot files
// that would run commands, terminal and output lines, and the road of a plot
// file from the command that writes it to its image or the program's window.
#include <vemzo/plot.h>

#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <stdio_ext.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

std::mutex gp_mutex;
std::string gp_path;
bool gp_looked = false;
std::string gp_terminals; // GPVAL_TERMINALS, asked once
bool gp_terms_asked = false;
std::string last_plotfile;
GraphCallback graph_callback = nullptr;
bool last_to_window = false;

std::string dot_image_path() {
  char *p = vemzo_make_dotpath("vemzotmp.png");
  std::string s(p);
  g_free(p);
  return s;
}

// Runs argv and collects the exit status and standard error.
int spawn(const std::vector<std::string> &args, std::string *err_text, std::string *out_text) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  char *out = nullptr, *err = nullptr;
  int status = 0;
  GError *gerr = nullptr;
  gboolean ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                             &err, &status, &gerr);
  if (!ok) {
    if (err_text)
      *err_text = gerr ? gerr->message : "could not start gnuplot";
    g_clear_error(&gerr);
    return -1;
  }
  if (err_text)
    *err_text = err ? err : "";
  if (out_text)
    *out_text = out ? out : "";
  g_free(out);
  g_free(err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// ---- the safety scan -------------------------------------------------------------

const char *const banned_words[] = {"system", "load",   "call",    "eval", "shell",
                                    "save",   "import", "history", "exit"};

bool ident_char(char c) {
  return g_ascii_isalnum(c) || c == '_';
}

// gnuplot takes a command word cut short down to a least length ("l" is
// load, "sy" system, "evalu" evaluate), so a statement may not begin with
// any such cut of these.
struct CommandCut {
  const char *word;
  size_t least;
};
const CommandCut banned_cuts[] = {{"load", 1},    {"call", 2},     {"system", 2},
                                  {"shell", 3},   {"evaluate", 4}, {"save", 2},
                                  {"history", 2}, {"exit", 2},     {"import", 3}};

bool is_banned_cut(const std::string &w) {
  for (const CommandCut &c : banned_cuts)
    if (w.size() >= c.least && w.size() <= strlen(c.word) &&
        strncmp(c.word, w.c_str(), w.size()) == 0)
      return true;
  return false;
}

// The first forbidden thing on one line, or "" when none. Quotes are followed
// so that words inside titles do not count, but a quoted file name that begins
// with '<' or '|' (a pipe) does; '#' outside quotes ends the line.
std::string line_hazard(const char *p, const char *end) {
  char quote = 0;
  bool at_statement = true;
  bool after_paren = false; // "if (...)" may be followed by a cut-short command
  for (; p < end; p++) {
    char c = *p;
    if (c == '`')
      return "`";
    if (quote) {
      if (c == '\\' && quote == '"' && p + 1 < end)
        p++;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '#')
      return "";
    if (c == '"' || c == '\'') {
      quote = c;
      const char *q = p + 1;
      while (q < end && (*q == ' ' || *q == '\t'))
        q++;
      if (q < end && (*q == '<' || *q == '|'))
        return std::string(1, c) + *q;
      at_statement = false;
      continue;
    }
    if (c == '!' && at_statement)
      return "!";
    if (c == '@' && p + 1 < end && ident_char(p[1]))
      return "@";
    if (c == ';' || c == '{' || c == '}') {
      at_statement = true;
      continue;
    }
    if (ident_char(c)) {
      const char *w = p;
      while (p < end && ident_char(*p))
        p++;
      std::string word(w, p);
      p--;
      for (const char *b : banned_words)
        if (word == b)
          return word;
      if ((at_statement || after_paren) && is_banned_cut(word))
        return word;
      // "else", like the condition of "if", is followed by a statement
      at_statement = word == "else";
      after_paren = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r')
      continue;
    after_paren = c == ')';
    at_statement = false;
  }
  return "";
}

} // namespace

const char *vemzo_gnuplot_path(void) {
  std::lock_guard<std::mutex> lock(gp_mutex);
  if (!gp_looked) {
    gp_looked = true;
    char *p = g_find_program_in_path("gnuplot");
    gp_path = p ? p : "";
    g_free(p);
  }
  return gp_path.c_str();
}

void vemzo_set_gnuplot_path(const char *path) {
  std::lock_guard<std::mutex> lock(gp_mutex);
  gp_looked = path && *path;
  gp_path = gp_looked ? path : "";
  gp_terms_asked = false;
}

int gnuplot_has_terminal(const char *name) {
  const char *prog = vemzo_gnuplot_path();
  std::lock_guard<std::mutex> lock(gp_mutex);
  if (!gp_terms_asked) {
    gp_terms_asked = true;
    gp_terminals.clear();
    if (*prog) {
      std::string out, err;
      // print writes to standard error unless told otherwise
      if (spawn({prog, "-e", "set print '-'; print GPVAL_TERMINALS"}, &err, &out) == 0)
        gp_terminals = " " + out + " ";
    }
    for (char &c : gp_terminals)
      if (c == '\n')
        c = ' ';
  }
  return gp_terminals.find(" " + std::string(name) + " ") != std::string::npos ? 1 : 0;
}

int plot_text_check_safe(const char *text, size_t len, const char *name) {
  const char *p = text, *end = text + len;
  int lineno = 0;
  while (p < end) {
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
    const char *le = nl ? nl : end;
    lineno++;
    // data rows (numbers, '?' and comments) are the bulk of a file: pass them fast
    char c = *p;
    bool data_row = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '?';
    if (data_row) {
      for (const char *q = p; q < le; q++)
        if (*q == '`' || *q == '\'' || *q == '"' || *q == '@' || *q == ';' || *q == '!') {
          data_row = false;
          break;
        }
    }
    if (!data_row) {
      std::string h = line_hazard(p, le);
      if (!h.empty()) {
        vemzo_errmsg_sprintf("%s line %d: '%s' is not allowed in a plot file", name, lineno,
                             h.c_str());
        return E_PERMISSION;
      }
    }
    p = nl ? nl + 1 : end;
  }
  return 0;
}

int plot_file_check_safe(const char *path) {
  gchar *buf = nullptr;
  gsize len = 0;
  if (vemzo_check_input_file(path) != 0)
    return E_FOPEN;
  if (!g_file_get_contents(path, &buf, &len, nullptr)) {
    vemzo_errmsg_sprintf("Couldn't open %s", path);
    return E_FOPEN;
  }
  int err = plot_text_check_safe(buf, len, path);
  g_free(buf);
  return err;
}

namespace {

int run_gnuplot_on(const char *plot_file) {
  const char *prog = vemzo_gnuplot_path();
  if (!*prog) {
    vemzo_errmsg_set("gnuplot: the program was not found");
    return E_NOPROG;
  }
  std::string etext;
  int status = spawn({prog, plot_file}, &etext, nullptr);
  if (status != 0) {
    while (!etext.empty() && (etext.back() == '\n' || etext.back() == ' '))
      etext.pop_back();
    size_t b = etext.find_first_not_of("\n ");
    etext.erase(0, b == std::string::npos ? etext.size() : b);
    if (etext.empty())
      etext = "exit status " + std::to_string(status);
    vemzo_errmsg_sprintf("gnuplot: %s", etext.c_str());
    return E_EXTERNAL;
  }
  return 0;
}

} // namespace

int gnuplot_make_image(const char *plot_file) {
  if (!plot_file || !*plot_file) {
    vemzo_errmsg_set("gnuplot: no plot file");
    return E_DATA;
  }
  int err = plot_file_check_safe(plot_file);
  if (err)
    return err;
  return run_gnuplot_on(plot_file);
}

namespace {

// gnuplot takes a terminal's font as "Name,Size": a font in the "Name Size"
// form of the font chooser and the settings would be read as a family named
// with its size, and its size lost.
std::string gnuplot_font_arg(const char *font) {
  std::string f(font);
  if (f.find(',') != std::string::npos)
    return f;
  size_t sp = f.find_last_of(' ');
  if (sp == std::string::npos || sp + 1 >= f.size() ||
      f.find_first_not_of("0123456789.", sp + 1) != std::string::npos)
    return f;
  size_t end = f.find_last_not_of(' ', sp);
  return end == std::string::npos ? f : f.substr(0, end + 1) + "," + f.substr(sp + 1);
}

} // namespace

std::string vemzo_gnuplot_term_line(int term, int ptype, unsigned flags, const char *font) {
  int w = 640, h = 480;
  if (ptype == PLOT_ROOTS || ptype == PLOT_ELLIPSE)
    w = h = 480;
  else if (flags & PLOT_FLAG_LETTERBOX)
    w = 680, h = 400;
  else if (flags & PLOT_FLAG_EXTRA_LARGE)
    w = h = 680;
  else if (flags & PLOT_FLAG_LARGE)
    w = 680, h = 510;
  else if (flags & PLOT_FLAG_EXTRA_WIDE)
    w = 800, h = 480;
  std::string f = font && *font ? " font \"" + gnuplot_font_arg(font) + "\"" : "";
  bool dense = (flags & PLOT_FLAG_DENSE) != 0;
  bool cairo_png = !dense && gnuplot_has_terminal("pngcairo");
  switch (term) {
  case GP_TERM_PNG:
    if (cairo_png)
      return "set term pngcairo" + (f.empty() ? std::string(" font \"sans,8\"") : f) +
             " noenhanced size " + std::to_string(w) + "," + std::to_string(h);
    return "set term png" + f + " size " + std::to_string(w) + "," + std::to_string(h);
  case GP_TERM_PDF:
    if (gnuplot_has_terminal("pdfcairo"))
      return "set term pdfcairo" + f + " noenhanced size " +
             std::to_string(w / 128.0).substr(0, 4) + "in," +
             std::to_string(h / 128.0).substr(0, 4) + "in";
    vemzo_errmsg_set("gnuplot here has no PDF terminal (pdfcairo)");
    return "";
  case GP_TERM_EPS:
    if (!dense && gnuplot_has_terminal("epscairo"))
      return "set term epscairo" + f + " noenhanced";
    return "set term postscript eps color noenhanced" + f;
  case GP_TERM_SVG:
    return "set term svg" + f + " noenhanced size " + std::to_string(w) + "," + std::to_string(h);
  case GP_TERM_EMF:
    return "set term emf color noenhanced" + f;
  case GP_TERM_FIG:
    return "set term fig color";
  case GP_TERM_TEX:
    return "set term epslatex color";
  case GP_TERM_HTML:
    return "set term canvas size " + std::to_string(w) + "," + std::to_string(h);
  default:
    vemzo_errmsg_sprintf("no gnuplot terminal for output code %d", term);
    return "";
  }
}

int gp_term_from_filename(const char *fname) {
  static const struct {
    const char *sfx;
    int term;
  } sfx[] = {{".png", GP_TERM_PNG}, {".pdf", GP_TERM_PDF},    {".eps", GP_TERM_EPS},
             {".svg", GP_TERM_SVG}, {".emf", GP_TERM_EMF},    {".fig", GP_TERM_FIG},
             {".tex", GP_TERM_TEX}, {".html", GP_TERM_HTML},  {".plt", GP_TERM_PLT},
             {".gp", GP_TERM_PLT},  {".gnuplot", GP_TERM_PLT}};
  if (!fname)
    return GP_TERM_NONE;
  for (const auto &s : sfx)
    if (has_suffix(fname, s.sfx))
      return s.term;
  return GP_TERM_NONE;
}

namespace {

void put_gp_string(FILE *fp, const std::string &s) {
  // gnuplot single-quoted strings double their quotes
  fputc('\'', fp);
  for (char c : s) {
    if (c == '\'')
      fputc('\'', fp);
    fputc(c, fp);
  }
  fputc('\'', fp);
}

} // namespace

void write_plot_output_line(const char *fname, FILE *fp) {
  fputs("set output ", fp);
  put_gp_string(fp, fname ? std::string(fname) : dot_image_path());
  fputc('\n', fp);
}

void write_plot_bounding_box_request(FILE *fp, const char *image) {
  std::string b = (image ? std::string(image) : dot_image_path()) + ".bounds";
  fputs("set print ", fp);
  put_gp_string(fp, b);
  fputc('\n', fp);
  fputs("print \"pixel_bounds: \", GPVAL_TERM_XMIN, \" \", GPVAL_TERM_XMAX, \" \", "
        "GPVAL_TERM_YMIN, \" \", GPVAL_TERM_YMAX\n"
        "print \"data_bounds: \", GPVAL_X_MIN, \" \", GPVAL_X_MAX, \" \", GPVAL_Y_MIN, \" \", "
        "GPVAL_Y_MAX\n"
        "print \"term_size: \", GPVAL_TERM_XSIZE, \" \", GPVAL_TERM_YSIZE, \" \", "
        "GPVAL_TERM_SCALE\n",
        fp);
}

const char *vemzo_plotfile(void) {
  return last_plotfile.c_str();
}

int vemzo_plot_went_to_window(void) {
  return last_to_window ? 1 : 0;
}

void set_graph_callback(GraphCallback func) {
  graph_callback = func;
}

void plot_put_number(FILE *fp, double x) {
  if (!std::isfinite(x)) {
    fputc('?', fp);
    return;
  }
  char buf[40];
  // the shortest text that reads back as the same double
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  fwrite(buf, 1, r.ptr - buf, fp);
}

std::string plot_output_option(int ci, OptionFlags opt) {
  if (!(opt & vemzo_opt('U')))
    return "";
  const char *s = get_optval_string(ci, vemzo_opt('U'));
  return s ? s : "";
}

// ---- PlotFile ----------------------------------------------------------------------

namespace {

// The plot file and gnuplot's input at once: gnuplot reads and draws while
// the rest is still being written, and the file on disk is the same text.
struct Tee {
  int file_fd = -1;
  int pipe_fd = -1; // -1 once gnuplot has stopped reading
  bool failed = false;
};

bool write_all(int fd, const char *buf, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, buf, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

ssize_t tee_write(void *cookie, const char *buf, size_t n) {
  auto *t = static_cast<Tee *>(cookie);
  if (!write_all(t->file_fd, buf, n)) {
    t->failed = true;
    return -1;
  }
  if (t->pipe_fd >= 0) {
    // a gnuplot that stopped early (an error) must not kill us with SIGPIPE
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    bool ok = write_all(t->pipe_fd, buf, n);
    if (!ok) {
      struct timespec zero = {0, 0};
      sigtimedwait(&pipe_set, nullptr, &zero);
      close(t->pipe_fd);
      t->pipe_fd = -1;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  return static_cast<ssize_t>(n);
}

int tee_close(void *cookie) {
  auto *t = static_cast<Tee *>(cookie);
  int rc = close(t->file_fd);
  if (t->pipe_fd >= 0)
    close(t->pipe_fd);
  t->pipe_fd = -1;
  return rc == 0 && !t->failed ? 0 : -1;
}

} // namespace

struct PlotFile {
  std::string output; // the user's target ("" or "display": the window)
  std::string target; // resolved image or command-file path
  int term = GP_TERM_NONE;
  std::string path; // the command file being written
  FILE *fp = nullptr;
  AtomicFile *af = nullptr; // a command file the user asked for is written atomically
  bool to_window = false;
  int ptype = 0;
  Tee tee;
  pid_t gnuplot_pid = -1; // gnuplot reading the file as it is written
  std::string err_path;   // gnuplot's standard error
};

namespace {

std::string resolve_in_workdir(const std::string &name) {
  if (g_path_is_absolute(name.c_str()))
    return name;
  if (g_str_has_prefix(name.c_str(), "~/"))
    return std::string(g_get_home_dir()) + name.substr(1);
  return std::string(vemzo_workdir()) + name;
}

// The first "plotN.gp" of the working folder that does not exist yet.
std::string next_workdir_plot_name() {
  for (int i = 1; i < 100000; i++) {
    std::string p = std::string(vemzo_workdir()) + "plot" + std::to_string(i) + ".gp";
    if (!vemzo_file_exists(p.c_str()))
      return p;
  }
  return std::string(vemzo_workdir()) + "plot.gp";
}

// The folder of an output file must exist; the file itself must be one a
// writer may replace.
int check_target_folder(const std::string &target) {
  char *dir = g_path_get_dirname(target.c_str());
  bool ok = g_file_test(dir, G_FILE_TEST_IS_DIR);
  g_free(dir);
  if (!ok) {
    vemzo_errmsg_sprintf("Couldn't write %s: the folder does not exist", target.c_str());
    return E_FOPEN;
  }
  return vemzo_check_write_target(target.c_str());
}

// Opens the plot file at tmpl (made unique) as a stream that gnuplot, when it
// can be started, reads while it is written. NULL when no file can be made.
FILE *start_streaming(PlotFile *pf, std::string &tmpl) {
  int fd = g_mkstemp_full(tmpl.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    return nullptr;
  pf->path = tmpl;
  pf->tee.file_fd = fd;
  const char *prog = vemzo_gnuplot_path();
  std::string etmpl = tmpl + ".err";
  int pipefd[2] = {-1, -1};
  if (*prog && pipe2(pipefd, O_CLOEXEC) == 0) {
    fcntl(pipefd[1], F_SETPIPE_SZ, 1 << 20); // fewer switches between writer and reader
    int efd = open(etmpl.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int nfd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
    if (nfd >= 0)
      posix_spawn_file_actions_adddup2(&fa, nfd, 1);
    if (efd >= 0)
      posix_spawn_file_actions_adddup2(&fa, efd, 2);
    char *argv[] = {const_cast<char *>(prog), const_cast<char *>("/dev/stdin"), nullptr};
    pid_t pid = -1;
    int rc = efd >= 0 ? posix_spawn(&pid, prog, &fa, nullptr, argv, environ) : -1;
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[0]);
    if (nfd >= 0)
      close(nfd);
    if (efd >= 0)
      close(efd);
    if (rc == 0) {
      pf->gnuplot_pid = pid;
      pf->tee.pipe_fd = pipefd[1];
      pf->err_path = etmpl;
    } else {
      close(pipefd[1]);
      g_remove(etmpl.c_str());
    }
  }
  cookie_io_functions_t io = {nullptr, tee_write, nullptr, tee_close};
  FILE *fp = fopencookie(&pf->tee, "w", io);
  if (!fp) {
    close(fd);
    g_remove(pf->path.c_str());
  }
  return fp;
}

// Waits for the gnuplot that read the file as it was written: 0, or
// E_EXTERNAL with gnuplot's own error text.
int finish_streaming(PlotFile *pf, bool wanted) {
  int status = 0;
  while (waitpid(pf->gnuplot_pid, &status, 0) < 0 && errno == EINTR) {
  }
  gchar *etext = nullptr;
  g_file_get_contents(pf->err_path.c_str(), &etext, nullptr, nullptr);
  g_remove(pf->err_path.c_str());
  std::string msg = etext ? etext : "";
  g_free(etext);
  if (!wanted)
    return 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return 0;
  // gnuplot names its input "/dev/stdin": the user sees the plot file's name
  for (size_t p; (p = msg.find("/dev/stdin")) != std::string::npos;)
    msg.replace(p, 10, pf->path);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
    msg.pop_back();
  size_t b = msg.find_first_not_of("\n ");
  msg.erase(0, b == std::string::npos ? msg.size() : b);
  if (msg.empty())
    msg = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  vemzo_errmsg_sprintf("gnuplot: %s", msg.c_str());
  return E_EXTERNAL;
}

} // namespace

PlotFile *plot_file_open(int ptype, const std::string &output, int *err) {
  return plot_file_open_ex(ptype, 0, nullptr, output, err);
}

PlotFile *plot_file_open_ex(int ptype, unsigned flags, const char *font, const std::string &output,
                            int *err) {
  *err = 0;
  auto pf = std::make_unique<PlotFile>();
  pf->ptype = ptype;
  pf->output = output;
  if (output.empty() || output == "display") {
    pf->to_window = graph_callback != nullptr;
    if (!pf->to_window) {
      // The working folder is the program's own: a plot file it names itself
      // there may need the folder made first (a new user, a fresh home).
      if (!g_file_test(vemzo_workdir(), G_FILE_TEST_IS_DIR) &&
          (*err = vemzo_mkdir(vemzo_workdir())) != 0)
        return nullptr;
      pf->target = next_workdir_plot_name();
      pf->term = GP_TERM_PLT;
    }
  } else {
    pf->target = resolve_in_workdir(output);
    pf->term = gp_term_from_filename(pf->target.c_str());
    if (pf->term == GP_TERM_NONE) {
      vemzo_errmsg_sprintf("--output=%s: the file type is not known (use .png, .pdf, .eps, "
                           ".svg, .emf or .gp)",
                           output.c_str());
      *err = E_BADOPT;
      return nullptr;
    }
    if (pf->term == GP_TERM_FIG || pf->term == GP_TERM_TEX || pf->term == GP_TERM_HTML) {
      vemzo_errmsg_sprintf("--output=%s: this kind of output is not available yet", output.c_str());
      *err = E_NOTIMP;
      return nullptr;
    }
  }
  if (pf->term == GP_TERM_PLT) {
    if ((*err = check_target_folder(pf->target)) != 0)
      return nullptr;
    pf->af = vemzo_atomic_file_open(pf->target.c_str(), err);
    if (!pf->af)
      return nullptr;
    pf->fp = vemzo_atomic_file_stream(pf->af);
    pf->path = pf->target;
  } else {
    if (!pf->to_window && (*err = check_target_folder(pf->target)) != 0)
      return nullptr;
    char *tmpl = vemzo_make_dotpath("vemzoplot.XXXXXX");
    std::string t(tmpl);
    g_free(tmpl);
    pf->fp = start_streaming(pf.get(), t);
    if (!pf->fp) {
      vemzo_errmsg_sprintf("Couldn't write a plot file in %s", vemzo_dotdir());
      *err = E_FOPEN;
      return nullptr;
    }
    int term = pf->to_window ? GP_TERM_PNG : pf->term;
    std::string tl = vemzo_gnuplot_term_line(term, ptype, flags, font);
    if (tl.empty()) {
      fclose(pf->fp);
      if (pf->gnuplot_pid > 0)
        finish_streaming(pf.get(), false);
      g_remove(pf->path.c_str());
      *err = E_EXTERNAL;
      return nullptr;
    }
    fprintf(pf->fp, "%s\nset encoding utf8\n", tl.c_str());
    // an image is drawn beside its target and moved into place when complete
    write_plot_output_line(pf->to_window ? nullptr : (pf->target + ".part").c_str(), pf->fp);
  }
  // one thread writes the stream: no locking per character, and large writes
  __fsetlocking(pf->fp, FSETLOCKING_BYCALLER);
  setvbuf(pf->fp, nullptr, _IOFBF, 1 << 20);
  const char *comment = plot_type_comment(ptype);
  if (*comment)
    fprintf(pf->fp, "# %s\n", comment);
  write_plot_defaults(pf->fp);
  return pf.release();
}

FILE *plot_file_stream(PlotFile *pf) {
  return pf ? pf->fp : nullptr;
}

int plot_file_close(PlotFile *pf, int err) {
  std::unique_ptr<PlotFile> owned(pf);
  if (!pf)
    return err ? err : E_DATA;
  if (!err && ferror(pf->fp)) {
    vemzo_errmsg_sprintf("Couldn't write %s", pf->path.c_str());
    err = E_FOPEN;
  }
  if (pf->af) {
    if (err) {
      vemzo_atomic_file_abort(pf->af);
      return err;
    }
    err = vemzo_atomic_file_commit(pf->af);
    if (!err) {
      last_plotfile = pf->path;
      last_to_window = false;
    }
    return err;
  }
  if (pf->to_window && !err)
    write_plot_bounding_box_request(pf->fp, nullptr);
  if (fclose(pf->fp) != 0 && !err) {
    vemzo_errmsg_sprintf("Couldn't write %s", pf->path.c_str());
    err = E_FOPEN;
  }
  if (pf->gnuplot_pid > 0) {
    // gnuplot has read what was written; a failed write stops it with an error
    int gerr = finish_streaming(pf, !err);
    if (!err)
      err = gerr;
  }
  if (err) {
    g_remove(pf->path.c_str());
    if (!pf->to_window)
      g_remove((pf->target + ".part").c_str());
    return err;
  }
  // the core wrote this file itself (settings given with a command were
  // checked when written), so it goes to gnuplot without a second reading;
  // without a streaming gnuplot (it could not be started) it is run now
  if (pf->gnuplot_pid <= 0)
    err = run_gnuplot_on(pf->path.c_str());
  if (pf->to_window) {
    // the window keeps the command file for editing and zooming
    if (!err) {
      last_plotfile = pf->path;
      last_to_window = true;
      graph_callback();
    } else
      g_remove(pf->path.c_str());
    return err;
  }
  g_remove(pf->path.c_str());
  std::string part = pf->target + ".part";
  if (!err && g_rename(part.c_str(), pf->target.c_str()) != 0) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", pf->target.c_str(), g_strerror(errno));
    err = E_FOPEN;
  }
  if (err)
    g_remove(part.c_str());
  else {
    last_plotfile = pf->target;
    last_to_window = false;
  }
  return err;
}
