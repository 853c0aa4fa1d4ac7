// The library's folders (installation data, dot directory, working folder)
// and its file helpers: UTF-8 paths, path building, script lookup, atomic writes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The installation's data folder, ending in '/': the environment variable
// VEMZO_SHAREDIR when set and not empty (read at each call), else the folder
// fixed when building. Every string returned stays valid for the whole run.
const char *vemzo_home(void);

// The user's dot directory g_get_user_config_dir()/vemzo/, ending in '/';
// made private (vemzo_make_private_dir) the first time it is asked for: an
// existing folder open to the group or others is tightened to 0700, and a
// failure is told on standard error. Static; valid for the whole run.
const char *vemzo_dotdir(void);

// The folder holding the running program, ending in '/'. Static.
const char *vemzo_bindir(void);

// The user's working folder, ending in '/': ~/vemzo/ until one is set.
// Borrowed but never freed: a pointer stays valid after the folder changes.
const char *vemzo_workdir(void);

// Makes path (a leading "~/" stands for the home folder) the working folder.
// It must be an existing folder: otherwise E_FOPEN with the message set and
// the working folder unchanged.
int vemzo_set_workdir(const char *path);

// Sets a path setting by name; "workdir" (vemzo_set_workdir) is the one known
// so far, any other name gives E_INVARG.
int vemzo_set_path_by_name(const char *name, const char *path);

// Folder of the script being run (ending in '/'), searched by
// get_full_filename; "" when none. Set from the script's path (its folder is
// taken) or NULL to clear. Borrowed and never freed.
void vemzo_set_script_dir(const char *script_path);
const char *vemzo_script_dir(void);

// A new string (caller g_frees): the dot directory followed by name.
char *vemzo_make_dotpath(const char *name);

// Joins the parts (first, then more, closed by NULL) into buf with exactly one
// '/' between parts, whatever separators the parts carry at their ends; empty
// parts are skipped; a leading '/' of the first part and a trailing one of the
// last are kept. buf must hold FILENAME_MAX bytes: a longer result is refused
// with E_INVARG (message set, buf empty). 0 on success.
int vemzo_build_path(char *buf, const char *first, ...) __attribute__((sentinel));

// The same into a buffer of size bytes; E_INVARG and an empty buf when the
// result does not fit (never truncated).
int vemzo_build_path_n(char *buf, size_t size, const char *first, ...) __attribute__((sentinel));

// When fname (a buffer of FILENAME_MAX bytes) has no folder part, puts the
// working folder in front of it. 0, or E_INVARG when that would not fit.
int vemzo_maybe_prepend_dir(char *fname);

// fopen with a UTF-8 path. NULL on failure with errno set.
FILE *vemzo_fopen(const char *path, const char *mode);

// 0 when path can be opened in mode, else E_FOPEN (errno set). Testing a
// write or append mode never truncates or changes an existing file, and a
// file that did not exist before is removed again.
int vemzo_test_fopen(const char *path, const char *mode);

// Removes a file or an empty folder: 0 or E_FOPEN (errno set).
int vemzo_remove(const char *path);

// Renames a file: 0 or E_FOPEN (message set).
int vemzo_rename(const char *oldpath, const char *newpath);

// Copies a file, writing the copy atomically: 0 or E_FOPEN (message set).
int vemzo_copy_file(const char *src, const char *dest);

// Makes a folder (and its parents) with mode 0755; an existing folder is
// fine. 0 or E_FOPEN (message set).
int vemzo_mkdir(const char *path);

// Changes the process's current folder: 0 or E_FOPEN (message set).
int vemzo_chdir(const char *path);

// Makes a new file from tmpl (ending in "XXXXXX", rewritten in place with the
// unique name) and opens it in mode; NULL with errno set on failure.
FILE *vemzo_mktemp(char *tmpl, const char *mode);

// 1 when something exists at path, else 0.
int vemzo_file_exists(const char *path);

// 1 when the program can be run: a path (holding a separator) must name an executable
// regular file; a bare name is looked up on PATH. 0 for NULL or "".
int check_for_program(const char *prog);

// 1 when name ends in suffix, compared without regard to ASCII case.
int has_suffix(const char *name, const char *suffix);

// Copies src into targ (FILENAME_MAX bytes) with its extension replaced by ext
// (given with or without the dot), or ext added when src has none. Returns
// targ; a result longer than the buffer leaves targ empty (message set).
char *switch_ext(char *targ, const char *src, const char *ext);

// The sub-folders of folder, each joined to it and ending in the separator:
// the installation's collections of sample data (folder "data") or example
// scripts (folder "scripts"). The program's own collection "vemzo" comes
// first, the others in byte order of their names, so a name found in two
// collections always gives the same file. Empty when folder cannot be read.
std::vector<std::string> vemzo_collection_dirs(const std::string &folder);

// Option bits of get_full_filename: the OptionFlags letters I and S.
constexpr int VEMZO_FIND_INCLUDE = 1 << ('I' - 'A'); // include: also the functions folders
constexpr int VEMZO_FIND_RUN = 1 << ('S' - 'A');     // run a script

// Finds a script or package by name into fullname (FILENAME_MAX bytes): a
// leading "~/" is expanded; the name as given (absolute, or from the current
// folder), then in the running script's folder, the working folder, the dot
// directory, the installation's "scripts" folder and its script collections
// (vemzo_collection_dirs), and with
// VEMZO_FIND_INCLUDE also the "functions" folders of the dot directory and
// the installation; at each place a name without the suffix ".inp" is also
// tried with it. When nothing is found fullname holds the name as given and
// 0 is returned: the caller's open reports the missing file. E_INVARG
// (message set) for an empty name or one that does not fit.
int get_full_filename(const char *fname, char *fullname, int opt);

// Writes len bytes of data to path atomically: a temporary file in the same
// folder is written, flushed to disk and renamed over path, so path holds
// either its old content or the new one, never a part. An existing file's
// permissions are kept. 0, or E_FOPEN with the message set and the old file
// untouched; *sys_errno (may be NULL) gets the errno of the failing step.
int vemzo_write_file_atomic(const char *path, const void *data, size_t len, int *sys_errno);
// The same through the private writer (mode 0600, a link at path replaced).
int vemzo_write_file_private(const char *path, const void *data, size_t len, int *sys_errno);

// 0 when a writer may put a file at path: nothing is there yet, or a regular
// file (a symbolic link to one counts) whose mode bits let the caller write
// it. The bits are read against the caller's uid, so a file its owner made
// read-only is refused even for root, whom access() never refuses. Otherwise
// E_FOPEN with errno set and the message "Couldn't write PATH: REASON", the
// reason "Permission denied" or "not a regular file" (folders, devices, FIFOs
// and sockets are never replaced).
int vemzo_check_write_target(const char *path);

// 0 when path is a regular file (a symbolic link to one counts), so a reader
// may open it; else E_FOPEN with the message set: "Couldn't open PATH: REASON"
// for a missing file, "PATH: not a regular file" for a folder, device, FIFO
// or socket (opening a FIFO would wait for a writer forever).
int vemzo_check_input_file(const char *path);

// Makes path a private folder (mode 0700, parents made 0700 as needed). An
// existing folder of the caller's with group or other permissions is
// tightened to 0700. 0, or E_FOPEN with the message set when path is not a
// folder, belongs to another user or cannot be made or tightened.
int vemzo_make_private_dir(const char *path);

// Streaming form of the atomic writer: open gives a stream on a temporary file
// beside path (NULL and *err = E_FOPEN, message set, on failure); commit
// flushes, syncs and renames it over path and frees the writer (0 or E_FOPEN,
// old file untouched on failure); abort removes the temporary file and frees
// the writer. Exactly one of commit or abort ends every writer.
struct AtomicFile;
// The data-file writer follows a symbolic link at path and replaces its
// target; the target must pass vemzo_check_write_target. A new file is made
// with mode 0644 less the umask, an existing one keeps its permissions.
AtomicFile *vemzo_atomic_file_open(const char *path, int *err);
// The private writer for the user's own files (history, logs, pid files):
// mode 0600 always, and a symbolic link at path is replaced itself, never
// followed. Every file written into the dot directory, by either writer, is
// written so.
AtomicFile *vemzo_atomic_file_open_private(const char *path, int *err);
FILE *vemzo_atomic_file_stream(AtomicFile *af);
int vemzo_atomic_file_commit(AtomicFile *af);
void vemzo_atomic_file_abort(AtomicFile *af);
