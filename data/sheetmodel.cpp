// The working state of a data sheet and its commit into the dataset, kept
// apart from the window so that it can be driven and checked without GTK.
#include "data/sheetmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <glib.h>
#include <glib/gi18n.h>

#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/numlocale.h"
#include "vemzo/sample.h"
#include "vemzo/textutil.h"

namespace {

// Data sheets print 10 significant digits; only edited cells are read back,
// so the rounding never reaches an unedited value.
constexpr int SHEET_DIGITS = 10;

// Null and all-blank input both give an empty string, so edit_cell treats them alike, as a cell
// made missing. For example "  3.5 " gives "3.5".
std::string trimmed(const char *s) {
  if (s == nullptr) {
    return {};
  }
  std::string t(s);
  const auto first = t.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = t.find_last_not_of(" \t\r\n");
  return t.substr(first, last - first + 1);
}

// The value of a cell's text as the locale reads it; empty text is missing.
double cell_value(const std::string &text, bool decimal_comma) {
  if (text.empty()) {
    return NAN;
  }
  std::string s = text;
  // g_ascii_strtod reads a point whatever the locale, so "3,14" has to become "3.14" first;
  // otherwise the parse would stop at the comma and give 3.
  if (decimal_comma) {
    std::replace(s.begin(), s.end(), ',', '.');
  }
  if (s == "NA") {
    return NAN;
  }
  return g_ascii_strtod(s.c_str(), nullptr);
}

} // namespace

std::string doubled_underscores(const std::string &name) {
  std::string out;
  for (char c : name) {
    out += c;
    // The name "a_b" comes out as "a__b".
    if (c == '_') {
      out += '_';
    }
  }
  return out;
}

// The model is reset before anything is checked, so a failed open leaves it empty with dset_ null,
// and every later edit, add or commit is refused.
int DataSheetModel::open(const Dataset *dset, const int *list, bool new_dataset) {
  *this = DataSheetModel();
  if (dset == nullptr || dset->values == nullptr || list == nullptr) {
    vemzo_errmsg_set(_("No series to edit"));
    return E_DATA;
  }
  for (int i = 1; i <= list[0]; i++) {
    const int v = list[i];
    if (v > 0 && v < dset->series_count && !series_is_hidden(dset, v)) {
      varlist_.push_back(v);
    }
  }
  if (varlist_.empty()) {
    vemzo_errmsg_set(_("No series to edit"));
    return E_DATA;
  }
  // The names are copied because IDs alone would not show that a series had been renamed or
  // replaced; dataset_matches compares them at commit.
  for (int v : varlist_) {
    names_.emplace_back(dset->series_names[v]);
  }
  obs_count_ = dset->obs_count;
  dset_ = dset;
  new_dataset_ = new_dataset;
  sample_first_ = dset->sample_first;
  // Both ends of the sample are included: from observation 10 to 19 gives 10 rows.
  rows_ = orig_rows_ = dset->sample_last - dset->sample_first + 1;
  // hidden series are dropped when rows are added, so they do not count
  int shown_max = 0;
  for (int v = 1; v < dset->series_count; v++) {
    shown_max += series_is_hidden(dset, v) ? 0 : 1;
  }
  if (static_cast<int>(varlist_.size()) < shown_max) {
    flags_ |= SHEET_SHORT_LIST;
  }
  if (dataset_is_complex_subsampled(dset) || dset->sample_last < dset->obs_count - 1 ||
      dset->structure == DS_STACKED_TIME_SERIES) {
    // new rows would not be the next observations of the dataset
  } else {
    flags_ |= SHEET_ADD_OBS_OK;
    // an inserted row moves every series, so every series must be on show
    if (!(flags_ & SHEET_SHORT_LIST)) {
      flags_ |= SHEET_INSERT_OBS_OK;
    }
  }
  if (get_local_decpoint() == ',') {
    flags_ |= SHEET_DECIMAL_COMMA;
  }
  return 0;
}

// With 5 original rows and one inserted at row 2, new_rows_ is {2}: row 2 gives -1, row 4 has one
// new row before it and gives 3. Rows appended at the end are not in new_rows_; they are
// recognised by a result of orig_rows_ or more.
int DataSheetModel::source_row(int row) const {
  int before = 0;
  for (int r : new_rows_) {
    if (r == row) {
      return -1;
    }
    if (r < row) {
      before++;
    }
  }
  const int src = row - before;
  return src < orig_rows_ ? src : -1;
}

bool DataSheetModel::dataset_matches(const Dataset *dset) const {
  if (dset == nullptr || dset != dset_ || dset->values == nullptr ||
      dset->obs_count != obs_count_ || dset->sample_first != sample_first_) {
    return false;
  }
  for (size_t k = 0; k < varlist_.size(); k++) {
    // The ID is checked against the series count first, because series_names is only read for an
    // ID inside it.
    if (varlist_[k] >= dset->series_count || names_[k] != dset->series_names[varlist_[k]]) {
      return false;
    }
  }
  return true;
}

std::string DataSheetModel::cell_text(int col, int row) const {
  if (dset_ == nullptr || row < 0 || row >= rows_ || col < 0 || col > cols()) {
    return {};
  }
  char buf[OBSLEN];
  if (col == 0) {
    auto it = labels_.find(row);
    if (it != labels_.end()) {
      return it->second;
    }
    // Suppose the sample starts at 0 and a row was inserted at 2. Row 3 then shows the marker of
    // observation 2 in a dataset with markers, but the label of observation 3 in one without.
    const int src = source_row(row);
    // markers travel with their rows; calendar labels stay by position
    const int t = sample_first_ + (dset_->marker_kind != MARKERS_NONE && src >= 0 ? src : row);
    return get_obs_string(buf, t, dset_);
  }
  // Edited text wins over the dataset. An entry holding an empty string counts as an edit too,
  // which is how a cleared cell shows blank while the dataset still has its value.
  auto it = texts_.find({col, row});
  if (it != texts_.end()) {
    return it->second;
  }
  const int src = source_row(row);
  // New rows, added columns and the sheet of a new dataset have no values to read yet, so they
  // stay blank until something is typed.
  if (src < 0 || col > static_cast<int>(varlist_.size()) || new_dataset_) {
    return {};
  }
  const int v = varlist_[col - 1];
  const int t = sample_first_ + src;
  // never read past a dataset that shrank behind the sheet
  if (dset_->values == nullptr || v >= dset_->series_count || t >= dset_->obs_count) {
    return {};
  }
  const double x = dset_->values[v][t];
  if (!std::isfinite(x)) {
    return {};
  }
  if (is_string_valued(dset_, v)) {
    const char *str = series_get_string_for_obs(dset_, v, t);
    return str != nullptr ? str : "";
  }
  std::snprintf(buf, sizeof buf, "%.*g", SHEET_DIGITS, x);
  return buf;
}

std::string DataSheetModel::column_title(int col) const {
  if (dset_ == nullptr || col < 1 || col > cols()) {
    return {};
  }
  const int n = static_cast<int>(varlist_.size());
  if (col <= n) {
    return names_[col - 1];
  }
  // Added columns follow those of the dataset: with 3 series there, column 5 is added_names_[1].
  return added_names_[col - n - 1];
}

void DataSheetModel::set_modified() {
  flags_ |= SHEET_MODIFIED;
}

int DataSheetModel::edit_cell(int col, int row, const char *typed) {
  vemzo_error_clear();
  if (dset_ == nullptr || col < 1 || col > cols() || row < 0 || row >= rows_) {
    vemzo_errmsg_set(_("There is no such cell"));
    return E_DATA;
  }
  if (col <= static_cast<int>(varlist_.size()) && is_string_valued(dset_, varlist_[col - 1])) {
    // a typed number would be no code of the series' strings
    vemzo_errmsg_sprintf(_("%s holds strings: its values cannot be typed in here"),
                         names_[col - 1].c_str());
    return E_DATA;
  }
  std::string text = trimmed(typed);
  if (text == "na" || text == "NA") {
    text.clear();
  } else if (!text.empty()) {
    if (flags_ & SHEET_DECIMAL_COMMA) {
      std::replace(text.begin(), text.end(), '.', ',');
    }
    if (check_atof(text.c_str()) != 0) {
      return E_DATA;
    }
  }
  // The comparison is on text, not on value. Finishing an edit without a change on a cell showing
  // 0.3333333333 records nothing, so the full-precision value behind it is not replaced by the
  // rounded one.
  if (text == cell_text(col, row)) {
    return 1;
  }
  texts_[{col, row}] = text;
  // A cell edited twice appears here twice. This does no harm, since commit takes the text from
  // texts_, which holds only the latest.
  changed_.emplace_back(col, row);
  set_modified();
  return 0;
}

int DataSheetModel::add_series(const char *name) {
  vemzo_error_clear();
  if (dset_ == nullptr || name == nullptr) {
    return E_DATA;
  }
  // The name is cut before it is checked, so the name tested for validity and duplicates is
  // exactly the one stored.
  std::string nm(name, strnlen(name, VNAMELEN - 1));
  if (!vemzo_is_valid_series_name(nm.c_str())) {
    vemzo_errmsg_sprintf(_("'%s': invalid name"), nm.c_str());
    return E_DATA;
  }
  if (current_series_index(dset_, nm.c_str()) >= 0 ||
      std::find(added_names_.begin(), added_names_.end(), nm) != added_names_.end()) {
    vemzo_errmsg_sprintf(_("A series named %s already exists"), nm.c_str());
    return E_DATA;
  }
  added_names_.push_back(nm);
  set_modified();
  return 0;
}

// Appended rows move nothing, so they need no entry in new_rows_ or inserted_; raising rows_ is
// enough. With n above 1 every new row gets the same marker.
int DataSheetModel::append_obs(int n, const char *marker) {
  if (dset_ == nullptr || !(flags_ & SHEET_ADD_OBS_OK) || n < 1) {
    return E_DATA;
  }
  for (int i = 0; i < n; i++) {
    if (marker != nullptr) {
      labels_[rows_] = std::string(marker, strnlen(marker, 15));
    }
    rows_++;
  }
  set_modified();
  return 0;
}

int DataSheetModel::insert_obs(int row, const char *marker) {
  if (dset_ == nullptr || !(flags_ & SHEET_INSERT_OBS_OK)) {
    return E_DATA;
  }
  // With 5 rows a request for row 9 becomes row 4, so the new row goes before the last one, never
  // after it. The inner max keeps the upper bound from falling below 0 when there are no rows.
  row = std::clamp(row, 0, std::max(rows_ - 1, 0));
  for (auto &cell : changed_) {
    if (cell.second >= row) {
      cell.second++;
    }
  }
  // Map keys cannot be changed in place, so the map is rebuilt with the later rows one further
  // down. changed_, texts_, labels_ and new_rows_ must all shift together, or commit would look up
  // text under the wrong row.
  std::map<std::pair<int, int>, std::string> texts;
  for (auto &[key, text] : texts_) {
    texts[{key.first, key.second >= row ? key.second + 1 : key.second}] = std::move(text);
  }
  texts_ = std::move(texts);
  std::map<int, std::string> labels;
  for (auto &[r, label] : labels_) {
    labels[r >= row ? r + 1 : r] = std::move(label);
  }
  labels_ = std::move(labels);
  for (int &r : new_rows_) {
    if (r >= row) {
      r++;
    }
  }
  new_rows_.insert(std::lower_bound(new_rows_.begin(), new_rows_.end(), row), row);
  if (marker != nullptr) {
    labels_[row] = std::string(marker, strnlen(marker, 15));
  }
  rows_++;
  // Each blank is recorded as an edit because commit makes room by copying values down, which
  // leaves the old value in the inserted row until a missing one is written over it.
  for (int col = 1; col <= cols(); col++) {
    texts_[{col, row}] = std::string();
    changed_.emplace_back(col, row);
  }
  // Unlike new_rows_, these numbers are not shifted by later insertions. Inserting at 4 and then
  // at 1 gives inserted_ {4, 1} but new_rows_ {1, 5}; commit replays the first list in order and
  // arrives at the second.
  inserted_.push_back(row);
  set_modified();
  return 0;
}

int DataSheetModel::commit(Dataset *dset, SheetCommitResult *res) {
  SheetCommitResult out;
  vemzo_error_clear();
  if (!dataset_matches(dset)) {
    vemzo_errmsg_set(_("The dataset was changed outside the sheet: its changes cannot be applied"));
    return E_DATA;
  }
  if (!modified()) {
    if (res != nullptr) {
      *res = out;
    }
    return 0;
  }
  // If 3 rows were added to 10 and the commit failed after extending the dataset, the retry
  // computes 13 - 10 - 3 = 0 and adds none.
  const int new_obs = rows_ - orig_rows_ - obs_added_;
  if (new_obs > 0) {
    // The library's hidden series go first, so that the series count and
    // the IDs of the sheet's columns are read after their renumbering.
    std::vector<int> hidden;
    for (int v = 1; v < dset->series_count; v++) {
      if (series_is_hidden(dset, v)) {
        hidden.push_back(v);
      }
    }
    if (!hidden.empty()) {
      if (dataset_destroy_hidden_variables(dset, 0) != 0) {
        vemzo_errmsg_set(_("Out of memory!"));
        return E_ALLOC;
      }
      // Each ID drops by the number of hidden series below it: with 2 and 5 hidden, ID 6 becomes 4
      // and ID 3 becomes 2. The search relies on hidden being in ascending order, as the loop
      // above fills it.
      for (int &v : varlist_) {
        v -= static_cast<int>(std::lower_bound(hidden.begin(), hidden.end(), v) - hidden.begin());
      }
    }
    if (dataset_add_observations(dset, new_obs, vemzo_opt('A')) != 0) {
      vemzo_errmsg_set(_("Out of memory!"));
      return E_ALLOC;
    }
    // a retry after a later failure must not add them again
    obs_added_ += new_obs;
    // Without this, dataset_matches would take the sheet's own new observations for an outside
    // change and refuse a retry.
    obs_count_ = dset->obs_count;
    out.new_obs = new_obs;
  }

  const int old_count = dset->series_count;
  const int n_old = static_cast<int>(varlist_.size());
  const int new_series = static_cast<int>(added_names_.size());
  if (new_series > 0) {
    if (dataset_add_series(dset, new_series) != 0) {
      vemzo_errmsg_set(_("Out of memory!"));
      return E_ALLOC;
    }
    for (int i = 0; i < new_series; i++) {
      if (dataset_rename_series(dset, old_count + i, added_names_[i].c_str()) != 0) {
        // The message is copied before the new series are dropped and set again afterwards, so the
        // user sees why the renaming failed. Dropping all of them lets a retry start from the old
        // series count.
        const std::string msg = vemzo_errmsg_get();
        dataset_drop_last_variables(dset, new_series);
        vemzo_errmsg_set(msg.c_str());
        return E_DATA;
      }
    }
    out.new_series = new_series;
  }

  const bool comma = (flags_ & SHEET_DECIMAL_COMMA) != 0;
  const int n_total = dset->obs_count;
  auto write = [&](int v, int row, const std::string &text) {
    const double x = cell_value(text, comma);
    dset->values[v][sample_first_ + row] = x;
    if (std::isnan(x)) {
      out.missing_written = true;
    }
  };

  // room for the inserted observations, in the order they were inserted
  for (int r : inserted_) {
    const int t = sample_first_ + r;
    for (int k = 0; k < n_old; k++) {
      double *x = dset->values[varlist_[k]];
      // With 6 observations and t = 2, the three values at 2, 3 and 4 move to 3, 4 and 5. The last
      // slot was gained when the observations were added above; at the last observation there is
      // nothing to move.
      if (t < n_total - 1) {
        std::memmove(x + t + 1, x + t, static_cast<size_t>(n_total - 1 - t) * sizeof(double));
      }
    }
  }
  // edited cells of the series already there: those and no other values
  for (const auto &[col, row] : changed_) {
    // Added columns are left out here because write_whole covers them, as it does column 1 of a
    // new dataset.
    if (col <= n_old && !(new_dataset_ && col == 1)) {
      write(varlist_[col - 1], row, texts_[{col, row}]);
    }
  }
  // a new series (and the blank column of a new dataset) is written whole
  auto write_whole = [&](int col, int v) {
    for (int row = 0; row < rows_; row++) {
      auto it = texts_.find({col, row});
      write(v, row, it != texts_.end() ? it->second : std::string());
    }
  };
  if (new_dataset_) {
    write_whole(1, varlist_[0]);
  }
  for (int i = 0; i < new_series; i++) {
    write_whole(n_old + 1 + i, old_count + i);
    varlist_.push_back(old_count + i);
    names_.push_back(added_names_[i]);
  }

  if (dset->marker_kind != MARKERS_NONE && dset->obs_markers != nullptr) {
    // labels of rows at and after the first new row; the others are as they were
    int first = orig_rows_;
    if (!new_rows_.empty()) {
      first = std::min(first, new_rows_.front());
    }
    // All labels are read before any is written, because cell_text takes them from the same
    // markers. After an insertion at row 2, row 3 needs the old marker of observation 2, which
    // writing row 2 replaces.
    std::vector<std::string> labels;
    for (int row = first; row < rows_; row++) {
      labels.push_back(cell_text(0, row));
    }
    for (int row = first; row < rows_; row++) {
      dataset_set_obs_marker(dset, sample_first_ + row, labels[row - first].c_str());
    }
  }

  added_names_.clear();
  changed_.clear();
  inserted_.clear();
  new_rows_.clear();
  texts_.clear();
  labels_.clear();
  // With the pending lists empty and every row now original, source_row returns each row unchanged
  // and cells are read from the dataset again.
  orig_rows_ = rows_;
  obs_added_ = 0;
  new_dataset_ = false;
  flags_ &= ~SHEET_MODIFIED;
  if (res != nullptr) {
    *res = out;
  }
  return 0;
}
