// The folders and external programs the program configures and hands whole to
// the core library (CorePaths), the library's copies of them, and the robust
// covariance variants chosen in the program's settings.
#pragma once

// Directory and program paths. Each member holds a path of up to 511 bytes
// (the graph font 127); an empty member means "not configured".
struct CorePaths {
  char vemzodir[512]; // installation directory
  char workdir[512];  // the user's working directory
  char x12a[512];     // X-13ARIMA program
  char tramo[512];    // TRAMO program
  char rbinpath[512]; // R executable
  char rlibpath[512]; // R shared library
  char oxlpath[512];
  char octpath[512];
  char statapath[512];
  char pypath[512];
  char jlpath[512];
  char further[512]; // kept by the core library; the program leaves it alone
  char mpiexec[512];
  char mpi_hosts[512];
  char pngfont[128];
};

// Option bit of vemzo_update_paths: the English help files (option N).
constexpr int VEMZO_PATHS_ENGLISH_HELP = 1 << ('N' - 'A');

// Takes the paths into the library: every program path and the graph font are
// copied; a non-empty workdir becomes the working folder. Returns 0, or the
// error of a working folder that cannot be used (message set; the other paths
// are taken all the same).
int vemzo_set_paths(const CorePaths *paths);

// As vemzo_set_paths, after a change of settings; opt may hold
// VEMZO_PATHS_ENGLISH_HELP (help files in English from now on).
int vemzo_update_paths(const CorePaths *paths, int opt);

// Whether the English help files were asked for.
int vemzo_help_in_english(void);

// The library's copies of the paths (borrowed, "" when not set). The _dir
// forms give the folder of the program ("" when none).
const char *vemzo_x12_arima(void);
const char *vemzo_x12_arima_dir(void);
const char *vemzo_tramo(void);
const char *vemzo_tramo_dir(void);
const char *vemzo_rbin_path(void);
const char *vemzo_rlib_path(void);
const char *vemzo_oxl_path(void);
const char *vemzo_octave_path(void);
const char *vemzo_stata_path(void);
const char *vemzo_python_path(void);
const char *vemzo_julia_path(void);
const char *vemzo_mpiexec_path(void);
const char *vemzo_mpi_hosts(void);
const char *vemzo_png_font(void);
// Makes font ("Name Size") the plot font: 0, or E_INVARG when it does not fit.
int set_vemzo_png_font(const char *font);

// Sets one program path by its settings key ("x12a", "tramo", "Rbin", "Rlib",
// "ox", "octave", "stata", "python", "julia", "mpiexec", "mpi_hosts"): 0, or
// E_INVARG for another key or a path of 512 bytes or more (message set).
int vemzo_set_program_path(const char *key, const char *path);

// Robust covariance variants by the names the settings store: the
// cross-section variant ("HC0", "HC1", "HC2", "HC3", "HC3a"), the time-series
// one (those or "HAC"; an HC name makes time series use it instead of HAC),
// the panel one ("Arellano", "PCSE", "SCC") and GARCH's ("QML", "BW"). 0, or
// E_INVARG for a name not in the list (message set, setting unchanged).
int set_xsect_hccme(const char *name);
int set_tseries_hccme(const char *name);
int set_panel_hccme(const char *name);
int set_garch_alt_vcv(const char *name);
