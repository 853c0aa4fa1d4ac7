// Running GNU R on the program's behalf: the files that hand R the dataset
// and the commands, a batch run through Rscript, and their removal.
#pragma once

#include <vemzo/dataset.h>

struct PrintBuffer;

// Options (OptionFlags letters): G from the GUI program, I interactive R,
// D send the dataset, F as a data frame (time series otherwise go as a
// multiple time series object when annual, quarterly or monthly).
//
// Writes the R start-up file (vemzo_R_profile_path) holding, with D, the
// loading of the current sample of dset as "vemzodata" (from a CSV file
// beside it) and then the commands buf (may be NULL). 0, E_NODATA for D
// without data, or E_FOPEN (message set).
int write_vemzo_R_files(const char *buf, const Dataset *dset, OptionFlags opt);

// Removes the files write_vemzo_R_files wrote.
void delete_vemzo_R_files(void);

// The R start-up file in the dot directory (static).
const char *vemzo_R_profile_path(void);

// The Rscript program to run: beside the configured R executable when one
// is set, else found on PATH. A new string (g_free) or NULL when missing.
char *vemzo_rscript_path(void);

// Runs the commands (with the dataset when D) through Rscript in the working
// folder, without a shell, and writes what R printed to prn. 0; E_NOPROG
// when Rscript is missing ("program missing" message); E_EXTERNAL when R
// could not start or ended with an error (its messages are in prn).
int execute_R_buffer(const char *buf, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Foreign languages of `foreign language=...` blocks and of the program's
// script editors; the numbers are the codes of write_vemzo_foreign_script.
enum ForeignLang {
  FOREIGN_R = 1,
  FOREIGN_OX = 2,
  FOREIGN_OCTAVE = 3,
  FOREIGN_STATA = 4,
  FOREIGN_PYTHON = 5,
  FOREIGN_JULIA = 6,
  FOREIGN_DYNARE = 7, // a .mod file, run by Dynare under Octave
};

// The language named (R, Octave, Python, Julia, Ox, Stata, Dynare; case
// ignored), or 0 for another name.
int foreign_lang_from_name(const char *name);

// The language's name as users write it ("R", "Octave", ...), or NULL.
const char *foreign_lang_name(int lang);

// The program that runs the language: its path setting (the settings key
// the message names) when filled in, else its usual name on PATH. A new
// string (g_free), or NULL with E_NOPROG's message set: the program is
// missing and which setting to fill in.
char *foreign_program_path(int lang);

// Writes the program text buf for language lang to a private (0600) file
// in a new private (0700) folder of the dot directory, preceded by what the
// language needs to reach vemzo: the dot directory, a function that hands a
// matrix back (`vemzo.export(M, "name")` in R, `vemzo_export(M, "name")`
// elsewhere, read in tolmo by mread("name.mat", 1)) and, with option D, the
// current sample of dset (or the series of the list named by datalist, may
// be NULL) in CSV with the language's loader. Option Y with FOREIGN_OCTAVE
// treats buf as a Dynare model. The folder's path goes into *files
// (required) for foreign_remove_files; *fname (may be NULL) gets a copy of
// the script's path (g_free). 0, or an error with the message set (nothing
// left behind).
int write_vemzo_foreign_script(const char *buf, int lang, OptionFlags opt, const Dataset *dset,
                               const char *datalist, char **fname, char ***files);

// Removes the files of write_vemzo_foreign_script and frees the array.
void foreign_remove_files(char **files);

// Runs the n lines of a foreign block in language lang (the indentation all
// its lines share taken off): the script and data files are written, the
// program runs on them (an argument vector, no shell) in the working folder,
// its output goes to prn (unless Q, quiet: then only a failure's output),
// and every file written is removed whatever happens. The run stops when
// the user stops the script (set_vemzo_stop), giving E_STOP. 0; E_NOPROG for
// a missing program (the message names the setting); E_EXTERNAL when the
// program ended with a non-zero status or by a signal; another error when a
// file could not be written.
int vemzo_run_foreign_block(int lang, const char **lines, int n, OptionFlags opt,
                            const char *datalist, const Dataset *dset, PrintBuffer *prn);
