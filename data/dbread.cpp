// Database series retrieval and import: the selected rows of a database window are read
// onto one time axis in a temporary dataset, then shown, plotted or brought into the
// dataset in use. An import is planned first (questions asked, "open" and "data" lines
// made) and then run through the command layer, which logs each line.
#include "data/dbread.h"
#include "data/dbwin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <glib/gstdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <vemzo/calendar.h>
#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/dbread.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/exec.h>
#include <vemzo/numlocale.h>
#include <vemzo/paths.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/plot.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/dataattrs.h"
#include "commands/gui_plots.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "data/ssheet.h"
#include "dialogs/compactdlg.h"
#include "dialogs/transforms.h"
#include "dialogs/varinfo.h"
#include "windows/viewers.h"

namespace {

using WrapperPtr = DbWrapperPtr;
using vemzo::DatasetPtr;

// A list row's frequency letter as pd and the undated flag.
int pd_of_letter(char c, int *undated) {
  *undated = 0;
  // 'U' and an unlisted letter such as 'A' both come out as 1, so the undated flag is what tells
  // an undated series from an annual one. The caller must compare both values.
  switch (c) {
  case 'B':
    return 5;
  case 'D':
    return 7;
  case 'M':
    return 12;
  case 'Q':
    return 4;
  case 'S':
    return 6;
  case 'W':
    return 52;
  case 'U':
    *undated = 1;
    return 1;
  default:
    return 1;
  }
}

// A label written with slashes (2001/03/15) in the dashed form the calendar reads,
// century kept; other labels unchanged.
void fix_slash_label(char *obs) {
  // The first slash must stand at position 4, after a four-digit year; a label such as 03/15/2001
  // stays as it is. One character replaces one character, so the label keeps its length in its
  // fixed buffer.
  const char *slash = strchr(obs, '/');
  if (slash != nullptr && slash - obs == 4) {
    for (char *p = obs; *p != '\0'; p++) {
      if (*p == '/') {
        *p = '-';
      }
    }
  }
}

// Tests the frequency alone. An undated index can carry one of these numbers too, so joins_by_date
// adds its own conditions on the dataset.
bool is_dated_daily_pd(int pd) {
  return pd == 5 || pd == 6 || pd == 7;
}

// Observations from the label a to the label b at frequency pd (b not before a); -1 when
// a label cannot be read.
long obs_distance(int pd, int undated, const char *a, const char *b) {
  // Needs the colon form, so labels must have been through colonize_obs. At pd 4, from 1990:3 to
  // 1992:1 gives 4 * 2 + (1 - 3) = 6.
  if (pd == 4 || pd == 12) {
    int ya = 0, pa = 0, yb = 0, pb = 0;
    if (sscanf(a, "%d:%d", &ya, &pa) != 2 || sscanf(b, "%d:%d", &yb, &pb) != 2) {
      return -1;
    }
    return static_cast<long>(pd) * (yb - ya) + (pb - pa);
  }
  // Daily and weekly labels are real dates and are measured in epoch days; a day number of 0 or
  // less counts as unreadable. Weeks are cut to whole numbers, so dates 10 days apart are 1
  // observation apart.
  if (is_dated_daily_pd(pd) || pd == 52) {
    long ea = epoch_day_from_string(a);
    long eb = epoch_day_from_string(b);
    if (ea <= 0 || eb <= 0) {
      return -1;
    }
    return pd == 52 ? (eb - ea) / 7 : daily_epoch_day_to_obs(ea, pd, eb);
  }
  // Other frequencies subtract the numeric values of the two labels and cut the result to a whole
  // number. Undated series are read at frequency 1 whatever pd says.
  double xa = get_date_x(undated ? 1 : pd, a);
  double xb = get_date_x(undated ? 1 : pd, b);
  if (xa < 0 || xb < 0) {
    return -1;
  }
  return static_cast<long>(xb - xa);
}

} // namespace

// Works in two passes: the first parses each row into a series record, the second places the
// records on a common axis, which needs the earliest start of them all. On success the caller owns
// the wrapper, and *nobs and *start are set; on failure the result is null, only *msg is set and
// the wrapper is freed.
DbWrapper *db_rows_to_wrapper(const std::vector<DbSelRow> &rows, const char *fname, int kind,
                              int *nobs, std::string *start, std::string *msg) {
  WrapperPtr dw(dbwrapper_new(static_cast<int>(rows.size()), fname, kind));
  if (!dw || rows.empty()) {
    *msg = _("Out of memory!");
    return nullptr;
  }
  for (size_t i = 0; i < rows.size(); i++) {
    DbSeriesInfo *s = &dw->sinfo[i];
    char pdc = 0;
    char st[11] = {0};
    char en[11] = {0};
    int n = 0;
    // Skipped words (%*s) do not count as conversions, so a good row yields 4. "Q 1990:1 - 1999:4
    // n = 40" gives 'Q', 1990:1, 1999:4 and 40. The width of 10 leaves room for the terminating
    // null in the 11-byte buffers.
    if (sscanf(rows[i].info.c_str(), "%c %10s %*s %10s %*s %*s %d", &pdc, st, en, &n) != 4 ||
        n < 1) {
      *msg = _("Failed to parse series information");
      return nullptr;
    }
    s->pd = pd_of_letter(pdc, &s->undated);
    // Both values are compared because annual and undated series share pd 1. One frequency per
    // wrapper is a rule later code leans on: db_temp_dataset and plan_db_import look at the first
    // record for the calendar and the conversion check.
    if (i > 0 && (s->pd != dw->sinfo[0].pd || s->undated != dw->sinfo[0].undated)) {
      *msg = _("Can't operate on series with different frequencies");
      return nullptr;
    }
    g_strlcpy(s->varname, rows[i].name.c_str(), sizeof s->varname);
    series_info_set_description(s, rows[i].descrip.c_str());
    g_strlcpy(s->stobs, st, sizeof s->stobs);
    g_strlcpy(s->endobs, en, sizeof s->endobs);
    // the calendar's own forms: 2001-03-15 for 2001/03/15, 1990:1 for 1990.1
    fix_slash_label(s->stobs);
    fix_slash_label(s->endobs);
    // Must follow the slash step and come before the distances are taken, since obs_distance reads
    // quarterly and monthly labels with a colon.
    colonize_obs(s->stobs);
    colonize_obs(s->endobs);
    s->nobs = n;
    s->offset = rows[i].offset;
    // Column numbers start at 1 because column 0 of a dataset is the constant; db_temp_dataset
    // makes nv + 1 columns to match.
    s->v = static_cast<int>(i) + 1;
    dw->nv = static_cast<int>(i) + 1;
  }
  // the earliest start opens the axis; later starts are shifted by their distance from it
  int first = 0;
  // The comparison is strict, so among equal starts the first row wins. Finding the minimum first
  // keeps the distances below from being negative for readable labels.
  for (int i = 1; i < dw->nv; i++) {
    const DbSeriesInfo &s = dw->sinfo[i];
    if (get_date_x(s.undated ? 1 : s.pd, s.stobs) <
        get_date_x(s.undated ? 1 : s.pd, dw->sinfo[first].stobs)) {
      first = i;
    }
  }
  const DbSeriesInfo &s0 = dw->sinfo[first];
  long len = 0;
  for (int i = 0; i < dw->nv; i++) {
    DbSeriesInfo *s = &dw->sinfo[i];
    // A negative distance here means a label that could not be read, and the whole selection is
    // refused rather than one series being misplaced.
    long shift = obs_distance(s->pd, s->undated, s0.stobs, s->stobs);
    if (shift < 0) {
      *msg = _("Failed to parse series information");
      return nullptr;
    }
    // t1 and t2 are the first and last rows of the series on the common axis. With quarterly
    // series of 40 observations from 1990:1 and 44 from 1992:1, the second has shift 8, t1 = 8 and
    // t2 = 8 + 44 - 1 = 51, and the axis is 52 long.
    s->t1 = static_cast<int>(shift);
    s->t2 = static_cast<int>(shift + s->nobs - 1);
    len = std::max(len, shift + s->nobs);
    fprintf(stderr, "var %d: nobs=%d, pd=%d, stobs='%s', sd0=%g\n", s->v, s->nobs, s->pd, s->stobs,
            get_date_x(s->undated ? 1 : s->pd, s->stobs));
  }
  *nobs = static_cast<int>(len);
  *start = s0.stobs;
  fprintf(stderr, "min(sd0) = %g, stobs='%s', n = %d\n", get_date_x(s0.pd, s0.stobs),
          start->c_str(), *nobs);
  // Ownership leaves the smart pointer here; the caller must free the wrapper.
  return dw.release();
}

// Makes the frame for the values but reads none: the columns are named and labelled here and
// filled later by fetch_series. The dataset returned belongs to the caller; null means it could
// not be made or its calendar could not be set.
Dataset *db_temp_dataset(const DbWrapper *dw, int nobs, const std::string &start) {
  DatasetPtr d(create_new_dataset(dw->nv + 1, nobs, 0));
  if (!d) {
    return nullptr;
  }
  const DbSeriesInfo &s0 = dw->sinfo[0];
  // A frequency of 1 starting at "1" is a plain index and keeps the calendar a new dataset comes
  // with. Any other start, such as 1990:1 at frequency 4, has to be set explicitly.
  if (!(s0.pd == 1 && start == "1")) {
    char obs[OBSLEN];
    g_strlcpy(obs, start.c_str(), sizeof obs);
    colonize_obs(obs);
    if (simple_set_obs(d.get(), s0.pd, obs, vemzo_opt('T')) != 0) {
      return nullptr;
    }
  }
  for (int i = 0; i < dw->nv; i++) {
    const DbSeriesInfo &s = dw->sinfo[i];
    if (dataset_rename_series(d.get(), s.v, s.varname) != 0) {
      // two series of one name (a foreign file may hold them): the later keeps a number
      vemzo_error_clear();
    }
    series_set_label(d.get(), s.v, s.descrip != nullptr ? s.descrip : "");
  }
  return d.release();
}

// ---- Plans ------------------------------------------------------------------------------

namespace {

// text as one word of a command line: quoted when it holds anything but plain characters.
std::string command_word(const char *text) {
  // Empty text is not plain, so it goes to the quoting step instead of vanishing from the command
  // line.
  bool plain = *text != '\0';
  for (const char *p = text; *p != '\0'; p++) {
    if (g_ascii_isspace(*p) || *p == '"' || *p == '\\' || *p == ';' || *p == '#') {
      plain = false;
    }
  }
  if (plain) {
    return text;
  }
  std::string q;
  // An empty result tells the caller that the text could not be quoted.
  return quote_command_text(text, &q) ? q : std::string();
}

// The numbers are the compaction methods that plan_db_import passes around and that go into a
// step: 2, averaging, is its starting preset, and 6, spread, takes a branch of its own there.
const char *method_word(int method) {
  switch (method) {
  case 1:
    return "sum";
  case 2:
    return "average";
  case 3:
    return "first";
  case 4:
    return "last";
  case 6:
    return "spread";
  default:
    return nullptr;
  }
}

} // namespace

namespace {

// Device and inode are compared rather than text, so two spellings of a path or a symbolic link
// still match. A path that cannot be examined matches nothing, not even itself.
bool same_file(const std::string &a, const std::string &b) {
  GStatBuf sa;
  GStatBuf sb;
  return g_stat(a.c_str(), &sa) == 0 && g_stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A database of the database folders is named by its file name alone, as "open" finds it
// (the working folder first, then the database folders in order), when that search leads
// to this very file; any other path stays whole.
std::string short_db_name(const std::string &path) {
  char *base = g_path_get_basename(path.c_str());
  std::string name = base;
  g_free(base);
  // The order matters: it has to be the order in which "open" searches, or the bare name could
  // lead to a different file on replay. The strings are copied, so the folder array can be freed
  // before the second loop.
  std::vector<std::string> places = {vemzo_workdir()};
  int n = 0;
  char **dirs = get_plausible_search_dirs(DB_SEARCH, &n);
  bool in_db_folder = false;
  char *folder = g_path_get_dirname(path.c_str());
  for (int i = 0; i < n; i++) {
    places.push_back(dirs[i]);
    in_db_folder = in_db_folder || same_file(folder, dirs[i]);
  }
  g_free(folder);
  if (dirs != nullptr) {
    strings_array_free(dirs, n);
  }
  if (!in_db_folder) {
    return path;
  }
  // The first place that holds a regular file of this name settles it. If the database is in a
  // database folder but the working folder has another file of the same name, that one would be
  // opened first, so the whole path is kept.
  for (const std::string &dir : places) {
    char *cand = g_build_filename(dir.c_str(), name.c_str(), nullptr);
    bool here = g_file_test(cand, G_FILE_TEST_IS_REGULAR);
    bool ours = here && same_file(cand, path);
    g_free(cand);
    if (here) {
      return ours ? name : path;
    }
  }
  return path;
}

} // namespace

// An empty result means that no "open" line is needed or none could be written; callers then leave
// the line out. For DB.NOMICS the name is fixed, so fname may be null.
std::string db_open_line(const char *fname, int kind, const char *curdb) {
  std::string path = fname != nullptr ? fname : "";
  if (kind == DB_NATIVE && !g_str_has_suffix(path.c_str(), ".bin")) {
    path += ".bin";
  } else if (kind == DB_PCGIVE && !g_str_has_suffix(path.c_str(), ".bn7")) {
    path += ".bn7";
  } else if (kind == DB_DBNOMICS) {
    path = "dbnomics";
  }
  // Compared after the suffix is added and before the name is shortened: "macro" becomes
  // "macro.bin" first, and curdb has to be in that same whole form to match.
  if (curdb != nullptr && path == curdb) {
    return "";
  }
  // A server database is not a file on this machine, so its name skips the folder search and the
  // option marks it instead.
  if (kind == DB_REMOTE) {
    return "open " + command_word(path.c_str()) + " --www";
  }
  if (kind == DB_NATIVE) {
    path = short_db_name(path);
  }
  std::string w = command_word(path.c_str());
  return w.empty() ? std::string() : "open " + w;
}

// Changes no data: it asks its questions through the callbacks and returns the import in two
// forms, lines for the command layer and steps for run_plan_in_memory, which must describe the
// same work. A missing callback counts as a refusal. When cancelled is set, the lines and steps
// planned before that point are still in the plan.
DbImportPlan plan_db_import(const DbWrapper *dw, const Dataset *dset, const std::string &open,
                            const char *dbn_code, const DbPlanAsk &ask) {
  DbImportPlan plan;
  auto data_line = [&](const DbSeriesInfo &s) {
    std::string line = "data ";
    // The code goes into the line unquoted, so it must have passed dbnomics_text_ok, as the codes
    // in add_dbnomics_data do. The result looks like "data prov/set/code --name=x".
    if (dbn_code != nullptr && *dbn_code != '\0') {
      line += std::string(dbn_code) + " --name=" + s.varname;
    } else {
      line += s.varname;
    }
    return line;
  };
  // With no data there is nothing to convert, overwrite or compare ranges with, so this branch
  // asks no question. Several series share one line, such as "data gdp cpi", because separate
  // lines would let the first series alone fix the calendar.
  if (dset == nullptr || !dataset_has_data(dset)) {
    // an empty workspace takes the series' own calendar, made for all of them at once
    if (!open.empty()) {
      plan.lines.push_back(open);
    }
    std::string line = "data";
    for (int i = 0; i < dw->nv; i++) {
      line += " " + std::string(dw->sinfo[i].varname);
    }
    plan.lines.push_back(dbn_code != nullptr && *dbn_code != '\0' ? data_line(dw->sinfo[0]) : line);
    for (int i = 0; i < dw->nv; i++) {
      plan.steps.push_back({i, 0, false});
    }
    plan.empty_workspace = true;
    return plan;
  }
  const int dpd = dset->frequency;
  // Checking the first record is enough because db_rows_to_wrapper refuses mixed frequencies. The
  // library's pending message is cleared since plan.error takes its place.
  if (check_db_import_conversion(dw->sinfo[0].pd, dset) != 0) {
    vemzo_error_clear();
    plan.error = _("Sorry, can't handle this frequency conversion");
    return plan;
  }
  if (!open.empty()) {
    plan.lines.push_back(open);
  }
  // Counts the series of lower frequency than the workspace. The count picks the wording of the
  // question and later decides whether disaggregation may be offered.
  int nlower = 0;
  for (int i = 0; i < dw->nv; i++) {
    nlower += dw->sinfo[i].pd < dpd;
  }
  // A refusal here leaves the plan without steps, which add_dbdata and add_dbnomics_series take as
  // nothing to run, although an "open" line may already be in it.
  if (nlower > 0 && (ask.lower_freq == nullptr || !ask.lower_freq(ask.data, nlower == dw->nv))) {
    plan.cancelled = true;
    return plan;
  }
  int method = 2;
  bool chosen = false;
  for (int i = 0; i < dw->nv; i++) {
    const DbSeriesInfo &s = dw->sinfo[i];
    // A series out of range does not stop the others. Its message is saved before the pending
    // error is cleared, and the caller shows it.
    if (db_range_check(s.pd, s.stobs, s.endobs, s.varname, dset) != 0) {
      plan.skipped.push_back(vemzo_errmsg_get());
      vemzo_error_clear();
      continue;
    }
    // A name already in the dataset may have a compaction method of its own, which then serves as
    // the preset for the question below. Index 0 is the constant and does not count as a match.
    int v = current_series_index(dset, s.varname);
    int own = v > 0 ? series_get_compact_method(dset, v) : 0;
    if (own > 0) {
      method = own;
    }
    bool compacted = false;
    if (s.pd > dpd) {
      // The question is put once, at the first series that needs compacting. An answer of 0 stands
      // for cancel and ends the planning.
      if (!chosen) {
        plan.compact_questions++;
        method =
            ask.compact_method != nullptr ? ask.compact_method(ask.data, s.pd, dpd, method) : 0;
        if (method == 0) {
          plan.cancelled = true;
          return plan;
        }
        chosen = true;
      }
      // Spreading leaves here early: it passes by the overwrite question and the disaggregation
      // offer, and its step carries the spread flag so that run_plan_in_memory calls a different
      // routine.
      if (method == 6) {
        plan.lines.push_back(data_line(s) + " --compact=spread");
        plan.steps.push_back({i, 6, true});
        continue;
      }
      compacted = true;
    }
    // Asked only when a single series is imported, so a selection of several rows brings no such
    // question.
    if (v > 0 && dw->nv == 1 && (ask.overwrite == nullptr || !ask.overwrite(ask.data, s.varname))) {
      plan.cancelled = true;
      return plan;
    }
    std::string line = data_line(s);
    // averaging needs its word only where the replay would take the series' own method
    if (compacted && (method != 2 || (own > 0 && own != 2))) {
      // For monthly data into a quarterly dataset, sum gives "data cpi --compact=sum", while
      // averaging with no method on record gives just "data cpi". If the existing series has
      // method 3 and the user picks averaging, "--compact=average" is written, or the replay would
      // use 3.
      line += std::string(" --compact=") + method_word(method);
    }
    plan.lines.push_back(line);
    // Method 0 records that no compaction takes place, as for equal or lower frequencies.
    plan.steps.push_back({i, compacted ? method : 0, false});
    // Disaggregation is offered for one series at most, so the name is kept only when exactly one
    // is of lower frequency. A skipped series never gets this far.
    if (s.pd < dpd && nlower == 1) {
      plan.disagg = s.varname;
    }
  }
  return plan;
}

// Each line is run and recorded in turn, and the first failure is shown and ends the run. Lines
// before it keep their effect.
int run_db_import_lines(const DbImportPlan &plan) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return E_ALLOC;
  }
  int err = 0;
  for (const std::string &line : plan.lines) {
    // Clears what an earlier line left, so that a message shown on failure belongs to this line.
    vemzo_error_clear();
    err = run_and_record_line(line, prn);
    if (err) {
      gui_errmsg(err);
      break;
    }
  }
  // the "data" command notes series with gaps; the user hears of them once
  const char *said = vemzo_print_get_buffer(prn);
  // The notice is recognised by its wording in the printed output, so this text must stay the same
  // as the one the command prints. Testing the whole buffer after the loop gives one warning
  // however many series have gaps.
  if (said != nullptr && strstr(said, "has missing observations") != nullptr) {
    warnbox(_("Warning: series has missing observations"));
  }
  vemzo_print_destroy(prn);
  return err;
}

// ---- Running a plan ---------------------------------------------------------------------

namespace {

// The data pointer of the question callbacks is the browser window; when it is null the dialog has
// no parent. Any answer but yes, including closing the dialog, counts as a refusal.
bool ask_lower(void *data, bool all) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  const char *msg =
      all ? _("The data to be imported are of a lower frequency\nthan the current dataset. OK "
              "to proceed?")
          : _("Some of the data to be imported are of a lower frequency\nthan the current "
              "dataset. OK to proceed?");
  return yes_no_help_dialog(msg, CMD_EXPAND, vwin != nullptr ? vwin->window : nullptr) ==
         ANSWER_YES;
}

// The dialog gets a local copy of the target frequency, so a change to it goes no further. The
// method is passed in as the preset and comes back as the answer.
int ask_compact(void *data, int pd, int dpd, int preset) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  int target = dpd;
  int method = preset;
  data_compact_dialog(pd, &target, nullptr, &method, nullptr,
                      vwin != nullptr ? vwin->window : nullptr);
  return method;
}

bool ask_overwrite(void *data, const char *) {
  auto *vwin = static_cast<ViewerWindow *>(data);
  return yes_no_dialog("vemzo",
                       _("There is already a variable of this name\nin the dataset.  OK to "
                         "overwrite it?"),
                       vwin != nullptr ? vwin->window : nullptr) == ANSWER_YES;
}

// The values of series s in the temporary dataset (its own column, from its place).
const double *values_of(const Dataset *dbset, const DbSeriesInfo &s) {
  // Skips the rows before the series begins: with t1 = 8 the pointer is at row 8, the observation
  // labelled stobs, so it pairs with s.nobs and s.stobs in the calls below. It points into dbset
  // and lasts no longer than that.
  return dbset->values[s.v] + s.t1;
}

// Series already in memory (a server database, a DB.NOMICS series): placed here as the
// lines say, the lines logged as they stand.
int run_plan_in_memory(const DbImportPlan &plan, const DbWrapper *dw, Dataset *dbset) {
  int err = 0;
  // An empty workspace takes the series in a single call, because its calendar has to be settled
  // from the whole set at once.
  if (plan.empty_workspace) {
    std::vector<const double *> vals;
    for (int i = 0; i < dw->nv; i++) {
      vals.push_back(values_of(dbset, dw->sinfo[i]));
    }
    err = db_import_series_values(dataset, dw->sinfo, vals.data(), dw->nv, nullptr);
  } else {
    for (const DbImportStep &st : plan.steps) {
      const DbSeriesInfo &s = dw->sinfo[st.idx];
      if (st.spread) {
        // The wrapper is read-only here while the spreading routine takes a writable record, so it
        // works on a copy.
        DbSeriesInfo copy = s;
        err = lib_spread_db_data(dbset->values, &copy, dataset, nullptr);
      } else {
        // A negative index means the name is new. The series is then appended, which makes its
        // index the last one, series_count - 1.
        int v = current_series_index(dataset, s.varname);
        bool added = v < 0;
        if (added && (err = dataset_add_named_series(dataset, s.varname, nullptr)) == 0) {
          v = dataset->series_count - 1;
        }
        if (!err) {
          err =
              transcribe_db_data(dataset, v, values_of(dbset, s), s.pd, s.nobs, s.stobs, st.method);
          // A series added for this step is removed again on failure, so no empty column stays
          // behind. One that existed before is not dropped.
          if (err && added) {
            dataset_drop_last_variables(dataset, 1);
          }
        }
        if (!err) {
          series_set_label(dataset, v, s.descrip != nullptr ? s.descrip : "");
          // The original frequency is recorded for series of lower frequency than the dataset,
          // whose values had to be expanded.
          if (s.pd < dataset->frequency) {
            series_set_orig_pd(dataset, v, s.pd);
          }
        }
      }
      if (err) {
        break;
      }
    }
  }
  if (err) {
    gui_errmsg(err);
    return err;
  }
  // Logged only once the steps have worked, so that the log does not show an import that failed.
  for (const std::string &line : plan.lines) {
    add_command_to_stack(line.c_str(), 0);
  }
  return 0;
}

} // namespace

namespace {

// The one lower-frequency series of a finished import may be disaggregated at once.
void give_tdisagg_option(ViewerWindow *vwin, const DbImportPlan &plan) {
  if (plan.cancelled || plan.disagg.empty()) {
    return;
  }
  // The plan knows the series by name alone, so its index is looked up now that the import is
  // done.
  int v = current_series_index(dataset, plan.disagg.c_str());
  if (v > 0) {
    char *msg = g_strdup_printf(_("Disaggregate %s now?"), plan.disagg.c_str());
    int resp = yes_no_dialog(_("database import"), msg, vwin != nullptr ? vwin->window : nullptr);
    g_free(msg);
    if (resp == ANSWER_YES) {
      tdisagg_dialog(v);
    }
  }
}

} // namespace

void add_dbdata(ViewerWindow *vwin, Dataset *dbset, DbWrapper *dbw, int *freeit) {
  *freeit = 1;
  if (dbw == nullptr || dataset_locked()) {
    return;
  }
  DbPlanAsk ask{ask_lower, ask_compact, ask_overwrite, vwin};
  // These kinds are imported by the command layer, which reads the file itself. The list must stay
  // the same as the one in gui_get_db_series, which skips the fetch for them: a kind missing here
  // but listed there would be imported from an unfilled dataset.
  const bool by_command = dbw->kind == DB_NATIVE || dbw->kind == DB_RATS || dbw->kind == DB_PCGIVE;
  std::string open = db_open_line(dbw->fname, dbw->kind, get_db_name());
  DbImportPlan plan = plan_db_import(dbw, dataset, open, nullptr, ask);
  if (!plan.error.empty()) {
    warnbox(plan.error.c_str());
    return;
  }
  for (const std::string &m : plan.skipped) {
    errbox(m.c_str());
  }
  int err = 0;
  // A plan cancelled before its first step runs nothing, so its "open" line is not carried out
  // alone.
  if (!plan.cancelled || !plan.steps.empty()) {
    err = by_command ? run_db_import_lines(plan) : run_plan_in_memory(plan, dbw, dbset);
  }
  if (dataset != nullptr && dataset_has_data(dataset)) {
    register_data(REG_MODIFIED);
  }
  if (!err) {
    give_tdisagg_option(vwin, plan);
  }
}

// ---- Display and graph ------------------------------------------------------------------

void display_dbdata(Dataset *dbset) {
  PrintBuffer *prn = nullptr;
  if (bufopen(&prn)) {
    return;
  }
  // series_count includes the constant in column 0, which is left out; the list is filled from
  // position 1.
  int n = dbset->series_count - 1;
  int *list = vemzo_list_new(n);
  for (int i = 1; i <= n; i++) {
    list[i] = i;
  }
  int err = printdata(list, nullptr, dbset, vemzo_opt('O'), prn);
  vemzo_list_free(list);
  // The print buffer is destroyed here only on failure. On success it is handed to the viewer and
  // must not be freed in this function.
  if (err) {
    vemzo_print_destroy(prn);
    gui_errmsg(err);
    return;
  }
  // A count below 3 is the constant plus one series, for which the narrow window is enough.
  view_buffer(prn, dbset->series_count < 3 ? 36 : 72, 350, _("vemzo: display database series"),
              ROLE_PRINT, nullptr);
}

void graph_dbdata(Dataset *dbset) {
  int n = dbset->series_count - 1;
  int *list = vemzo_list_new(n);
  if (list == nullptr) {
    nomem();
    return;
  }
  for (int i = 1; i <= n; i++) {
    list[i] = i;
  }
  // Without a time axis a line plot has nothing to run along, so other data are drawn as boxplots.
  int err = dataset_is_time_series(dbset)
                ? gnuplot(list, nullptr, dbset, vemzo_opt('O') | vemzo_opt('T'), "")
                : boxplots(list, nullptr, dbset, 0, "");
  vemzo_list_free(list);
  gui_graph_handler(err);
}

// ---- Window actions ---------------------------------------------------------------------

int *db_get_selection_list(ViewerWindow *vwin) {
  // Returns null when there is no list, no selected row or no memory, the last after a message.
  // Otherwise the caller frees the list, whose row numbers start at position 1.
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return nullptr;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
  GList *rows = gtk_tree_selection_get_selected_rows(sel, nullptr);
  int n = static_cast<int>(g_list_length(rows));
  int *list = n > 0 ? vemzo_list_new(n) : nullptr;
  if (n > 0 && list == nullptr) {
    nomem();
  }
  int i = 1;
  for (GList *l = rows; l != nullptr && list != nullptr; l = l->next) {
    list[i++] = tree_path_get_row_number(static_cast<GtkTreePath *>(l->data));
  }
  // The paths are freed even when no list was made, since the selection query hands their
  // ownership over.
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return list;
}

namespace {

// A role not named here counts as a native database.
int kind_of_role(int role) {
  return role == ROLE_PCGIVE_DB   ? DB_PCGIVE
         : role == ROLE_REMOTE_DB ? DB_REMOTE
         : role == ROLE_RATS_DB   ? DB_RATS
                                  : DB_NATIVE;
}

void set_status(ViewerWindow *vwin, const char *text) {
  if (vwin->status != nullptr) {
    gtk_label_set_text(GTK_LABEL(vwin->status), text);
    // Handles the waiting events so that the new text is drawn before the retrieval that follows
    // holds up the main loop.
    while (gtk_events_pending()) {
      gtk_main_iteration();
    }
  }
}

// Fetches every series of dw into dbset. false after a message that ends the action.
bool fetch_series(ViewerWindow *vwin, DbWrapper *dw, Dataset *dbset, int action) {
  const char *db = vwin_filename(vwin);
  for (int i = 0; i < dw->nv; i++) {
    DbSeriesInfo *s = &dw->sinfo[i];
    vemzo_error_clear();
    int err = 0;
    switch (dw->kind) {
    case DB_REMOTE:
      set_status(vwin, _("Retrieving data..."));
      err = get_remote_db_data(db, s, dbset->values);
      // E_MISSDATA means that the values arrived with gaps, so it does not count as a failed
      // retrieval.
      if (err && err != E_MISSDATA) {
        set_status(vwin, vemzo_errmsg_get());
        // This continues the loop over the series, not the switch, so the failed status text is
        // not overwritten by "OK" for this series.
        continue; // a failed series stays empty; the others are tried
      }
      set_status(vwin, _("OK"));
      break;
    case DB_RATS:
      err = get_rats_db_data(db, s, dbset->values);
      break;
    case DB_PCGIVE:
      err = get_pcgive_db_data(db, s, dbset->values);
      break;
    default:
      err = get_native_db_data(db, s, dbset->values);
      break;
    }
    // Gaps matter to an import, action 2, and are passed over in silence for display and graphs.
    if (err == E_MISSDATA) {
      if (action == 2) {
        warnbox(_("Warning: series has missing observations"));
      }
    } else if (err) {
      errbox(_("Couldn't access binary datafile"));
      return false;
    }
  }
  return true;
}

} // namespace

// The common path of the three actions: 0 displays, 1 graphs and 2 imports. The selected rows
// become a wrapper, the wrapper a temporary dataset, and the values are fetched into it before the
// action runs. Both objects are freed on return.
void gui_get_db_series(ViewerWindow *vwin, int action) {
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox));
  GtkTreeModel *model = nullptr;
  GList *paths = gtk_tree_selection_get_selected_rows(sel, &model);
  std::vector<DbSelRow> rows;
  for (GList *l = paths; l != nullptr; l = l->next) {
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data))) {
      continue;
    }
    char *name = nullptr;
    char *descrip = nullptr;
    char *info = nullptr;
    int offset = 0;
    // The model returns newly allocated strings, which are copied into the row and freed at once.
    // Columns 0 to 3 must stay in this order and type: name, description, info text, offset.
    gtk_tree_model_get(model, &iter, 0, &name, 1, &descrip, 2, &info, 3, &offset, -1);
    rows.push_back({name != nullptr ? name : "", descrip != nullptr ? descrip : "",
                    info != nullptr ? info : "", offset});
    g_free(name);
    g_free(descrip);
    g_free(info);
  }
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  if (rows.empty()) {
    return;
  }
  int nobs = 0;
  std::string start;
  std::string msg;
  WrapperPtr dw(
      db_rows_to_wrapper(rows, vwin_filename(vwin), kind_of_role(vwin->role), &nobs, &start, &msg));
  if (!dw) {
    errbox(msg.c_str());
    return;
  }
  DatasetPtr dbset(db_temp_dataset(dw.get(), nobs, start));
  if (!dbset) {
    nomem();
    return;
  }
  // an import by command line fetches the series itself; the others need the values here
  const bool by_command =
      action == 2 && (dw->kind == DB_NATIVE || dw->kind == DB_RATS || dw->kind == DB_PCGIVE);
  // For an import by command the temporary dataset stays unfilled on purpose; add_dbdata then uses
  // just the wrapper's records.
  if (!by_command && !fetch_series(vwin, dw.get(), dbset.get(), action)) {
    return;
  }
  if (action == 0) {
    display_dbdata(dbset.get());
  } else if (action == 1) {
    graph_dbdata(dbset.get());
  } else {
    int freeit = 1;
    add_dbdata(vwin, dbset.get(), dw.get(), &freeit);
    if (!freeit) {
      (void)dbset.release();
    }
  }
}

void db_display_series(GtkWidget *, ViewerWindow *vwin) {
  gui_get_db_series(vwin, 0);
}

void db_graph_series(GtkWidget *, ViewerWindow *vwin) {
  gui_get_db_series(vwin, 1);
}

void db_import_series(GtkWidget *, ViewerWindow *vwin) {
  gui_get_db_series(vwin, 2);
}

void display_db_series(ViewerWindow *vwin) {
  gui_get_db_series(vwin, 0);
}

void drag_import_db_series(void) {
  if (vwin_drag_src != nullptr) {
    ViewerWindow *src = vwin_drag_src;
    // Cleared before the import begins, so that a second drop arriving while its dialogs are open
    // finds no source.
    vwin_drag_src = nullptr;
    gui_get_db_series(src, 2);
  }
}

// ---- DB.NOMICS series bundles -----------------------------------------------------------

bool dbnomics_text_ok(const char *s) {
  // Accepted text is later written bare into a CSV field, a "data" line and a quoted argument, so
  // blanks, separators and quotes would break those forms. "2001-03" passes and "2001 Q1" does
  // not. Bytes of 0x80 and above get through the loop and are judged by the UTF-8 test at the end.
  if (s == nullptr || *s == '\0') {
    return false;
  }
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != '\0'; p++) {
    if (*p < 0x20 || *p == 0x7f || *p == ' ' || *p == '"' || *p == '\'' || *p == '\\' ||
        *p == ',' || *p == ';' || *p == '#' || *p == '`') {
      return false;
    }
  }
  return g_utf8_validate(s, -1, nullptr);
}

namespace {

// The observations of a series bundle; 0, or 2 with the message set.
int bundle_series(const Bundle *b, int *T, const VArray **period, const Matrix **value) {
  int err = 0;
  *T = vemzo_bundle_get_int(b, "T", &err);
  *period = vemzo_bundle_get_array(b, "period");
  *value = vemzo_bundle_get_matrix(b, "value");
  // The element count is tested as rows times columns, so a row or a column vector will do. Both
  // containers may be longer than T but not shorter, since later loops index them up to T - 1
  // unchecked.
  if (err || *T < 1 || *period == nullptr || *value == nullptr ||
      vemzo_array_n_elements(*period) < *T || (*value)->rows * (*value)->cols < *T) {
    vemzo_errmsg_set(_("dbnomics bundle is broken"));
    return E_DATA;
  }
  for (int t = 0; t < *T; t++) {
    if (!dbnomics_text_ok(vemzo_array_get_string(*period, t))) {
      vemzo_errmsg_sprintf(_("dbnomics bundle: period %d is not a plain date"), t + 1);
      return E_DATA;
    }
  }
  return 0;
}

// A private work file in the dot directory; its descriptor, or -1 (*path then empty).
int dot_temp_file(const char *stem, std::string *path) {
  char *tmpl = vemzo_make_dotpath(stem);
  // The call creates the file with access for its owner alone and writes the final name into the
  // template, so the path is known only afterwards. The caller has to close the descriptor and
  // remove the file.
  int fd = tmpl != nullptr ? g_mkstemp_full(tmpl, O_RDWR, 0600) : -1;
  *path = fd >= 0 ? tmpl : "";
  g_free(tmpl);
  return fd;
}

// The series name proposed for a DB.NOMICS code: letters, digits and '_' (others become
// '_'), starting with a letter, at most 31 characters.
std::string name_from_code(const char *code) {
  std::string n;
  // Works on bytes: "A.FR-1" gives "A_FR_1", and a letter of two UTF-8 bytes gives two
  // underscores.
  for (const char *p = code; *p != '\0' && n.size() < VNAMELEN - 1; p++) {
    n += g_ascii_isalnum(*p) ? *p : '_';
  }
  if (n.empty() || !g_ascii_isalpha(n[0])) {
    // A code such as "1abc" becomes "x1abc"; the cut afterwards keeps a full-length name within
    // the limit once the letter is added.
    n = ("x" + n).substr(0, VNAMELEN - 1);
  }
  return n;
}

} // namespace

// Turns the bundle into a one-series dataset by way of a small CSV file, so that the CSV importer
// works out the frequency and calendar from the period labels. The message is left for the caller
// to show.
int prep_dbnomics_series(Bundle *b, Dataset *dset) {
  int T = 0;
  const VArray *period = nullptr;
  const Matrix *value = nullptr;
  if (bundle_series(b, &T, &period, &value) != 0) {
    return E_DATA;
  }
  const char *code = vemzo_bundle_get_string(b, "series_code");
  if (!dbnomics_text_ok(code)) {
    vemzo_errmsg_set(_("dbnomics bundle: the series code is missing or not plain"));
    return E_DATA;
  }
  std::string path;
  int fd = dot_temp_file("dbnomics_XXXXXX.csv", &path);
  if (fd < 0) {
    vemzo_errmsg_set(_("Couldn't write a temporary file in the dot directory"));
    return E_FOPEN;
  }
  // On success the stream owns the descriptor and fclose closes it; it is closed by hand only when
  // no stream could be made.
  FILE *fp = fdopen(fd, "w");
  bool ok = fp != nullptr;
  if (ok) {
    // A locale with a decimal comma would split a number over two CSV fields, so numbers are
    // written with a point. The push must be paired with the pop after the loop, also when a write
    // fails.
    vemzo_push_c_numeric_locale();
    ok = fputs("obs,dbnomics_data\n", fp) >= 0;
    for (int t = 0; ok && t < T; t++) {
      double x = value->val[t];
      const char *obs = vemzo_array_get_string(period, t);
      ok =
          (std::isfinite(x) ? fprintf(fp, "%s,%.17g\n", obs, x) : fprintf(fp, "%s,NA\n", obs)) >= 0;
    }
    vemzo_pop_c_numeric_locale();
    // fclose stands first so that it runs even after a failed write. Its own result counts too,
    // because buffered text may reach the disk only at this point.
    ok = fclose(fp) == 0 && ok;
  } else {
    close(fd);
  }
  int err = ok ? import_csv(path.c_str(), dset, 0, nullptr) : E_FOPEN;
  // Removed whether or not the import worked.
  g_remove(path.c_str());
  if (!err) {
    series_set_display_name(dset, 1, code);
  }
  return err;
}

namespace {

const Bundle *series_bundle_of(ViewerWindow *vwin) {
  return vwin != nullptr && vwin->role == ROLE_DBN_SERIES_BUNDLE
             ? static_cast<const Bundle *>(vwin->data)
             : nullptr;
}

// A wrapper of kind DB.NOMICS for series 1 of the one-series dataset d.
DbWrapper *wrapper_for_series(const Dataset *d) {
  DbWrapper *dw = dbwrapper_new(1, "dbnomics", DB_DBNOMICS);
  if (dw == nullptr) {
    return nullptr;
  }
  DbSeriesInfo *s = &dw->sinfo[0];
  dw->nv = 1;
  s->v = 1;
  // The series fills the whole temporary dataset, so its shift is 0 and values_of gives the start
  // of the column.
  s->t1 = 0;
  s->t2 = d->obs_count - 1;
  s->nobs = d->obs_count;
  s->pd = d->frequency;
  s->undated = !dataset_is_time_series(d);
  g_strlcpy(s->varname, d->series_names[1], sizeof s->varname);
  g_strlcpy(s->stobs, d->start_label, sizeof s->stobs);
  g_strlcpy(s->endobs, d->end_label, sizeof s->endobs);
  series_info_set_description(s, series_get_label(d, 1));
  return dw;
}

// A daily series of another daily frequency put into the dated daily dataset at its dates.
// 0, or the error after its box.
int join_daily_by_date(const Bundle *b, const Dataset *dbset) {
  int T = 0;
  const VArray *period = nullptr;
  const Matrix *value = nullptr;
  if (bundle_series(b, &T, &period, &value) != 0) {
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  const char *prov = vemzo_bundle_get_string(b, "provider_code");
  const char *dset_code = vemzo_bundle_get_string(b, "dataset_code");
  const char *ser = vemzo_bundle_get_string(b, "series_code");
  const char *name = dbset->series_names[1];
  int v = current_series_index(dataset, name);
  bool added = v < 0;
  if (added) {
    if (int err = dataset_add_named_series(dataset, name, nullptr); err) {
      gui_errmsg(err);
      return err;
    }
    v = dataset->series_count - 1;
  }
  // Each value goes to the row its date has in the workspace. A date the dataset does not hold
  // gives a negative row and is dropped, and rows for which the series has no date are not
  // touched.
  for (int t = 0; t < T; t++) {
    int s = dateton(vemzo_array_get_string(period, t), dataset);
    if (s >= 0) {
      double x = value->val[t];
      dataset->values[v][s] = std::isfinite(x) ? x : NAN;
    }
  }
  // Drops any message left by dates that were not found, as these are no error here.
  vemzo_error_clear();
  const char *sname = vemzo_bundle_get_string(b, "series_name");
  if (sname != nullptr) {
    series_record_label(dataset, v, sname);
  }
  // The codes go into a quoted command argument, so they are logged only when plain; the values
  // are in the dataset either way.
  if (dbnomics_text_ok(prov) && dbnomics_text_ok(dset_code) && dbnomics_text_ok(ser)) {
    std::string open = db_open_line(nullptr, DB_DBNOMICS, get_db_name());
    if (!open.empty() && set_db_name("dbnomics", DB_DBNOMICS, nullptr) == 0) {
      add_command_to_stack(open.c_str(), 0);
    }
    char *line =
        g_strdup_printf("series %s = dbnomics_fetch(\"%s/%s/%s\")", name, prov, dset_code, ser);
    add_command_to_stack(line, 0);
    g_free(line);
  }
  return 0;
}

// True for a daily series and a dated daily workspace of different week lengths, such as 7 and 5.
// The normal plan would treat that pair as a frequency conversion, with a question about
// compaction; here the values can simply be matched by date.
bool joins_by_date(ViewerWindow *vwin, const Dataset *dbset) {
  return series_bundle_of(vwin) != nullptr && dataset != nullptr && dataset_has_data(dataset) &&
         dataset->frequency != dbset->frequency && dataset_is_time_series(dataset) &&
         is_dated_daily_pd(dataset->frequency) && dataset->start_number > 100000 &&
         is_dated_daily_pd(dbset->frequency);
}

// Imports the one DB.NOMICS series of dbset (its code is code) into the workspace.
void add_dbnomics_series(ViewerWindow *vwin, Dataset *dbset, const std::string &code) {
  if (joins_by_date(vwin, dbset)) {
    if (join_daily_by_date(series_bundle_of(vwin), dbset) == 0) {
      register_data(REG_MODIFIED);
    }
    return;
  }
  WrapperPtr dw(wrapper_for_series(dbset));
  if (!dw) {
    nomem();
    return;
  }
  DbPlanAsk ask{ask_lower, ask_compact, ask_overwrite, vwin};
  std::string open = db_open_line(nullptr, DB_DBNOMICS, get_db_name());
  DbImportPlan plan = plan_db_import(dw.get(), dataset, open, code.c_str(), ask);
  if (!plan.error.empty()) {
    warnbox(plan.error.c_str());
    return;
  }
  for (const std::string &m : plan.skipped) {
    errbox(m.c_str());
  }
  // No steps means the user declined or the series was out of range; the messages have been shown
  // and nothing is changed.
  if (plan.steps.empty()) {
    return;
  }
  if (run_plan_in_memory(plan, dw.get(), dbset) != 0) {
    return;
  }
  // The database is made the current one only after the import has worked, in line with the "open"
  // line that has just been logged.
  if (!open.empty()) {
    set_db_name("dbnomics", DB_DBNOMICS, nullptr);
  }
  register_data(REG_MODIFIED);
  give_tdisagg_option(vwin, plan);
}

// The one-series dataset of a DB.NOMICS series window's bundle; NULL with *err set (and
// shown) when it cannot be made.
DatasetPtr bundle_dataset(ViewerWindow *vwin, int *err) {
  // The cast is needed for the parameter type of prep_dbnomics_series, which only reads the
  // bundle.
  Bundle *b = const_cast<Bundle *>(series_bundle_of(vwin));
  if (b == nullptr) {
    *err = E_DATA;
    return nullptr;
  }
  DatasetPtr dbset(datainfo_new());
  if (!dbset) {
    *err = E_ALLOC;
    return nullptr;
  }
  if ((*err = prep_dbnomics_series(b, dbset.get())) != 0) {
    gui_errmsg(*err);
    return nullptr;
  }
  return dbset;
}

} // namespace

int add_dbnomics_data(ViewerWindow *vwin) {
  if (dataset_locked()) {
    return E_DATA;
  }
  int err = 0;
  const Bundle *b = series_bundle_of(vwin);
  DatasetPtr dbset = bundle_dataset(vwin, &err);
  if (!dbset) {
    return err;
  }
  // b cannot be null from here on, because bundle_dataset gives no dataset without a bundle. The
  // strings are borrowed from it.
  const char *prov = vemzo_bundle_get_string(b, "provider_code");
  const char *dset_code = vemzo_bundle_get_string(b, "dataset_code");
  const char *ser = vemzo_bundle_get_string(b, "series_code");
  const char *sname = vemzo_bundle_get_string(b, "series_name");
  if (!dbnomics_text_ok(prov) || !dbnomics_text_ok(dset_code) || !dbnomics_text_ok(ser) ||
      sname == nullptr) {
    vemzo_errmsg_set(_("dbnomics bundle: its codes are missing or not plain"));
    gui_errmsg(E_DATA);
    return E_DATA;
  }
  std::string code = std::string(prov) + "/" + dset_code + "/" + ser;
  char vname[VNAMELEN];
  g_strlcpy(vname, name_from_code(ser).c_str(), sizeof vname);
  char *descrip = g_strdup_printf("%s: %s", code.c_str(), sname);
  int cancel = 0;
  // The dialog edits the name in place and may replace the description, so the description is
  // freed after the dialog, on the cancel path as well.
  name_new_series_dialog(vname, &descrip, vwin, &cancel);
  if (!cancel) {
    if (dataset_rename_series(dbset.get(), 1, vname) != 0) {
      gui_errmsg(E_DATA);
    } else {
      series_set_label(dbset.get(), 1, descrip != nullptr ? descrip : "");
      // prep_dbnomics_series had set the raw code as display name; it is emptied so that the name
      // just chosen is the one shown.
      series_set_display_name(dbset.get(), 1, "");
      add_dbnomics_series(vwin, dbset.get(), code);
    }
  }
  g_free(descrip);
  return 0;
}

// Leaves the workspace alone: the dataset is built from the bundle for this one view and freed on
// return.
int show_dbnomics_data(ViewerWindow *vwin, int graph) {
  int err = 0;
  DatasetPtr dbset = bundle_dataset(vwin, &err);
  if (!dbset) {
    return err;
  }
  if (graph) {
    graph_dbdata(dbset.get());
  } else {
    display_dbdata(dbset.get());
  }
  return 0;
}
