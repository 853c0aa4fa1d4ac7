// Running copies of the GUI program for one user: the shared pid file with
// each copy's sequence number, and the hand-over of a file to open from a
// newly started copy to a running one, through a Unix socket that only the
// same user may reach.
#pragma once

#include <string>

// Error code of write_pid_to_file when the pid file cannot be written.
constexpr int E_PIDFILE = 11;

// Process id of a running copy of this user that may receive a hand-over
// (the last live line of the pid file), or 0. Lines of copies that are gone
// are dropped from the file (under its lock, replaced by rename); a file
// with no live line is deleted. A live copy is a process of this user whose
// executable's file name is exactly "vemzo".
long vemzo_prior_instance(void);

// Hands path (an absolute name; "" for none) to the running copy pid and
// waits up to timeout_ms for its answer. 1 when the receiver took it (the
// caller then exits), 0 when there is no hand-over (no runtime folder, no
// socket, a refusal, a timeout): the caller starts a normal copy.
int forward_open_request(long pid, const char *path, int timeout_ms = 5000);

// Adds this copy's line ("PID SEQ") to the pid file, after the live lines,
// with the sequence number one above the last of them (1 when none). The
// file is changed under an exclusive lock and replaced by rename. 0, or
// E_PIDFILE (the reason on standard error).
int write_pid_to_file(void);

// Removes this copy's line from the pid file (the file is deleted when no
// line remains); the sequence number goes back to 0. Registered with atexit
// by start-up.
void delete_pid_from_file(void);

// This copy's sequence number (0 or 1: the first copy).
int vemzo_sequence_number(void);

// What a received hand-over asks: a path (checked to name an existing
// regular file) or "" for "only come to the front". Returns whether it was
// taken. Called on the main thread.
typedef bool (*OpenRequestHandler)(const std::string &path);

// Listens for hand-overs on "$XDG_RUNTIME_DIR/vemzo/open-PID" (the folder
// made 0700 and checked to be this user's own). A peer of another user, a
// path that does not arrive whole, a name that is not an existing regular
// file or a handler that declines get a refusal, and the sender starts its
// own copy. 0, or 1 when no socket can be made (no runtime folder: no
// hand-over, reason on standard error).
int instance_listen(OpenRequestHandler handler);

// Stops listening and removes the socket.
void instance_stop_listening(void);

// Makes the main window receive hand-overs: a received file is opened (never
// run) as a file named on the command line is, and the main window comes to
// the front. Only while the window's title is "vemzo" or begins with
// "vemzo: session " does it take hand-overs.
void install_open_handler(void);

// Stores the canonical form of the program's own path (argv[0] resolved on
// PATH when it holds no separator), and returns it ("" before the first
// call). The New instance action starts that path with "-n".
void record_vemzo_binary_path(const char *argv0);
const char *get_vemzo_binary_path(void);
