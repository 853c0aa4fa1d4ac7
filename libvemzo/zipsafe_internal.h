// Reading zip archives that come from outside (session files, zip packages,
// data collections): every member is checked before anything is inflated,
// and members are written only below a folder the caller made for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zip.h>

#include "vemzo/session_files.h"

namespace vzip {

struct ZipDiscard {
  void operator()(zip_t *z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

// How an archive is named in messages: "Session file NAME: the entry ..."
// and "NAME is not a session file".
struct Archive {
  const char *label;  // "Session file"
  const char *noun;   // "a session file"
  const char *folder; // what a ".." leads outside: "the session folder"
  const char *fname;
};

struct Member {
  zip_uint64_t index;
  std::string rel; // the name below the top folder; "" for the folder itself
  bool is_dir;
  zip_uint64_t size;
};

// E_FOPEN with the message "WHAT PATH: strerror".
int sys_error(const char *what, const std::string &path, int errnum);

// Why name cannot be a member (a trailing '/' marks a folder), or "" when it
// can; folder is what ".." would lead outside of.
std::string bad_member_name(const std::string &name, const char *folder);

// Sets "LABEL FNAME: the entry 'MEMBER' WHY" and returns err.
int refuse(const Archive &a, const std::string &member, const std::string &why, int err);

// Opens a.fname for reading (a regular file, consistent central directory).
int open_archive(const Archive &a, Zip &za);

// Checks every member of za before anything is inflated: names, links and
// special members, duplicates, one top folder (into top), the limits and
// impossible declared sizes. Fills the members to write and *total, the
// bytes they declare.
int check_members(zip_t *za, const Archive &a, const SessionUnzipLimits &lim, std::string &top,
                  std::vector<Member> &out, uint64_t *total);

// E_LIMIT (message set, naming where) when the disk holding dir has fewer
// than total bytes free.
int check_free_space(const char *dir, uint64_t total, const Archive &a, const char *where);

// Makes each missing folder of rel (a '/'-separated path below root) 0700.
int make_parents(const std::string &root, const std::string &rel, bool include_last);

// Writes the checked members below root (an existing private folder): files
// are created new (never over anything, never through a link) and may not
// inflate beyond their declared sizes.
int unpack_members(zip_t *za, const std::vector<Member> &members, const std::string &root,
                   const Archive &a, const std::string &top);

// Writes a zip at fname through fill, atomically: a temporary file beside
// the destination (or beside the target of a link at fname) is filled,
// closed, synced and renamed over it, so a failure leaves an old file as it
// was. An existing file keeps its permissions; a new one gets 0666 less the
// umask. fill returns 0 or an error code with the message set.
int write_zip_atomic(const char *fname, const std::function<int(zip_t *)> &fill);

} // namespace vzip
