// Seasonal adjustment through X-13ARIMA-SEATS: the .spc and data files for
// one series, the program's run in the private "x13a" folder, and the
// tables it saved read back into the dataset.
#include <vemzo/seasonal.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/corepaths.h>
#include <vemzo/errors.h>
#include <vemzo/paths.h>
#include <vemzo/plugins.h>

namespace {

// Lets GStr release strings GLib allocated; g_free must do it, not delete or free.
struct GFreeDeleter {
  void operator()(void *p) const { g_free(p); }
};
using GStr = std::unique_ptr<char, GFreeDeleter>;

// The tables X-13's X-11 step saves, and the suffix of the series made from each.
struct SavedTable {
  const char *ext;
  bool TxRequest::*wanted;
};
const SavedTable saved_tables[] = {
    {"d11", &TxRequest::save_sa}, {"d12", &TxRequest::save_trend}, {"d13", &TxRequest::save_irreg}};

// Files X-13 may leave besides its output and error files.
const char *const scratch_exts[] = {"spc", "dat", "d11", "d12", "d13", "log", "udg", "xdg", "html"};

// Builds dir/name.ext. The spec, data, output, error and table files of a run share one base name
// and differ only in the suffix.
std::string path_in(const char *dir, const char *name, const char *ext) {
  return std::string(dir) + G_DIR_SEPARATOR_S + name + "." + ext;
}

// Writes text to path through a temporary file in the same folder renamed
// into place, readable by the user only.
int write_private_file(const std::string &path, const std::string &text) {
  // The X's are replaced in place, so tmpl holds the real temporary name after the call. Sharing
  // the target's folder keeps the later rename within one file system.
  std::string tmpl = path + ".XXXXXX";
  int fd = g_mkstemp_full(tmpl.data(), O_WRONLY, 0600);
  if (fd < 0) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path.c_str(), g_strerror(errno));
    return E_FOPEN;
  }
  size_t done = 0;
  // write may accept fewer bytes than asked, so the loop resumes at text.data() + done. An
  // interrupted call is repeated without moving on.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // close and g_remove can change errno, so it is kept for the message.
      int saved = errno;
      close(fd);
      g_remove(tmpl.c_str());
      vemzo_errmsg_sprintf("Couldn't write %s: %s", path.c_str(), g_strerror(saved));
      return E_FOPEN;
    }
    done += static_cast<size_t>(n);
  }
  // close can report a write error that came late, and then the rename is not tried. A failure
  // leaves whatever was at path before untouched.
  if (close(fd) != 0 || g_rename(tmpl.c_str(), path.c_str()) != 0) {
    int saved = errno;
    g_remove(tmpl.c_str());
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path.c_str(), g_strerror(saved));
    return E_FOPEN;
  }
  return 0;
}

// Year and period of observation t ("1990:03" -> 1990, 3).
bool obs_year_period(const Dataset *dset, int t, int &year, int &period) {
  char buf[OBSLEN];
  ntolabel(buf, t, dset);
  return sscanf(buf, "%d:%d", &year, &period) == 2;
}

// Frequency alone is not enough, because data that are not a time series could carry a 4 or a 12
// as well.
bool is_monthly_or_quarterly(const Dataset *dset) {
  return (dset->structure == DS_TIME_SERIES || dset->structure == DS_SPECIAL_TIME_SERIES) &&
         (dset->frequency == 4 || dset->frequency == 12);
}

// The program of the "x12a" setting as a path to run, or NULL (message set).
char *find_x13_program(void) {
  const char *prog = vemzo_x12_arima();
  char *path = nullptr;
  if (prog != nullptr && *prog != '\0') {
    if (g_path_is_absolute(prog)) {
      // Folders usually carry the execute bit too, so they are ruled out separately.
      if (g_file_test(prog, G_FILE_TEST_IS_EXECUTABLE) && !g_file_test(prog, G_FILE_TEST_IS_DIR)) {
        path = g_strdup(prog);
      }
    } else {
      path = g_find_program_in_path(prog);
    }
  }
  if (path == nullptr) {
    vemzo_errmsg_sprintf("X-13ARIMA-SEATS was not found%s%s%s: set the path to the x13as program "
                         "in the preferences (\"Path to x12arima (or x13)\", setting x12a)",
                         prog != nullptr && *prog ? " at \"" : "", prog != nullptr ? prog : "",
                         prog != nullptr && *prog ? "\"" : "");
  }
  return path;
}

// Whether the error file of a run holds a line with the word.
bool err_file_has(const std::string &err_path, const char *word) {
  char *text = nullptr;
  if (!g_file_get_contents(err_path.c_str(), &text, nullptr, nullptr)) {
    return false;
  }
  bool found = strstr(text, word) != nullptr;
  g_free(text);
  return found;
}

// A name X-13 can take as a file name: the series names the library allows.
bool plain_name(const char *name) {
  if (name == nullptr || *name == '\0') {
    return false;
  }
  for (const char *p = name; *p; p++) {
    if (!g_ascii_isalnum(*p) && *p != '_') {
      return false;
    }
  }
  return true;
}

// Missing files are no trouble, since the result of g_remove is ignored. The "out" and "err" files
// are not in the list and stay, because callers hand their paths back to the user.
void remove_scratch(const char *dir, const char *name, bool keep_input) {
  for (const char *ext : scratch_exts) {
    if (keep_input && (strcmp(ext, "spc") == 0 || strcmp(ext, "dat") == 0)) {
      continue;
    }
    g_remove(path_in(dir, name, ext).c_str());
  }
}

} // namespace

// Returns the folder's path, which the caller frees with g_free, or NULL when the dot directory is
// unknown or the folder can't be made.
char *tx_work_dir(void) {
  const char *dot = vemzo_dotdir();
  if (dot == nullptr || *dot == '\0') {
    vemzo_errmsg_set("X-13ARIMA: the user's dot directory is not known");
    return nullptr;
  }
  char *dir = g_build_filename(dot, "x13a", nullptr);
  if (vemzo_make_private_dir(dir) != 0) {
    g_free(dir);
    return nullptr;
  }
  return dir;
}

// Checks the series first and writes only when everything passes, so a refused request leaves the
// folder as it was. Only the current sample, sample_first to sample_last, goes into the data file.
// Series 0 is refused along with indexes past the end.
int tx_write_files(const char *dir, const Dataset *dset, int v, const TxRequest &req) {
  if (dset == nullptr || v < 1 || v >= dset->series_count) {
    vemzo_errmsg_set("X-13ARIMA: no such series");
    return E_INVARG;
  }
  if (!is_monthly_or_quarterly(dset)) {
    vemzo_errmsg_set("Input must be a monthly or quarterly time series");
    return E_PDWRONG;
  }
  const char *name = series_get_name(dset, v);
  if (!plain_name(name)) {
    vemzo_errmsg_sprintf("X-13ARIMA: the series name \"%s\" cannot name a file", name);
    return E_BADNAME;
  }
  int t1 = dset->sample_first;
  int t2 = dset->sample_last;
  const double *x = dset->values[v];
  // Three years means 36 monthly or 12 quarterly observations, counted over the sample and not the
  // whole dataset.
  if (t2 - t1 + 1 < 3 * dset->frequency) {
    vemzo_errmsg_sprintf("X-13ARIMA needs at least three years of data (%s has %d observations)",
                         name, t2 - t1 + 1);
    return E_TOOFEW;
  }
  std::string data;
  char num[G_ASCII_DTOSTR_BUF_SIZE];
  for (int t = t1; t <= t2; t++) {
    int year = 0;
    int period = 0;
    // One missing or infinite value anywhere in the sample stops the whole request; the message
    // names the first such observation.
    if (std::isnan(x[t]) || !std::isfinite(x[t])) {
      char obs[OBSLEN];
      vemzo_errmsg_sprintf("X-13ARIMA: %s has a missing value at %s", name, ntolabel(obs, t, dset));
      return E_MISSDATA;
    }
    if (!obs_year_period(dset, t, year, period)) {
      vemzo_errmsg_set("X-13ARIMA: the observations are not dated");
      return E_PDWRONG;
    }
    // g_ascii_formatd writes a decimal point whatever the locale, where printf might write a
    // comma. March 1990 with the value 101.5 becomes the line "1990 3 101.5".
    g_ascii_formatd(num, sizeof num, "%.15g", x[t]);
    data += std::to_string(year) + " " + std::to_string(period) + " " + num + "\n";
  }

  // The data file is named without a folder, so it is found only when the program runs with dir as
  // its working directory, as tx_run_program arranges.
  std::string spec =
      "series{\n  title = \"" + std::string(name) + "\"\n  file = \"" + name +
      ".dat\"\n  format = \"datevalue\"\n  period = " + std::to_string(dset->frequency) + "\n}\n";
  // Three-way setting: negative lets X-13 choose, zero means no transformation and any other value
  // takes logs.
  const char *fn = req.log_transform < 0 ? "auto" : req.log_transform ? "log" : "none";
  spec += "transform{\n  function = " + std::string(fn) + "\n}\n";
  if (req.trading_days) {
    spec += "regression{\n  variables = (td)\n}\n";
  }
  if (req.outliers) {
    spec += "outlier{ }\n";
  }
  spec += "automdl{ }\n";
  std::string saves;
  for (const SavedTable &st : saved_tables) {
    // Asking for save_sa and save_irreg gives "d11 d13", with a space only between entries. With
    // nothing asked for, the x11 step still runs but saves no table.
    if (req.*st.wanted) {
      saves += saves.empty() ? st.ext : std::string(" ") + st.ext;
    }
  }
  spec += saves.empty() ? "x11{ }\n" : "x11{\n  save = (" + saves + ")\n}\n";

  // The data goes first, so a new spec is never put in place when its data could not be written.
  int err = write_private_file(path_in(dir, name, "dat"), data);
  if (!err) {
    err = write_private_file(path_in(dir, name, "spc"), spec);
  }
  return err;
}

// Runs the program on dir/name.spc and waits for it to end. Success needs three things: a clean
// exit status, no "ERROR" in the error file, and an output file. Other failures than a missing
// program or spec give E_EXTERNAL, which tx_run_series uses to tell whether an error file is worth
// showing.
int tx_run_program(const char *dir, const char *name) {
  GStr prog(find_x13_program());
  if (prog == nullptr) {
    return E_NOPROG;
  }
  if (!g_file_test(path_in(dir, name, "spc").c_str(), G_FILE_TEST_IS_REGULAR)) {
    vemzo_errmsg_sprintf("X-13ARIMA: there is no spec file %s", path_in(dir, name, "spc").c_str());
    return E_FOPEN;
  }
  // Output and error files of an earlier run must not pass for this one's.
  g_remove(path_in(dir, name, "out").c_str());
  g_remove(path_in(dir, name, "err").c_str());
  // The name is passed without a suffix; X-13 adds .spc itself and names its own files after it.
  char *argv[] = {prog.get(), const_cast<char *>(name), nullptr};
  char *out = nullptr;
  char *errtext = nullptr;
  int status = 0;
  GError *gerr = nullptr;
  // dir becomes the child's working directory. Input comes from the null device, so the program
  // can't hang waiting for an answer. No PATH search is asked for here, as find_x13_program has
  // already given a path.
  gboolean ok = g_spawn_sync(dir, argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr,
                             &out, &errtext, &status, &gerr);
  GStr out_owner(out);
  GStr err_owner(errtext);
  if (!ok) {
    vemzo_errmsg_sprintf("X-13ARIMA: couldn't run %s: %s", prog.get(), gerr->message);
    g_error_free(gerr);
    return E_EXTERNAL;
  }
  std::string err_path = path_in(dir, name, "err");
  // Either sign is enough: a run that exits with 0 still fails when its error file reports an
  // error.
  if (!g_spawn_check_wait_status(status, nullptr) || err_file_has(err_path, "ERROR")) {
    std::string msg = "X-13ARIMA reported an error";
    // g_strstrip trims errtext in place, so the text added below is already free of outer blanks.
    if (errtext != nullptr && *g_strstrip(errtext) != '\0') {
      msg += ": ";
      msg += errtext;
    }
    vemzo_errmsg_set(msg.c_str());
    return E_EXTERNAL;
  }
  if (!g_file_test(path_in(dir, name, "out").c_str(), G_FILE_TEST_IS_REGULAR)) {
    vemzo_errmsg_sprintf("X-13ARIMA wrote no output file %s", path_in(dir, name, "out").c_str());
    return E_EXTERNAL;
  }
  return 0;
}

// Fills vals with one entry for each observation of the dataset, not just the sample, so that it
// can be stored as a series directly. Observations the table doesn't mention stay NaN. On an error
// vals may be partly filled and must not be used.
int tx_read_table(const char *dir, const char *name, const char *ext, const Dataset *dset,
                  std::vector<double> &vals) {
  std::string path = path_in(dir, name, ext);
  char *text = nullptr;
  GError *gerr = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, &gerr)) {
    vemzo_errmsg_sprintf("X-13ARIMA: couldn't read %s: %s", path.c_str(), gerr->message);
    g_error_free(gerr);
    return E_FOPEN;
  }
  GStr owner(text);
  int y0 = 0;
  int p0 = 0;
  if (!obs_year_period(dset, 0, y0, p0)) {
    vemzo_errmsg_set("X-13ARIMA: the observations are not dated");
    return E_PDWRONG;
  }
  vals.assign(dset->obs_count, NAN);
  int pd = dset->frequency;
  int lineno = 0;
  int nread = 0;
  // strtok writes NULs into text but does not move it, so owner still frees the right pointer.
  for (char *line = strtok(text, "\n"); line != nullptr; line = strtok(nullptr, "\n")) {
    if (++lineno <= 2) {
      continue; // the heading and its underline
    }
    char *end = nullptr;
    long date = strtol(line, &end, 10);
    // A line that doesn't start with a number is skipped, not refused.
    if (end == line) {
      continue;
    }
    char *vend = nullptr;
    // Reading goes on where the date ended. The ASCII version expects a decimal point in every
    // locale.
    double x = g_ascii_strtod(end, &vend);
    // Dates are the year times 100 plus the period (quarters too)
    int year = static_cast<int>(date / 100);
    // 199003 splits into year 1990 and period 3. A period above the frequency, such as 5 in
    // quarterly data, is refused below.
    int period = static_cast<int>(date % 100);
    if (vend == end || period < 1 || period > pd) {
      vemzo_errmsg_sprintf("X-13ARIMA: line %d of %s is not a date and a value", lineno,
                           path.c_str());
      return E_DATA;
    }
    // Turns the date into an index counted from observation 0. In monthly data starting at
    // 1990:01, 199103 gives (1991 - 1990) * 12 + (3 - 1) = 14.
    long t = static_cast<long>(year - y0) * pd + (period - p0);
    if (t < 0 || t >= dset->obs_count) {
      vemzo_errmsg_sprintf("X-13ARIMA: %s holds a date outside the dataset (line %d)", path.c_str(),
                           lineno);
      return E_DATA;
    }
    vals[t] = x;
    nread++;
  }
  if (nread == 0) {
    vemzo_errmsg_sprintf("X-13ARIMA: %s holds no values", path.c_str());
    return E_DATA;
  }
  return 0;
}

// The whole path for one series: write the files, run the program, read the tables, store them.
// fname, when given, must have room for 512 bytes; it receives the spec's path for spec_only, the
// output file's after success, or the error file's when a run failed and left one.
int tx_run_series(char *fname, int v, Dataset *dset, const TxRequest &req, int *warned) {
  if (warned != nullptr) {
    *warned = 0;
  }
  if (fname != nullptr) {
    *fname = '\0';
  }
  if (req.tramo) {
    vemzo_errmsg_set("TRAMO/SEATS runs are not available yet");
    return E_NOTIMP;
  }
  GStr dir(tx_work_dir());
  if (dir == nullptr) {
    return E_FOPEN;
  }
  int err = tx_write_files(dir.get(), dset, v, req);
  if (err) {
    return err;
  }
  const char *name = series_get_name(dset, v);
  // Returns before the cleanup at the end, because the spec and its data are the result here;
  // exec_tx_script can run them later.
  if (req.spec_only) {
    if (fname != nullptr) {
      g_strlcpy(fname, path_in(dir.get(), name, "spc").c_str(), 512);
    }
    return 0;
  }
  err = tx_run_program(dir.get(), name);
  std::string err_path = path_in(dir.get(), name, "err");
  // Only E_EXTERNAL qualifies. A missing program is reported before the old error file is removed,
  // so a file found then could belong to an earlier run.
  if (err == E_EXTERNAL && g_file_test(err_path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    if (fname != nullptr) {
      g_strlcpy(fname, err_path.c_str(), 512);
    }
  }
  if (!err) {
    if (warned != nullptr) {
      *warned = err_file_has(err_path, "WARNING");
    }
    // Read every wanted table before adding any, so a bad table adds nothing.
    std::vector<std::pair<std::string, std::vector<double>>> made;
    for (const SavedTable &st : saved_tables) {
      if (!err && req.*st.wanted) {
        std::vector<double> vals;
        err = tx_read_table(dir.get(), name, st.ext, dset, vals);
        made.emplace_back(std::string(name) + "_" + st.ext, std::move(vals));
      }
    }
    for (size_t i = 0; !err && i < made.size(); i++) {
      // An existing series with the same name, such as x_d11 for series x, is overwritten in full,
      // so repeated runs don't pile up copies.
      int k = series_index(dset, made[i].first.c_str());
      if (k > 0 && k < dset->series_count) {
        err = dataset_replace_series_data(dset, k, made[i].second.data(), 0, dset->obs_count - 1,
                                          nullptr);
      } else {
        err = dataset_add_named_series(dset, made[i].first.c_str(), made[i].second.data());
      }
    }
    if (!err && fname != nullptr) {
      g_strlcpy(fname, path_in(dir.get(), name, "out").c_str(), 512);
    }
  }
  // Reached after failed runs too. The paths put in fname remain good because output and error
  // files are not removed.
  remove_scratch(dir.get(), name, false);
  return err;
}

// Runs a spec that is already on disk, for instance one made through spec_only. Unlike
// tx_run_series it reads no tables into a dataset and leaves the files in place. fname needs room
// for 512 bytes and names the output file, or after a failure the error file if there is one.
int exec_tx_script(char *fname, const char *spec_path) {
  if (fname != nullptr) {
    *fname = '\0';
  }
  if (spec_path == nullptr || !g_str_has_suffix(spec_path, ".spc")) {
    vemzo_errmsg_set("X-13ARIMA: a spec file's name ends in .spc");
    return E_INVARG;
  }
  GStr dir(g_path_get_dirname(spec_path));
  GStr base(g_path_get_basename(spec_path));
  // The suffix test above guarantees at least four characters, so this cut stays inside the
  // string: "x.spc" becomes "x".
  base.get()[strlen(base.get()) - 4] = '\0';
  int err = tx_run_program(dir.get(), base.get());
  std::string target = path_in(dir.get(), base.get(), err ? "err" : "out");
  if ((!err || g_file_test(target.c_str(), G_FILE_TEST_IS_REGULAR)) && fname != nullptr) {
    g_strlcpy(fname, target.c_str(), 512);
  }
  return err;
}

// The function is stored as an untyped pointer, so whoever looks it up must cast it back to
// exactly this signature; changing the parameters means changing those callers too.
int vemzo_seasonal_register_plugins(void) {
  return vemzo_register_plugin_function("exec_tx_script",
                                        reinterpret_cast<void *>(&exec_tx_script));
}
