// Seasonal adjustment through X-13ARIMA-SEATS: the .spc and data files the
// program reads, the run of the program named by the "x12a" setting, and the
// saved tables read back into the dataset. TRAMO/SEATS runs are refused.
#pragma once

#include <vemzo/dataset.h>

#include <vector>

// What one run asks for (chosen in the GUI's dialog or given by a caller).
struct TxRequest {
  int tramo = 0;             // 1 TRAMO/SEATS (refused: not available yet), 0 X-13ARIMA
  int log_transform = -1;    // -1 the program decides, 0 none, 1 logs
  bool outliers = true;      // automatic outlier detection
  bool trading_days = false; // trading-day regressors (monthly data)
  bool save_sa = true;       // add the seasonally adjusted series (d11)
  bool save_trend = false;   // add the trend-cycle (d12)
  bool save_irreg = false;   // add the irregular component (d13)
  bool spec_only = false;    // write the .spc and data files, keep them, do not run
};

// The folder in the user's dot directory where runs take place ("x13a",
// created 0700 when missing). New string (g_free) or NULL with the message set.
char *tx_work_dir(void);

// Writes <dir>/<name>.spc and <dir>/<name>.dat for series v of dset over its
// current sample, <name> being the series name: the data file in X-13's
// "datevalue" format (year, period, value per line), the .spc file naming it.
// Series v must be a monthly or quarterly time series without missing values
// inside the sample. Both files 0600, written through temporary files.
// 0 or an error code (message set).
int tx_write_files(const char *dir, const Dataset *dset, int v, const TxRequest &req);

// Runs the X-13ARIMA program of the "x12a" setting (vemzo_x12_arima) on the
// the .spc file <dir>/<name>.spc (argument vector, in dir, no shell) and waits for it.
// A setting that is empty or names no executable program gives E_NOPROG with
// a message naming the setting. A program that ends with an error or writes
// an error file with ERROR lines gives E_EXTERNAL. 0 or an error code.
int tx_run_program(const char *dir, const char *name);

// Reads a table X-13 saved (<dir>/<name>.<ext>, e.g. ext "d11"): its date
// column and values, into vals (resized to the dataset's observation count,
// missing where the table has no value). 0 or an error code.
int tx_read_table(const char *dir, const char *name, const char *ext, const Dataset *dset,
                  std::vector<double> &vals);

// The plug-in "write_tx_data" without its dialog: writes the files, runs the
// program, adds the saved series to dset (named <name>_d11, <name>_d12,
// <name>_d13, replacing series of those names) and copies the path of the
// program's output (<dir>/<name>.out) into fname (512 bytes). With
// req.spec_only the .spc file's path is put in fname and nothing runs. *warned is
// set when the program's error file holds warnings. The data and table files
// are removed after the run. 0 or an error code; on an error reported by the
// program fname names its ".err" file.
int tx_run_series(char *fname, int v, Dataset *dset, const TxRequest &req, int *warned);

// The plug-in "exec_tx_script": runs X-13 on an existing .spc file (an
// edited one) in its own folder and puts the output file's path in fname
// (512 bytes). 0 or an error code.
int exec_tx_script(char *fname, const char *spec_path);

// Registers "exec_tx_script" with the plug-in table. 0 or an error code.
int vemzo_seasonal_register_plugins(void);
