// Session archives: the session folder in the dot directory, zipped into a
// session file and unpacked from one, and the removal of a folder tree.
// Archives come from outside: unpacking refuses anything that could write
// outside the new folder or run a command through a graph file.
#pragma once

#include <cstdint>

// Bounds on what unpacking a session file may write. The defaults serve every
// caller; tests pass smaller ones.
struct SessionUnzipLimits {
  uint64_t max_entries = 20000;          // members of the archive
  uint64_t max_entry_size = 4ULL << 30;  // inflated bytes of one member
  uint64_t max_total_size = 16ULL << 30; // inflated bytes of all members
  uint64_t max_ratio = 1100;             // inflated per compressed byte (deflate stays under it)
};

// Zips the folder dirname, a relative path from the current directory (such
// as ".results" while the dot directory is current), into the file fname;
// the members are named "dirname/..." with the folder's own entry first. The
// archive is written to a temporary file in fname's folder and renamed over
// fname only once complete, so a failure leaves an old fname as it was. An
// existing fname keeps its permissions; a new one gets 0666 less the umask.
// A folder holding a symbolic link or anything but files and folders is
// refused, as is one too large for vemzo_unzip_session_file to read back.
// 0, or an error code with the message set.
int vemzo_make_zipfile(const char *fname, const char *dirname);
// The same, the folder dirname (any path, absolute too) stored in the
// archive as arcname (a plain folder name such as ".results"), so a session
// kept in a folder of its own is written under the name its file gives it.
int vemzo_make_zipfile_as(const char *fname, const char *dirname, const char *arcname);

// Unpacks the session file fname into the current directory, which must be
// the dot directory (vemzo_dotdir). The archive must hold exactly one top
// folder, named "." and the session's name; *zdirname receives a new copy of
// that name (g_free) on success and NULL otherwise. Before anything is
// inflated every member is checked: names that are absolute, hold "..", "."
// or empty parts, a backslash or control bytes, symbolic links and other
// special members, names given twice (or as both a file and a folder), more
// members or declared bytes than the limits allow, and declared sizes no
// deflate stream can reach. A member that inflates beyond its declared size
// is refused while it is read. The folder is made 0700 under a temporary
// name, its graph files are checked (vemzo_session_check_graphs) and only
// then is it renamed to its own name. What the dot directory holds under
// that name gives way only when it is a session folder left from before
// (holding "session.xml", or empty) or a link (removed, not followed);
// anything else is refused with E_EXISTS and left alone. On any failure
// nothing of the archive is left. 0, or an error code with the message set
// (E_DATA for a malformed or hostile archive, E_LIMIT for one over the
// limits, E_PERMISSION for a graph that would run a command).
int vemzo_unzip_session_file(const char *fname, char **zdirname);
// The same with the caller's limits (NULL: the defaults).
int vemzo_unzip_session_file_limited(const char *fname, char **zdirname,
                                     const SessionUnzipLimits *limits);
// The same checks, but the folder is unpacked into a new private folder of
// the dot directory named prefix (".name", no separators) and six random
// characters, and left there: nothing the dot directory holds is replaced,
// so a running session, or another program's, keeps its folder. *zdirname
// gets the archive's folder name and *workname the new folder's name (both
// g_free) on success, NULL otherwise.
int vemzo_unzip_session_file_fresh(const char *fname, const char *prefix, char **zdirname,
                                   char **workname);

// Checks the gnuplot command files of the session folder dirpath before any
// is handed to gnuplot: every file that "session.xml" names as a session
// graph and every file named "graph.N" or "plot.N" or ending in ".gp" or
// ".plt". A line that would run a command (system, backticks, a pipe or
// "<cmd" as a file name, load, call, shell, a "!" line, macros) refuses the
// session, as does a graph file name in "session.xml" that is absolute or
// leads outside the folder. 0, or E_PERMISSION / E_DATA / E_FOPEN with the
// message naming the file and line.
int vemzo_session_check_graphs(const char *dirpath);

// Removes path and, when it is a folder, everything in it. Symbolic links
// are removed themselves, never followed, and the walk never leaves the
// tree. 0, or E_FOPEN with the message naming what could not be removed
// (a path that does not exist is an error too).
int vemzo_deltree(const char *path);

// Makes the session folder dirname (a plain name such as ".vemzo-1234", no
// separators) in the dot directory, private (0700); an existing one of the
// user's is kept and tightened to 0700. 0, or E_INVARG for a bad name and
// E_FOPEN (message set) when it cannot be made.
int vemzo_make_session_dir(const char *dirname);
