// The join dialog: imports one series of another data file (native or CSV)
// into the dataset, rows matched by keys, through a "join" command line that
// is run, logged and replays in vemzocli.
#pragma once

#include <string>

// What the dialog's entries hold (empty text: absent).
struct JoinRequest {
  std::string file;   // the outer data file
  std::string import; // outer series to import
  std::string target; // name under which it is stored (empty: the import name)
  std::string ikey1, ikey2;
  std::string okey1, okey2;
  std::string filter;     // a formula over the outer data
  std::string aggr;       // "count", "avg", "sum", "min", "max", "seq:N"; "" or "none": none
  bool no_header = false; // the CSV file has no header line
  bool verbose = false;   // show details of importation
};

// Why a request cannot make a line (the dialog moves the focus accordingly).
enum JoinLineFault {
  JOIN_LINE_OK = 0,
  JOIN_NO_IMPORT, // no series to import
  JOIN_NO_IKEY1,  // an outer key 1 without inner key 1
  JOIN_NO_IKEY2,  // an outer key 2 without inner key 2
  JOIN_BAD_SEQ,   // "seq:" not followed by an integer
  JOIN_BAD_NAME,  // a series or key name that is not a plain name
  JOIN_BAD_AGGR,  // an aggregation that is none of those offered
  JOIN_BAD_TEXT   // file name or filter that cannot stand on a command line
};

// Builds the "join" command line for req into *line: the file name and the
// filter quoted by the command layer's helper, names checked as plain series
// names ('$' allowed first in outer keys), --data when a target name is
// given, --ikey/--okey (an empty first outer key written as ",id2"; "x," when
// only the first outer key is given with two inner keys), --filter, --aggr,
// --no-header and --verbose. JOIN_LINE_OK, or the fault (*line then empty;
// for JOIN_BAD_TEXT the core's error message is set).
JoinLineFault join_command_line(const JoinRequest &req, std::string *line);

// The message shown for a fault of join_command_line (NULL for the faults
// that only move the focus, and for JOIN_BAD_TEXT, whose message is the
// core's).
const char *join_fault_message(JoinLineFault fault);

// Opens the blocking dialog "vemzo: join data" for file_name (file_type 2 a
// CSV file, else a native data file, whose series names are read first). OK
// runs the join line through the command layer; on success it is logged,
// the series list refilled and the dialog closed; a failed join shows the
// error and keeps the dialog. Returns 0, or the error reading the file's
// names (shown).
int gui_join_data(const char *file_name, int file_type);
