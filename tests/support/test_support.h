// Helpers shared by the test binaries: isolated home folders, fixtures, window tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// The temporary folder that stands in for HOME during this test process.
const std::string &test_home_dir();

// Path of a file under tests/fixtures.
std::string fixture_path(const std::string &name);

// A fresh, empty folder inside the test home; removed with it at exit.
std::string make_test_dir(const std::string &stem);

// Writes text to a file (binary mode); returns false on failure.
bool write_text_file(const std::string &path, const std::string &text);

// Reads a whole file; returns false when it cannot be read.
bool read_text_file(const std::string &path, std::string &out);

// How many entries a folder holds (-1 when it cannot be opened).
int entries_in(const std::string &dir);

// The names a folder holds, sorted (empty when it cannot be opened).
std::vector<std::string> listing(const std::string &dir);

// The rows of a numeric CSV file after its header line, those of exactly
// ncols comma-separated numbers (empty when the file cannot be read).
std::vector<std::vector<double>> read_csv_rows(const std::string &path, size_t ncols);

// Window tests: initialise GTK once (fails the test when there is no display),
// let pending events through, and save a screenshot of the whole screen.
bool test_gtk_init();
void pump_events(int max_rounds = 200);
// Runs the main loop until pred() is true or timeout_ms passes; returns pred().
bool pump_until(const std::function<bool()> &pred, int timeout_ms = 5000);
std::string take_screenshot(const std::string &name);

// Whether a program of that name is on PATH (tests of outside programs
// skip themselves without it).
bool have_program(const char *name);

// Runs a program (argument vector), capturing standard output and error and the
// exit status. Returns false when the program could not be started.
struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};
bool run_program(const std::vector<std::string> &argv, ProgramRun &run,
                 const std::string &input = "");

// Writes script into a new test folder and runs it in batch mode with the command-line
// program cli ("-b"), the whole run to run. Returns false when the script cannot be written or
// the program cannot start.
bool run_cli_script(const std::string &cli, const std::string &script, ProgramRun &run);

// The numbers of each line of a program's output that starts with the word tag, a row a line
// (numbers as the C locale writes them; a row ends at its first word that is not one).
std::vector<std::vector<double>> tagged_rows(const std::string &out, const std::string &tag);

// Writes script into a new test folder and runs it in batch mode with the command-line
// program cli ("-b"); returns the numbers of the output lines that start with the word tag,
// line by line (run, when given, gets the whole run). Empty when the program cannot start.
std::vector<double> run_script_numbers(const std::string &cli, const std::string &script,
                                       const std::string &tag, ProgramRun *run = nullptr);

// The k coefficients vemzocli estimates for the estimation command line (run "--quiet") after
// the lines of prelude (opening the data and the like), at full precision; fewer when the run
// fails (run, when given, gets the whole run).
std::vector<double> cli_model_coefficients(const std::string &cli, const std::string &prelude,
                                           const std::string &line, int k,
                                           ProgramRun *run = nullptr);

// The "TAG: value" lines of a program's output (a printf of the figures a test
// reads back), by tag; other lines are passed over.
std::map<std::string, double> tagged_values(const std::string &out);

// Collects what is written to standard error (file descriptor 2) from construction until
// finish(), which puts the old standard error back and returns the captured text. Call
// finish() exactly once.
class StderrCapture {
public:
  StderrCapture();
  std::string finish();

private:
  std::string path_;
  int saved_ = -1;
};
