// Session archives: zipping the session folder into a session file, unpacking
// a session file (from anywhere) into the dot directory without letting it
// write elsewhere, and removing folder trees.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "libvemzo/zipsafe_internal.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/session_files.h"
#include "vemzo/xmlutil.h"

namespace {

using vzip::sys_error;
using vzip::Zip;

// ---- removal ----------------------------------------------------------------------

// Empties the folder open at dfd (which this function closes), never
// following a link; path names it in messages.
int empty_dir_at(int dfd, const std::string &path) {
  // On success the stream owns dfd, so the closedir at the end closes it. Only when fdopendir
  // fails must dfd be closed by hand.
  DIR *d = fdopendir(dfd);
  if (d == nullptr) {
    // Save errno first, because close may change it before the message is made.
    int e = errno;
    close(dfd);
    return sys_error("Couldn't open folder", path, e);
  }
  int err = 0;
  // Collect the names before removing anything: POSIX does not say what readdir returns for
  // entries that change during a scan.
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent *de = readdir(d)) {
    if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0)
      names.emplace_back(de->d_name);
  }
  for (const std::string &n : names) {
    std::string sub = path + "/" + n;
    struct stat st;
    // Looking names up relative to the open folder, not by path, keeps the work inside this folder
    // even if a parent is renamed or swapped for a link meanwhile.
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has already vanished is as good as removed, so go on with the next one.
      if (errno == ENOENT)
        continue;
      err = sys_error("Couldn't remove", sub, errno);
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry has become a link or a file
      // since fstatat looked at it.
      int sfd = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sfd < 0) {
        err = sys_error("Couldn't remove", sub, errno);
        break;
      }
      // The recursive call closes sfd whether it succeeds or fails. The subfolder must be empty
      // before AT_REMOVEDIR can remove it.
      if ((err = empty_dir_at(sfd, sub)) != 0)
        break;
      if (unlinkat(dirfd(d), n.c_str(), AT_REMOVEDIR) != 0) {
        err = sys_error("Couldn't remove", sub, errno);
        break;
      }
    } else if (unlinkat(dirfd(d), n.c_str(), 0) != 0 && errno != ENOENT) {
      err = sys_error("Couldn't remove", sub, errno);
      break;
    }
  }
  // Failures in the loop break out instead of returning, so that the stream and its descriptor are
  // released on every path.
  closedir(d);
  return err;
}

// ---- member names -----------------------------------------------------------------

// Why name cannot be a member of a session archive, or "" when it can. A
// trailing '/' marks a folder.
std::string bad_member_name(const std::string &name) {
  return vzip::bad_member_name(name, "the session folder");
}

// True when name is stem followed by one or more ASCII digits and nothing else: with stem
// "graph.", "graph.12" passes, while "graph." and "graph.1a" do not.
bool is_numbered(const std::string &name, const char *stem) {
  size_t n = strlen(stem);
  if (name.size() <= n || name.compare(0, n, stem) != 0)
    return false;
  return std::all_of(name.begin() + static_cast<long>(n), name.end(),
                     [](char c) { return g_ascii_isdigit(c); });
}

// Picks graph files by name alone. vemzo_session_check_graphs uses it on the folder listing and
// adds the names that session.xml refers to, which need not match these patterns.
bool is_graph_file_name(const std::string &name) {
  return is_numbered(name, "graph.") || is_numbered(name, "plot.") ||
         g_str_has_suffix(name.c_str(), ".gp") || g_str_has_suffix(name.c_str(), ".plt");
}

// Adds folder rel (below the current directory) and everything in it to za,
// the members named from arc (rel's name in the archive) on.
int add_tree(zip_t *za, const std::string &rel, const std::string &arc,
             std::vector<std::string> &order, uint64_t &total, const SessionUnzipLimits &lim) {
  GDir *d = g_dir_open(rel.c_str(), 0, nullptr);
  if (d == nullptr)
    return sys_error("Couldn't open folder", rel, errno);
  std::vector<std::string> names;
  while (const char *e = g_dir_read_name(d))
    names.emplace_back(e);
  // Closing the folder before the loop means that recursion into deep trees does not hold one open
  // handle per level.
  g_dir_close(d);
  // Sorting makes the member order independent of the order in which the file system lists
  // entries.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string path = rel + "/" + n;
    std::string member = arc + "/" + n;
    struct stat st;
    // lstat reports a link as a link, so it ends in the refusal below and the file it points to is
    // not archived.
    if (lstat(path.c_str(), &st) != 0)
      return sys_error("Couldn't read", path, errno);
    if (S_ISDIR(st.st_mode)) {
      if (zip_dir_add(za, member.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        vemzo_errmsg_sprintf("Couldn't add %s to the session file: %s", path.c_str(),
                             zip_strerror(za));
        return E_FOPEN;
      }
      // The trailing '/' marks a folder. Folders count towards max_entries just as files do.
      order.push_back(member + "/");
      if (int err = add_tree(za, path, member, order, total, lim))
        return err;
    } else if (S_ISREG(st.st_mode)) {
      // total is shared by reference through the whole recursion, so the second limit covers the
      // entire session, while the first covers this one file.
      total += static_cast<uint64_t>(st.st_size);
      if (static_cast<uint64_t>(st.st_size) > lim.max_entry_size || total > lim.max_total_size) {
        vemzo_errmsg_sprintf("%s: the session is too large for a session file", path.c_str());
        return E_LIMIT;
      }
      // Start 0 and length 0 mean the whole file. libzip reads the contents only when the archive
      // is closed, so the file must stay in place until then.
      zip_source_t *src = zip_source_file(za, path.c_str(), 0, 0);
      zip_int64_t idx = src ? zip_file_add(za, member.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
      if (idx < 0) {
        // zip_file_add takes ownership of the source only when it succeeds. After a failure it is
        // still ours to free, and freeing a null source does nothing.
        zip_source_free(src);
        vemzo_errmsg_sprintf("Couldn't add %s to the session file: %s", path.c_str(),
                             zip_strerror(za));
        return E_FOPEN;
      }
      // Zip keeps the Unix mode in the upper 16 bits of the external attributes, hence the shift.
      // Each file is recorded as a regular one with mode 0600, whatever its mode on disk.
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFREG | 0600) << 16);
      order.push_back(member);
    } else {
      vemzo_errmsg_sprintf("%s: a session folder holds only files and folders; this is %s",
                           path.c_str(), S_ISLNK(st.st_mode) ? "a symbolic link" : "neither");
      return E_DATA;
    }
    if (order.size() > lim.max_entries) {
      vemzo_errmsg_sprintf("%s: the session has too many files for a session file", rel.c_str());
      return E_LIMIT;
    }
  }
  return 0;
}

// 0 when the dot directory's entry name may give way to an unpacked session
// folder: nothing is there, a link (removed, never followed), or a session
// folder left from before (holding "session.xml", or empty).
int check_replaceable(const std::string &name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return 0;
  if (S_ISDIR(st.st_mode)) {
    std::string index = name + "/session.xml";
    GDir *d = g_dir_open(name.c_str(), 0, nullptr);
    // g_dir_read_name leaves out "." and "..", so a null first name means an empty folder. A
    // folder that can't be opened doesn't count as empty and needs its session.xml to be found.
    bool empty = d != nullptr && g_dir_read_name(d) == nullptr;
    if (d != nullptr)
      g_dir_close(d);
    if (empty || lstat(index.c_str(), &st) == 0)
      return 0;
  }
  vemzo_errmsg_sprintf("The dot directory already holds %s, which is not a session folder: it "
                       "is left as it is and the session file is not opened",
                       name.c_str());
  return E_EXISTS;
}

// Unpacks fname: over the dot directory's entry of its own name, or, with a
// prefix, into a fresh folder whose name goes to *workname.
int real_unzip_session_file(const char *fname, char **zdirname, const char *prefix, char **workname,
                            const SessionUnzipLimits *limits);

// Compares device and inode instead of path text, so different spellings of a path, or a link to
// the folder, still match. It is false when either path can't be read.
bool same_folder(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

// Removes a file, a link or a whole folder tree. A link is itself unlinked and its target left
// alone, and a path that doesn't exist is an error. After a failure part of the tree may already
// be gone.
int vemzo_deltree(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("vemzo_deltree: no path given");
    return E_INVARG;
  }
  struct stat st;
  if (lstat(path, &st) != 0)
    return sys_error("Couldn't remove", path, errno);
  if (!S_ISDIR(st.st_mode)) {
    if (unlink(path) != 0)
      return sys_error("Couldn't remove", path, errno);
    return 0;
  }
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return sys_error("Couldn't remove", path, errno);
  // empty_dir_at takes over fd and closes it, so there is no close here on either path.
  if (int err = empty_dir_at(fd, path))
    return err;
  if (rmdir(path) != 0)
    return sys_error("Couldn't remove", path, errno);
  return 0;
}

// Takes a single name, not a path: a '/', "." or ".." would lead out of the dot directory or name
// the directory itself.
int vemzo_make_session_dir(const char *dirname) {
  if (dirname == nullptr || *dirname == '\0' || strchr(dirname, '/') != nullptr ||
      strcmp(dirname, ".") == 0 || strcmp(dirname, "..") == 0) {
    vemzo_errmsg_sprintf("'%s' cannot name a session folder", dirname ? dirname : "");
    return E_INVARG;
  }
  char *path = vemzo_make_dotpath(dirname);
  struct stat st;
  int err = 0;
  // lstat is needed to notice a link here, since stat would report the folder behind it.
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    vemzo_errmsg_sprintf("%s is a symbolic link, not a session folder", path);
    err = E_FOPEN;
  } else {
    err = vemzo_make_private_dir(path);
  }
  g_free(path);
  return err;
}

// dirname serves both as the place to read from and as the name in the archive, so it must itself
// pass the member name check. Use vemzo_make_zipfile_as when the two differ.
int vemzo_make_zipfile(const char *fname, const char *dirname) {
  return vemzo_make_zipfile_as(fname, dirname, dirname);
}

int vemzo_make_zipfile_as(const char *fname, const char *dirname, const char *arcname) {
  if (fname == nullptr || *fname == '\0' || dirname == nullptr || *dirname == '\0' ||
      arcname == nullptr || *arcname == '\0') {
    vemzo_errmsg_set("vemzo_make_zipfile: a file name and a folder are needed");
    return E_INVARG;
  }
  std::string dir = dirname;
  // "work//" becomes "work", while a lone "/" stays. Without this, member names would get doubled
  // slashes, and lstat below would follow a link written as "link/" instead of seeing the link.
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  std::string arc = arcname;
  while (arc.size() > 1 && arc.back() == '/')
    arc.pop_back();
  // the folder's own path may be absolute; its name in the archive is a member name
  std::string why = bad_member_name(arc + "/");
  if (!why.empty()) {
    vemzo_errmsg_sprintf("%s cannot be zipped as a session folder: it %s", arc.c_str(),
                         why.c_str());
    return E_INVARG;
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0)
    return sys_error("Couldn't open folder", dir, errno);
  if (!S_ISDIR(st.st_mode)) {
    vemzo_errmsg_sprintf("%s is not a folder", dir.c_str());
    return E_FOPEN;
  }
  return vzip::write_zip_atomic(fname, [&](zip_t *za) -> int {
    std::vector<std::string> order;
    uint64_t total = 0;
    // These are the same default limits that unpacking uses when its caller gives none.
    SessionUnzipLimits lim;
    if (zip_dir_add(za, arc.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
      vemzo_errmsg_sprintf("Couldn't add %s to the session file: %s", arc.c_str(),
                           zip_strerror(za));
      return E_FOPEN;
    }
    // The top folder goes in first and counts as one entry before add_tree adds what is in it.
    order.push_back(arc + "/");
    return add_tree(za, dir, arc, order, total, lim);
  });
}

// Gathers graph names from the folder listing and from session.xml, then checks each file once, as
// the set drops duplicates. Unpacking calls this while the session is still in its temporary
// folder, so a refused graph never reaches the final name.
int vemzo_session_check_graphs(const char *dirpath) {
  if (dirpath == nullptr || *dirpath == '\0') {
    vemzo_errmsg_set("vemzo_session_check_graphs: no folder given");
    return E_INVARG;
  }
  std::set<std::string> names;
  GDir *d = g_dir_open(dirpath, 0, nullptr);
  if (d == nullptr)
    return sys_error("Couldn't open folder", dirpath, errno);
  while (const char *e = g_dir_read_name(d))
    if (is_graph_file_name(e))
      names.insert(e);
  g_dir_close(d);

  std::string index = std::string(dirpath) + "/session.xml";
  // A folder without session.xml is no error: just the files picked by name are checked.
  if (vemzo_file_exists(index.c_str())) {
    xmlDoc *doc = nullptr;
    xmlNode *root = nullptr;
    if (int err = vemzo_xml_open_doc_root(index.c_str(), nullptr, &doc, &root))
      return err;
    xmlNode *graphs = vemzo_xml_child(root, "graphs");
    int err = 0;
    for (xmlNode *g = graphs ? graphs->children : nullptr; g && !err; g = g->next) {
      if (g->type != XML_ELEMENT_NODE ||
          strcmp(reinterpret_cast<const char *>(g->name), "session-graph") != 0)
        continue;
      char *fn = nullptr;
      if (!vemzo_xml_get_prop_as_string(g, "fname", &fn))
        continue;
      std::string why = bad_member_name(fn);
      // Graphs must lie directly in the session folder, so a name with a '/' is refused even when
      // it would be a valid member name.
      if (!why.empty() || strchr(fn, '/') != nullptr) {
        vemzo_errmsg_sprintf("%s: the graph file '%s' %s", index.c_str(), fn,
                             why.empty() ? "lies outside the session folder" : why.c_str());
        err = E_DATA;
      } else {
        names.insert(fn);
      }
      // The loop ends through its own condition once err is set, so fn and, after the loop, the
      // document are freed on failure too.
      g_free(fn);
    }
    vemzo_xml_free_doc(doc);
    if (err)
      return err;
  }
  for (const std::string &n : names) {
    std::string path = std::string(dirpath) + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue; // a graph that is missing is the reader's to report
    // Because lstat was used, a link fails this test as well, and plot_file_check_safe gets only
    // regular files.
    if (!S_ISREG(st.st_mode)) {
      vemzo_errmsg_sprintf("%s: a graph file must be a plain file", path.c_str());
      return E_DATA;
    }
    if (int err = plot_file_check_safe(path.c_str()))
      return err;
  }
  return 0;
}

int vemzo_unzip_session_file(const char *fname, char **zdirname) {
  return vemzo_unzip_session_file_limited(fname, zdirname, nullptr);
}

int vemzo_unzip_session_file_limited(const char *fname, char **zdirname,
                                     const SessionUnzipLimits *limits) {
  return real_unzip_session_file(fname, zdirname, nullptr, nullptr, limits);
}

// Unpacks into a new folder and leaves an existing session of the same name untouched. The prefix
// must start with '.' and hold no '/', so the folder stays directly in the dot directory.
// *workname is cleared first and stays null on every failure.
int vemzo_unzip_session_file_fresh(const char *fname, const char *prefix, char **zdirname,
                                   char **workname) {
  if (workname != nullptr)
    *workname = nullptr;
  if (prefix == nullptr || *prefix != '.' || strchr(prefix, '/') != nullptr ||
      workname == nullptr) {
    if (zdirname != nullptr)
      *zdirname = nullptr;
    vemzo_errmsg_set("vemzo_unzip_session_file_fresh: a folder prefix (\".name\") is needed");
    return E_INVARG;
  }
  return real_unzip_session_file(fname, zdirname, prefix, workname, nullptr);
}

namespace {

int real_unzip_session_file(const char *fname, char **zdirname, const char *prefix, char **workname,
                            const SessionUnzipLimits *limits) {
  if (zdirname != nullptr)
    *zdirname = nullptr;
  if (fname == nullptr || *fname == '\0' || zdirname == nullptr) {
    vemzo_errmsg_set("vemzo_unzip_session_file: a file name and a place for the folder are needed");
    return E_INVARG;
  }
  // The paths below are relative, so the current directory must be the dot directory. Otherwise
  // the unpacking, replacing and deleting would happen somewhere else.
  if (!same_folder(".", vemzo_dotdir())) {
    vemzo_errmsg_sprintf("A session file is unpacked only in the dot directory %s", vemzo_dotdir());
    return E_INVARG;
  }
  SessionUnzipLimits lim = limits ? *limits : SessionUnzipLimits();
  const vzip::Archive arc{"Session file", "a session file", "the session folder", fname};
  Zip za;
  if (int err = vzip::open_archive(arc, za))
    return err;
  std::string top;
  std::vector<vzip::Member> members;
  uint64_t total = 0;
  if (int err = vzip::check_members(za.get(), arc, lim, top, members, &total))
    return err;
  // A session folder is "." and the session's name; the dot directory's
  // other entries (settings, packages, history) never are.
  if (top.size() < 2 || top[0] != '.')
    return vzip::refuse(arc, top, "is not the name of a session folder (\".name\")", E_DATA);
  if (int err = vzip::check_free_space(".", total, arc, "the dot directory's disk"))
    return err;

  // Ask before unpacking, so that a refusal costs no disk work. With a prefix nothing gets
  // replaced and the question doesn't arise.
  if (prefix == nullptr) {
    if (int err = check_replaceable(top))
      return err;
  }

  // g_mkdtemp_full overwrites the X's in place, so tmpl then holds the real name: the prefix
  // ".job" gives ".job-" and six generated characters. Mode 0700 keeps other users out.
  std::string tmpl = prefix != nullptr ? std::string(prefix) + "-XXXXXX" : ".unpack-XXXXXX";
  if (g_mkdtemp_full(tmpl.data(), 0700) == nullptr)
    return sys_error("Couldn't create folder in", vemzo_dotdir(), errno);
  std::string tmp = tmpl;
  int err = vzip::unpack_members(za.get(), members, tmp, arc, top);
  // The graphs are checked before the folder gets its final name or is handed to the caller.
  if (!err)
    err = vemzo_session_check_graphs(tmp.c_str());
  if (!err && prefix != nullptr) {
    *workname = g_strdup(tmp.c_str());
  } else if (!err) {
    struct stat st;
    // rename can't put a folder over a link or a folder with files in it, so the old entry goes
    // first. By now the new session is fully unpacked and checked, so a bad archive doesn't cost
    // the user the old one.
    if (lstat(top.c_str(), &st) == 0)
      err = vemzo_deltree(top.c_str());
    if (!err && rename(tmp.c_str(), top.c_str()) != 0)
      err = sys_error("Couldn't create folder", std::string(vemzo_dotdir()) + top, errno);
  }
  if (err) {
    // Deleting the temporary folder may set a message of its own, so the one that explains the
    // failure is kept and put back.
    std::string msg = vemzo_errmsg_get();
    vemzo_deltree(tmp.c_str());
    vemzo_errmsg_set(msg.c_str());
    return err;
  }
  *zdirname = g_strdup(top.c_str());
  // *zdirname is the folder name from the archive in both modes. With a prefix the files are in
  // *workname instead. The caller owns both strings.
  return 0;
}

} // namespace
