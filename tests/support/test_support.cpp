// Shared test helpers: fixtures, temporary folders, window-test plumbing, child programs.
#include "tests/support/test_support.h"

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <dlfcn.h>
#include <unistd.h>

std::string fixture_path(const std::string &name) {
  return std::string(VEMZO_TEST_FIXTURES) + "/" + name;
}

bool have_program(const char *name) {
  char *p = g_find_program_in_path(name);
  bool ok = p != nullptr;
  g_free(p);
  return ok;
}

// g_mkdtemp overwrites the six X's in place, so it gets a writable, zero-terminated copy of the
// template. The result is an empty string when the folder cannot be made.
std::string make_test_dir(const std::string &stem) {
  std::string tmpl = test_home_dir() + "/" + stem + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const char *made = g_mkdtemp(buf.data());
  return made != nullptr ? std::string(made) : std::string();
}

bool write_text_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffered text, so a write that fails only at that point still shows in the
  // stream state tested next.
  out.close();
  return static_cast<bool>(out);
}

bool read_text_file(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// GTK is loaded by the window-test binaries only; the others never call these.
// The functions are looked up at run time so that this helper library does not
// have to link GTK into every test binary.
namespace {

using gtk_init_check_fn = int (*)(int *, char ***);
using gtk_events_pending_fn = int (*)();
using gtk_main_iteration_do_fn = int (*)(int);

// Searches the libraries already loaded into the process and gives null when none has the symbol,
// so callers test the pointer before use. The cast checks nothing: F must match the C signature.
template <typename F> F lookup(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

bool test_gtk_init() {
  // -1 means not tried yet, 0 failed, 1 ready. A failure is remembered too, so GTK is initialised
  // at most once per process.
  static int state = -1;
  if (state < 0) {
    auto init = lookup<gtk_init_check_fn>("gtk_init_check");
    state = (init != nullptr && init(nullptr, nullptr)) ? 1 : 0;
  }
  return state == 1;
}

void pump_events(int max_rounds) {
  auto pending = lookup<gtk_events_pending_fn>("gtk_events_pending");
  auto iterate = lookup<gtk_main_iteration_do_fn>("gtk_main_iteration_do");
  if (pending == nullptr || iterate == nullptr) {
    return;
  }
  // The bound keeps a source that is always ready from holding the loop forever; the argument 0
  // makes each iteration non-blocking.
  for (int i = 0; i < max_rounds && pending(); i++) {
    iterate(0);
  }
}

bool pump_until(const std::function<bool()> &pred, int timeout_ms) {
  // The monotonic clock counts microseconds, so 5000 ms becomes 5,000,000, and changes to the
  // system clock do not move the deadline.
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeout_ms) * 1000;
  while (!pred()) {
    if (g_get_monotonic_time() > end) {
      return pred();
    }
    pump_events(50);
    // The short sleep keeps the wait from spinning and gives timers and other processes time to
    // produce events.
    g_usleep(2000);
  }
  return true;
}

std::string take_screenshot(const std::string &name) {
  g_mkdir_with_parents(VEMZO_SCREENSHOT_DIR, 0755);
  std::string path = std::string(VEMZO_SCREENSHOT_DIR) + "/" + name + ".png";
  // Lets pending redraws run first, so that the picture shows the current state of the windows.
  pump_events();
  ProgramRun run;
  if (!run_program({"import", "-window", "root", path}, run) || run.status != 0) {
    return std::string();
  }
  return path;
}

bool run_program(const std::vector<std::string> &argv, ProgramRun &run, const std::string &input) {
  // The pointers borrow the strings of argv, which outlive the call; the closing null marks the
  // end of the list.
  std::vector<char *> args;
  for (const auto &a : argv) {
    args.push_back(const_cast<char *>(a.c_str()));
  }
  args.push_back(nullptr);
  GError *error = nullptr;
  GSubprocess *proc = g_subprocess_newv(
      args.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  if (proc == nullptr) {
    run.err = error != nullptr ? error->message : "cannot start";
    g_clear_error(&error);
    return false;
  }
  // Always a pipe: an empty input is an immediate end of file, never the terminal.
  GBytes *in_bytes = g_bytes_new(input.data(), input.size());
  GBytes *out = nullptr;
  GBytes *err = nullptr;
  // Raw bytes: a program under test may write text that is not valid UTF-8.
  if (!g_subprocess_communicate(proc, in_bytes, nullptr, &out, &err, &error)) {
    g_clear_error(&error);
  }
  // Copies by length, so zero bytes in the output survive, then drops the reference it was given.
  // A null block becomes an empty string.
  auto take = [](GBytes *b) {
    std::string s;
    if (b != nullptr) {
      gsize n = 0;
      const char *p = static_cast<const char *>(g_bytes_get_data(b, &n));
      s.assign(p != nullptr ? p : "", n);
      g_bytes_unref(b);
    }
    return s;
  };
  run.out = take(out);
  run.err = take(err);
  g_bytes_unref(in_bytes);
  // The exit status may be asked for only once the process has ended. A program ended by a signal
  // has none and keeps -1, while exit code 3 gives 3.
  g_subprocess_wait(proc, nullptr, nullptr);
  run.status = g_subprocess_get_if_exited(proc) ? g_subprocess_get_exit_status(proc) : -1;
  g_object_unref(proc);
  return true;
}

// Redirects the descriptor rather than the stream, so text from C libraries and from child
// programs that inherit it is caught too. The flush first sends earlier text to the old target.
StderrCapture::StderrCapture() {
  path_ = make_test_dir("stderr") + "/err.txt";
  fflush(stderr);
  saved_ = dup(2);
  FILE *f = fopen(path_.c_str(), "w");
  dup2(fileno(f), 2);
  // Descriptor 2 is its own duplicate by now, so closing the stream leaves the file open for
  // writing.
  fclose(f);
}

std::string StderrCapture::finish() {
  // Text still buffered must reach the file before the old descriptor returns.
  fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  std::string text;
  read_text_file(path_, text);
  return text;
}

bool run_cli_script(const std::string &cli, const std::string &script, ProgramRun &run) {
  const std::string path = make_test_dir("cli") + "/run.inp";
  return write_text_file(path, script) && run_program({cli, "-b", path}, run);
}

std::vector<std::vector<double>> tagged_rows(const std::string &out, const std::string &tag) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The space belongs to the match: for the tag COEF, "COEF 1" is taken and "COEFS 1" is not.
    if (line.rfind(tag + " ", 0) != 0) {
      continue;
    }
    // numbers as the C locale writes them, whatever the test's locale
    std::vector<double> row;
    const char *p = line.c_str() + tag.size();
    char *end = nullptr;
    // A parse that consumes nothing leaves end at p and stops the row: "COEF 1.5 2 x 3" gives 1.5
    // and 2. A tagged line without numbers still adds an empty row.
    for (double x = g_ascii_strtod(p, &end); end != p; x = g_ascii_strtod(p, &end)) {
      row.push_back(x);
      p = end;
    }
    rows.push_back(row);
  }
  return rows;
}

// Joins the rows into one list, so line boundaries are lost. The exit status is not examined here;
// a caller who cares passes run and looks at it.
std::vector<double> run_script_numbers(const std::string &cli, const std::string &script,
                                       const std::string &tag, ProgramRun *run) {
  ProgramRun local;
  ProgramRun &r = run != nullptr ? *run : local;
  std::vector<double> out;
  if (!run_cli_script(cli, script, r)) {
    return out;
  }
  for (const std::vector<double> &row : tagged_rows(r.out, tag)) {
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<double> cli_model_coefficients(const std::string &cli, const std::string &prelude,
                                           const std::string &line, int k, ProgramRun *run) {
  std::string script = prelude + line + " --quiet\nmatrix b = $coeff\n";
  // Indexes in the script start at 1, so k = 2 prints b[1] and b[2], a tagged line each; 17
  // significant digits bring a double back exactly.
  for (int i = 1; i <= k; i++) {
    script += "printf \"COEF %.17g\\n\", b[" + std::to_string(i) + "]\n";
  }
  return run_script_numbers(cli, script, "COEF", run);
}

std::map<std::string, double> tagged_values(const std::string &out) {
  std::map<std::string, double> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    double x;
    // "rss: 12.5" stores 12.5 under "rss". A lone colon, or a first word without one, is passed
    // over; a tag that comes again replaces its earlier value.
    if (ls >> tag && tag.size() > 1 && tag.back() == ':' && ls >> x) {
      v[tag.substr(0, tag.size() - 1)] = x;
    }
  }
  return v;
}

int entries_in(const std::string &dir) {
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  if (d == nullptr) {
    return -1;
  }
  int n = 0;
  // GLib leaves out "." and "..", so an empty folder counts 0, distinct from the -1 above.
  while (g_dir_read_name(d) != nullptr) {
    n++;
  }
  g_dir_close(d);
  return n;
}

std::vector<std::string> listing(const std::string &dir) {
  std::vector<std::string> out;
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  if (d == nullptr) {
    return out;
  }
  while (const char *e = g_dir_read_name(d)) {
    out.emplace_back(e);
  }
  g_dir_close(d);
  // The folder is read in no fixed order; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::vector<double>> read_csv_rows(const std::string &path, size_t ncols) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line); // header
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::vector<double> r;
    while (std::getline(ss, cell, ',')) {
      r.push_back(std::stod(cell));
    }
    // With ncols 3, "1,2,3" is kept and "1,2" dropped whole, as are blank lines. A trailing comma
    // adds no cell, so "1,2," counts as two.
    if (r.size() == ncols) {
      rows.push_back(r);
    }
  }
  return rows;
}
