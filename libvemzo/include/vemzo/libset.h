// Library settings by numeric key: Booleans (keys that are single bits below
// 32768) and integers and reals (keys from 32768 on). Shared by all threads.
#pragma once

enum LibsetType { LIBSET_TYPE_BOOL = 1, LIBSET_TYPE_INT = 2, LIBSET_TYPE_DOUBLE = 3 };

// Keys of the settings.
enum LibsetKey {
  LIBSET_USE_CWD = 1,            // bool: the working folder follows the start folder
  LIBSET_ECHO_ON = 2,            // bool: echo commands
  LIBSET_MESSAGES_ON = 4,        // bool: informative messages
  LIBSET_WARNINGS_ON = 8,        // bool: warnings
  LIBSET_SKIP_MISSING = 16,      // bool: skip missing values in matrices from series
  LIBSET_HALT_ON_ERR = 32,       // bool: a script stops at the first error
  LIBSET_FORCE_HC = 64,          // bool: HC (not HAC) standard errors for time series
  LIBSET_USE_LBFGS = 128,        // bool: prefer L-BFGS-B to BFGS
  LIBSET_SHELL_OK = 256,         // bool: the "!" and shell commands may run programs
  LIBSET_PROTECT_LISTS = 512,    // bool: lists passed to functions are read-only
  LIBSET_VERBOSE_INCLUDE = 1024, // bool: report included files
  LIBSET_ROBUST_Z = 4096,        // bool: normal rather than t p-values for robust estimates

  LIBSET_GARCH_VCV = 32772,       // int: GARCH covariance variant (5 = Bollerslev-Wooldridge)
  LIBSET_HAC_KERNEL = 32776,      // int: HAC kernel, 0 Bartlett, 1 Parzen, 2 quadratic spectral
  LIBSET_HAC_LAG = 32777,         // int: HAC bandwidth, -1 rule nw1, -2 rule nw2, else the lag
  LIBSET_HC_VERSION = 32778,      // int: index into HC0, HC1, HC2, HC3, HC3a, HAC
  LIBSET_PANEL_ROBUST = 32779,    // int: index into Arellano, PCSE, SCC
  LIBSET_HC_TSERIES = 32780,      // int: HC variant for time series with force_hc (-1: hc_version)
  LIBSET_DIGITS = 32781,          // int: significant digits of printed statistics (1 to 15)
  LIBSET_LBFGS_MEM = 32783,       // int: memory size of L-BFGS-B
  LIBSET_BFGS_MAXITER = 32789,    // int: BFGS iteration limit (below 1: automatic)
  LIBSET_BOOTREP = 32791,         // int: bootstrap replications
  LIBSET_BHHH_MAXITER = 32792,    // int: BHHH iteration limit
  LIBSET_BFGS_TOLER = 32798,      // double: BFGS convergence tolerance
  LIBSET_BHHH_TOLER = 32800,      // double: BHHH convergence tolerance
  LIBSET_NADARWAT_TRIM = 32802,   // double: Nadaraya-Watson trimming parameter
  LIBSET_PLOT_COLLECTION = 32813, // int: 0 off, 1 auto (quick successive plots), 2 on
  LIBSET_MP_BITS = 32821,         // int: bits per floating-point value in multiple-precision OLS
  LIBSET_CSV_DIGITS = 32822,      // int: significant digits of numbers written to CSV
  LIBSET_MAX_VERBOSE = 32823,     // int: verbosity of maximizers (0 to 2)
  LIBSET_OPTIMIZER = 32824,       // int: maximizer, -1 auto, 0 BHHH, 1 BFGS, 2 L-BFGS-B
};

// The value of a setting. An unknown key or one of another type sets the
// error message and gives 0 (NaN for a real).
int libset_get_bool(int key);
int libset_get_int(int key);
double libset_get_double(int key);

// Sets a setting: 0, E_UNKVAR for an unknown key, E_TYPES for a key of
// another type, E_INVARG for a value out of the setting's range (message set
// in each case; the value is unchanged).
int libset_set_bool(int key, int value);
int libset_set_int(int key, int value);
int libset_set_double(int key, double value);

// LIBSET_TYPE_BOOL, LIBSET_TYPE_INT or LIBSET_TYPE_DOUBLE for a known key, else 0.
int libset_key_type(int key);

// The key of a setting by its name (as in the "set" command), -1 when none;
// and the name of a key (static), NULL when none.
int libset_key_by_name(const char *name);
const char *libset_key_name(int key);

// The significant digits of printed statistics (LIBSET_DIGITS), and setting
// them (values outside 1 to 15 are refused with E_INVARG).
int get_vemzo_digits(void);
int set_vemzo_digits(int digits);

// Saves a copy of every setting (the program state) on a stack, so that a dialog may change
// settings for its own run and put them back: 0, or E_ALLOC (nothing saved).
int push_program_state(void);
// Restores the settings saved by the innermost push_program_state and drops that copy:
// 0, or E_DATA (message set) when nothing was saved.
int pop_program_state(void);

// Puts every setting back to its default.
void libset_restore_defaults(void);

// Writes every setting as a "set NAME VALUE" line to path (atomically, numbers
// with a decimal point), and last the random generator's seed ("set seed N",
// the seed last set, from which the generator restarts when the script is
// read): 0 or E_FOPEN.
int libset_write_script(const char *path);

// Reads "set NAME VALUE" lines as written by libset_write_script ('#' comments
// and blank lines skipped; "set seed N" seeds the random generator). A name not known to this
// version is skipped with a warning; a malformed line or value gives E_PARSE (message naming the
// line) after the lines before it were applied. 0 or an error code (E_FOPEN when the file cannot be
// read).
int libset_read_script(const char *path);
