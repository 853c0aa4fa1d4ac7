// Fuzz target for the tolmo language: the input is parsed line by line as
// commands against a small dataset, each line is handed to the generator as a
// formula, and the whole input is run as a script when it only uses commands
// that stay in memory (no files, no shell) and cannot run away.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/time.h>

#include <glib.h>

#include "vemzo/command.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/exec.h"
#include "vemzo/genr.h"
#include "vemzo/libset.h"
#include "vemzo/libvemzo.h"
#include "vemzo/print.h"
#include "vemzo/uservar.h"

namespace {

constexpr size_t MAX_SCRIPT_BYTES = 4096;
// A script still running after this long is asked to stop (checked at each
// loop iteration).
constexpr long SCRIPT_USEC = 200000;

// A dataset of 12 observations and three series: x, y (with a missing value) and d.
Dataset *small_dataset() {
  Dataset *d = create_new_dataset(1, 12, 0);
  if (d == nullptr)
    return nullptr;
  double x[12], y[12], dd[12];
  for (int t = 0; t < 12; t++) {
    x[t] = t + 1;
    y[t] = t == 5 ? NAN : 0.5 * t * t - 3;
    dd[t] = t % 2;
  }
  dataset_add_named_series(d, "x", x);
  dataset_add_named_series(d, "y", y);
  dataset_add_named_series(d, "d", dd);
  return d;
}

std::vector<std::string> split_lines(const std::string &s) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a <= s.size()) {
    size_t b = s.find('\n', a);
    if (b == std::string::npos)
      b = s.size();
    out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

std::string first_word(const std::string &line, std::string *rest) {
  size_t a = line.find_first_not_of(" \t\r");
  if (a == std::string::npos) {
    rest->clear();
    return "";
  }
  size_t b = line.find_first_of(" \t\r", a);
  std::string w = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
  size_t c = b == std::string::npos ? std::string::npos : line.find_first_not_of(" \t\r", b);
  *rest = c == std::string::npos ? "" : line.substr(c);
  return w;
}

// Commands a fuzzed script may use: they touch only memory and the dataset.
const std::set<std::string> &allowed_words() {
  static const std::set<std::string> w = {
      "scalar",   "series", "matrix", "string",   "list",    "bundle", "strings", "matrices",
      "genr",     "print",  "printf", "sprintf",  "eval",    "loop",   "endloop", "if",
      "elif",     "else",   "endif",  "function", "end",     "return", "break",   "continue",
      "nulldata", "smpl",   "delete", "rename",   "setinfo", "lags",   "logs",    "square",
      "diff",     "ldiff",  "sdiff",  "stdize",   "dummify", "summary"};
  return w;
}

// Non-zero when the script is safe to run here: every line is a comment, an
// allowed command or a formula "name = ..." (or "name op= ..."); no "@" or
// "$" substitution that could make a command out of text; numbers of at most
// five digits; no function named more than three times (a body calling itself
// twice would take 2^100 calls to unwind).
bool script_is_safe(const std::string &text) {
  if (text.find('@') != std::string::npos || text.find('!') != std::string::npos)
    return false;
  int digits = 0;
  for (char c : text) {
    digits = g_ascii_isdigit(c) ? digits + 1 : 0;
    if (digits > 5)
      return false;
  }
  std::vector<std::string> fnames;
  for (const std::string &line : split_lines(text)) {
    std::string rest;
    std::string w = first_word(line, &rest);
    if (w == "catch")
      w = first_word(rest, &rest);
    if (w.empty() || w[0] == '#')
      continue;
    if (w == "loop" && rest.compare(0, 5, "while") == 0)
      continue; // stopped by the timer like any loop
    if (w[0] == '$')
      return false;
    if (allowed_words().count(w)) {
      if (w == "function") {
        std::string r2;
        first_word(rest, &r2); // the return type
        std::string nm = first_word(r2, &r2);
        size_t p = nm.find('(');
        fnames.push_back(nm.substr(0, p));
      }
      continue;
    }
    size_t k = 0;
    while (k < w.size() && (g_ascii_isalnum(w[k]) || w[k] == '_'))
      k++;
    if (k == 0 || !g_ascii_isalpha(w[0]))
      return false;
    std::string after = w.substr(k) + rest;
    if (after.empty() || std::strchr("=+-*/^~|[.", after[0]) == nullptr)
      return false;
  }
  for (const std::string &f : fnames) {
    if (f.empty())
      continue;
    int n = 0;
    for (size_t p = text.find(f); p != std::string::npos; p = text.find(f, p + 1))
      n++;
    if (n > 3)
      return false;
  }
  return true;
}

void on_alarm(int) {
  set_vemzo_stop(1);
}

void arm_timer(long usec) {
  itimerval t{};
  t.it_value.tv_sec = usec / 1000000;
  t.it_value.tv_usec = usec % 1000000;
  setitimer(ITIMER_REAL, &t, nullptr);
}

bool init_once() {
  // scripts that reach for a server get a loopback port where nothing listens
  for (const char *var :
       {"VEMZO_SERVER_URL", "VEMZO_DOC_SERVER_URL", "VEMZO_UPDATE_URL", "VEMZO_DBNOMICS_URL"}) {
    setenv(var, "http://127.0.0.1:9", 1);
  }
  libvemzo_init();
  libset_set_bool(LIBSET_ECHO_ON, 0);
  libset_set_bool(LIBSET_MESSAGES_ON, 0);
  struct sigaction sa {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);
  return true;
}

void reset_language_state() {
  user_vars_clear();
  vemzo_functions_cleanup();
  vemzo_if_state_clear();
  vemzo_abort_compiling_loop();
  vemzo_error_clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = init_once();
  (void)ready;
  if (size > MAX_SCRIPT_BYTES)
    return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  for (char &c : text)
    if (c == '\0')
      c = ' ';
  std::vector<std::string> lines = split_lines(text);

  // 1. the parser, one record across the lines (block comments carry over)
  Dataset *dset = small_dataset();
  if (dset == nullptr)
    return 0;
  CommandRecord cmd{};
  vemzo_cmd_init(&cmd);
  for (const std::string &l : lines) {
    parse_gui_command(l.c_str(), &cmd, dset);
    vemzo_parse_line(l.c_str(), &cmd, nullptr);
  }
  vemzo_cmd_free(&cmd);
  vemzo_error_clear();

  // 2. the generator: each line as a formula, and as a scalar expression
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  bool gen_safe = script_is_safe(text);
  for (const std::string &l : lines) {
    if (!gen_safe && l.size() > 200)
      continue;
    generate(l.c_str(), dset, TYPE_ANY, 0, prn);
    vemzo_error_clear();
    int err = 0;
    generate_scalar(l.c_str(), dset, &err);
    vemzo_error_clear();
  }
  destroy_dataset(dset);
  reset_language_state();

  // 3. the executor, on scripts that stay in memory
  if (gen_safe) {
    dset = small_dataset();
    CommandRecord rec{};
    vemzo_cmd_init(&rec);
    std::string line(VEMZO_MAXLINE, '\0');
    ExecState state{};
    if (dset && vemzo_exec_state_init(&state, EXEC_SCRIPT, line.data(), &rec, nullptr, prn) == 0) {
      vemzo_print_reset_buffer(prn);
      arm_timer(SCRIPT_USEC);
      execute_script_text(text.c_str(), "fuzz.inp", &state, dset);
      arm_timer(0);
      set_vemzo_stop(0);
      vemzo_exec_state_destroy(&state);
    }
    vemzo_cmd_free(&rec);
    destroy_dataset(dset);
    reset_language_state();
  }
  vemzo_print_destroy(prn);
  return 0;
}
