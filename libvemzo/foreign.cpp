// GNU R on the program's behalf: start-up file with the data, batch runs.
#include "vemzo/foreign.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>

#include "vemzo/calendar.h"
#include "vemzo/corepaths.h"
#include "vemzo/csvfile.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"

#include "libvemzo/foreign_internal.h"

namespace {

// Copies the path into a std::string and frees the C buffer, so callers have nothing to release.
std::string dot_file(const char *name) {
  char *p = vemzo_make_dotpath(name);
  std::string s = p;
  g_free(p);
  return s;
}

// Asked twice for each transfer: r_send_data uses it to decide whether the CSV has a label column,
// data_lines to decide how R reads the file. Both must get the same answer, or R would take labels
// for data or the first series for row names. Option F forces the data-frame form.
bool sends_ts_object(const Dataset *dset, OptionFlags opt) {
  return !(opt & vemzo_opt('F')) && dset->structure == DS_TIME_SERIES &&
         (dset->frequency == 1 || dset->frequency == 4 || dset->frequency == 12);
}

// The R lines that load the data written to csvname.
std::string data_lines(const Dataset *dset, OptionFlags opt, const std::string &csvname) {
  using vforeign::r_string;
  std::string s;
  if (sends_ts_object(dset, opt)) {
    char lbl[OBSLEN] = "";
    ntolabel(lbl, dset->sample_first, dset);
    // atoi stops at the colon. A label "1990:3" with frequency 4 gives year 1990 and sub 3, hence
    // start=c(1990, 3); a plain "1990" has no colon and gives sub 1.
    int year = atoi(lbl);
    const char *colon = strchr(lbl, ':');
    int sub = colon != nullptr ? atoi(colon + 1) : 1;
    s += "vemzodata <- read.csv(" + r_string(csvname) + ")\n";
    s += "vemzodata <- ts(vemzodata, start=c(" + std::to_string(year) + ", " + std::to_string(sub) +
         "), frequency=" + std::to_string(dset->frequency) + ")\n";
  } else {
    // row.names=1 uses up the label column, which is there because obs_column is 1 in this case.
    s += "vemzodata <- read.csv(" + r_string(csvname) + ", row.names=1)\n";
  }
  s += "attach(vemzodata)\n";
  return s;
}

// The text of the start-up file or batch script; 0 or an error.
int r_script_text(const char *buf, const Dataset *dset, OptionFlags opt, std::string *out) {
  // The order matters: the helper definitions, then the data, then the caller's lines, which may
  // use both. The result is stored only on success, so an error leaves *out as it was.
  std::string s = "# written by vemzo\n" + vforeign::r_prelude();
  if (opt & vemzo_opt('D')) {
    int err = vforeign::r_send_data(dot_file("Rdata.csv"), nullptr, dset, opt, &s);
    if (err) {
      return err;
    }
  }
  if (buf != nullptr && *buf != '\0') {
    s += buf;
    if (s.back() != '\n') {
      s += '\n';
    }
  }
  *out = s;
  return 0;
}

int write_text(const std::string &path, const std::string &text) {
  return vemzo_write_file_atomic(path.c_str(), text.data(), text.size(), nullptr);
}

} // namespace

// Backslashes and double quotes get a backslash in front and other characters pass unchanged:
// C:\data becomes "C:\\data" in the R source.
std::string vforeign::r_string(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

std::string vforeign::r_prelude(void) {
  return "vemzo.dotdir <- " + r_string(vemzo_dotdir()) +
         "\n"
         "vemzo.export <- function(M, fname) {\n"
         "  M <- as.matrix(M)\n"
         "  if (!grepl(\"\\\\.mat$\", fname)) fname <- paste0(fname, \".mat\")\n"
         "  path <- file.path(vemzo.dotdir, basename(fname))\n"
         "  old <- Sys.umask(\"077\")\n"
         "  con <- file(path, \"w\")\n"
         "  Sys.umask(old)\n"
         "  Sys.chmod(path, \"600\")\n"
         "  on.exit(close(con))\n"
         "  cat(nrow(M), \"\\t\", ncol(M), \"\\n\", sep = \"\", file = con)\n"
         "  if (length(M) > 0) {\n"
         "    x <- matrix(sprintf(\"%.17g\", as.numeric(M)), nrow(M))\n"
         "    write.table(x, con, sep = \"\\t\", quote = FALSE, row.names = FALSE, "
         "col.names = FALSE)\n"
         "  }\n"
         "  invisible(NULL)\n"
         "}\n";
}

int vforeign::r_send_data(const std::string &path, const int *list, const Dataset *dset,
                          OptionFlags opt, std::string *text) {
  // A count of 1 is already too few. Nothing has been written at this point, and *text grows only
  // after the CSV has been written.
  if (dset == nullptr || dset->series_count <= 1 || dset->obs_count <= 0) {
    vemzo_errmsg_set("There are no data to send to R");
    return E_NODATA;
  }
  CsvWriteSettings cs;
  csv_write_settings_default(&cs);
  cs.delimiter = ',';
  cs.decpoint = '.';
  cs.na_string = "NA";
  // Seventeen significant digits are enough for a double to be read back unchanged.
  cs.digits = 17;
  cs.obs_column = sends_ts_object(dset, opt) ? 0 : 1;
  int err = write_csv_file(path.c_str(), list, dset, &cs);
  if (!err) {
    *text += data_lines(dset, opt, path);
  }
  return err;
}

const char *vemzo_R_profile_path(void) {
  // Built on the first call and kept, so the returned pointer stays valid between calls and must
  // not be freed by the caller.
  static std::string p = dot_file("vemzo.Rprofile");
  return p.c_str();
}

// With option D the data file is written while the text is being built, before the start-up file
// that reads it. If that fails, the start-up file is not touched.
int write_vemzo_R_files(const char *buf, const Dataset *dset, OptionFlags opt) {
  std::string text;
  int err = r_script_text(buf, dset, opt, &text);
  if (!err) {
    err = write_text(vemzo_R_profile_path(), text);
  }
  return err;
}

// The names must match those used by the writing functions here. Results of g_remove are ignored,
// so a file that was never written does no harm.
void delete_vemzo_R_files(void) {
  for (const char *name : {"vemzo.Rprofile", "Rdata.csv", "Rsrc.R"}) {
    std::string p = dot_file(name);
    g_remove(p.c_str());
  }
}

// Prefers the Rscript beside the configured R program, so that both come from one installation:
// /opt/R/bin/R leads to /opt/R/bin/Rscript. Otherwise PATH is searched. The caller frees the
// result, which is NULL if neither is found.
char *vemzo_rscript_path(void) {
  const char *rbin = vemzo_rbin_path();
  if (rbin != nullptr && *rbin != '\0') {
    char *dir = g_path_get_dirname(rbin);
    char *cand = g_build_filename(dir, "Rscript", nullptr);
    g_free(dir);
    if (g_file_test(cand, G_FILE_TEST_IS_EXECUTABLE)) {
      return cand;
    }
    g_free(cand);
  }
  return g_find_program_in_path("Rscript");
}

int execute_R_buffer(const char *buf, const Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  char *rscript = vemzo_rscript_path();
  if (rscript == nullptr) {
    vemzo_errmsg_set("Rscript: program missing (install R or set its path)");
    return E_NOPROG;
  }
  std::string text;
  int err = r_script_text(buf, dset, opt, &text);
  std::string src = dot_file("Rsrc.R");
  if (!err) {
    err = write_text(src, text);
  }
  if (err) {
    g_free(rscript);
    return err;
  }

  // --vanilla makes R skip profile files and saved workspaces, which is why the script carries the
  // helper definitions itself. The array only borrows its strings, so rscript must not be freed
  // until the spawn has returned.
  const char *argv[] = {rscript, "--vanilla", src.c_str(), nullptr};
  char *out = nullptr, *errtxt = nullptr;
  int status = 0;
  GError *gerr = nullptr;
  // R runs in the working folder, where the user's files are; a folder not
  // made yet leaves it in ours.
  const char *wd = vemzo_workdir();
  if (!g_file_test(wd, G_FILE_TEST_IS_DIR)) {
    wd = nullptr;
  }
  gboolean ran = g_spawn_sync(wd, const_cast<char **>(argv), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL,
                              nullptr, nullptr, &out, &errtxt, &status, &gerr);
  g_free(rscript);
  if (!ran) {
    vemzo_errmsg_sprintf("Couldn't start R: %s", gerr != nullptr ? gerr->message : "");
    g_clear_error(&gerr);
    return E_EXTERNAL;
  }
  // Printed before the exit status is looked at, so that R's own messages are seen when the run
  // fails.
  if (prn != nullptr) {
    if (out != nullptr && *out != '\0') {
      pputs(prn, out);
    }
    if (errtxt != nullptr && *errtxt != '\0') {
      pputs(prn, errtxt);
    }
  }
  g_free(out);
  g_free(errtxt);
  // False for a non-zero exit as well as for an end by signal.
  if (!g_spawn_check_wait_status(status, nullptr)) {
    vemzo_errmsg_set("R reported an error");
    return E_EXTERNAL;
  }
  return 0;
}
