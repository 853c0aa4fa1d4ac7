// The working state of a data sheet without GTK: which series and rows it
// shows, the text of every cell, the edits, added series and added or
// inserted observations, and the commit that writes them into the dataset.
// The sheet window shows this state and calls it; tests drive it directly.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct Dataset;

// Bits of DataSheetModel::flags().
enum SheetFlags {
  SHEET_SHORT_LIST = 0x2,        // fewer series shown than the dataset has (constant aside)
  SHEET_INSERT_OBS_OK = 0x4,     // "Insert Observation" is offered
  SHEET_ADD_OBS_OK = 0x8,        // "Add Observation" is offered
  SHEET_DECIMAL_COMMA = 0x10,    // the locale writes numbers with a decimal comma
  SHEET_MODIFIED = 0x20,         // changes not yet written back
  SHEET_COLNAMES_CHANGED = 0x40, // matrix sheets: a column was renamed since the last save
  SHEET_CUSTOM_FORMAT = 0x80     // matrix sheets: the user chose the number format
};

// What a commit did, for the messages the window shows.
struct SheetCommitResult {
  int new_obs = 0;              // observations added to the dataset
  int new_series = 0;           // series added to the dataset
  bool missing_written = false; // some cell wrote a missing value
};

// A series or column name as a GTK column title shows it literally: every
// '_' doubled (a single one would mark a mnemonic).
std::string doubled_underscores(const std::string &name);

class DataSheetModel {
public:
  // Opens the sheet over the series of list (count-first IDs, in column
  // order) of dset's current sample; hidden series and the constant are left
  // out. new_dataset: the sheet of a dataset just created, whose series
  // column starts blank. dset must stay alive (and unchanged but by commit)
  // while the model is used. Returns 0, or E_DATA with "No series to edit"
  // as the library's message when no series remains.
  int open(const Dataset *dset, const int *list, bool new_dataset);

  int rows() const { return rows_; }
  int cols() const { return static_cast<int>(varlist_.size() + added_names_.size()); }
  // Rows that are observations of the dataset already.
  int orig_rows() const { return orig_rows_; }
  int flags() const { return flags_; }
  bool modified() const { return (flags_ & SHEET_MODIFIED) != 0; }
  // Series IDs of the columns that are series of the dataset, in order.
  const std::vector<int> &varlist() const { return varlist_; }
  // How many series columns were added and not yet committed.
  int added_series() const { return static_cast<int>(added_names_.size()); }
  // Edited cells as (column, row) pairs in the order of the edits.
  const std::vector<std::pair<int, int>> &changed_cells() const { return changed_; }
  // Rows at which observations were inserted, in order.
  const std::vector<int> &inserted_rows() const { return inserted_; }

  // Text of a cell: column 0 is the row's label, columns 1..cols() the
  // series (10 significant digits in the locale's notation, "" for a missing
  // or infinite value; a string-valued series shows its strings). Costs no
  // more than one value's printing.
  std::string cell_text(int col, int row) const;
  // Title of column 1..cols(): the series name.
  std::string column_title(int col) const;

  // A value typed into cell (col, row), 1 <= col <= cols(): "na"/"NA" or
  // nothing make the cell missing; under a decimal comma a typed point
  // becomes a comma. Returns 0 when the cell changed (it is recorded),
  // 1 when the text is what the cell holds already (nothing recorded), or
  // E_DATA with the library's message for text that is no number (the cell
  // keeps its text). The cells of a string-valued series are not edited
  // (E_DATA): a number typed there would be no code of its strings.
  int edit_cell(int col, int row, const char *typed);

  // Appends an empty series column named name (a valid series name, not in
  // the dataset or the sheet; cut to 31 bytes). Returns 0, or E_DATA with a
  // message for a name that is taken or invalid.
  int add_series(const char *name);

  // Appends n empty rows (observations) after the last one; marker (may be
  // NULL) labels them in a dataset with observation markers. Returns 0 or
  // E_DATA when adding observations is not offered.
  int append_obs(int n, const char *marker);

  // Inserts one empty row at row (0..rows()-1; clamped), moving later rows
  // and their edits down; every cell of it is recorded as edited so that the
  // new observation gets missing values unless typed in. Returns 0 or E_DATA
  // when inserting is not offered.
  int insert_obs(int row, const char *marker);

  // Writes the changes into dset (the dataset the sheet was opened on): adds
  // the observations and series, moves values down for inserted rows,
  // writes the edited cells (only those: other values stay bit for bit) and
  // every cell of a new series, copies row labels into the markers, and
  // clears the modified state. The library's hidden series are dropped
  // before any count or ID is read (when observations are added), so no
  // value lands in another series. Observations once added are not added
  // again by a retry after a failure. A dataset changed behind the sheet
  // (observations, sample start, the sheet's series) is refused with E_DATA
  // and left as it is. Returns 0, or E_ALLOC / E_DATA with the sheet still
  // modified.
  int commit(Dataset *dset, SheetCommitResult *res);

private:
  // Whether display row r is a row that is not an observation yet, and
  // else which row of the opening it shows.
  int source_row(int row) const;
  void set_modified();
  // Whether dset is still the dataset the sheet shows: its observations,
  // sample start and the names of the sheet's series as the sheet knows them.
  bool dataset_matches(const Dataset *dset) const;

  const Dataset *dset_ = nullptr;
  std::vector<int> varlist_;
  std::vector<std::string> names_; // of varlist_, to notice a dataset changed behind the sheet
  int obs_count_ = 0;              // the dataset's observations as the sheet knows them
  std::vector<std::string> added_names_;
  std::vector<std::pair<int, int>> changed_;
  std::vector<int> inserted_; // in the order of insertion (commit order)
  std::vector<int> new_rows_; // current display rows of inserted rows, sorted
  std::map<std::pair<int, int>, std::string> texts_; // (col, row) -> text of edited or new cells
  std::map<int, std::string> labels_;                // row -> marker of new rows
  int rows_ = 0;
  int orig_rows_ = 0;
  int obs_added_ = 0; // observations of the pending rows a failed commit added already
  int sample_first_ = 0;
  int flags_ = 0;
  bool new_dataset_ = false;
};
