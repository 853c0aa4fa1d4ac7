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
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/session_files.h"
#include "vemzo/xmlutil.h"

namespace {

constexpr size_t CHUNK = 1 << 16;

struct ZipDiscard {
  void operator()(zip_t *z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

struct FdClose {
  int fd = -1;
  explicit FdClose(int f) : fd(f) {}
  FdClose(const FdClose &) = delete;
  FdClose &operator=(const FdClose &) = delete;
  ~FdClose() {
    if (fd >= 0)
      close(fd);
  }
};

int sys_error(const char *what, const std::string &path, int errnum) {
  vemzo_errmsg_sprintf("%s %s: %s", what, path.c_str(), g_strerror(errnum));
  return E_FOPEN;
}

// ---- removal ----------------------------------------------------------------------

// Empties the folder open at dfd (which this function closes), never
// following a link; path names it in messages.
int empty_dir_at(int dfd, const std::string &path) {
  DIR *d = fdopendir(dfd);
  if (d == nullptr) {
    int e = errno;
    close(dfd);
    return sys_error("Couldn't open folder", path, e);
  }
  int err = 0;
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent *de = readdir(d)) {
    if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0)
      names.emplace_back(de->d_name);
  }
  for (const std::string &n : names) {
    std::string sub = path + "/" + n;
    struct stat st;
    if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT)
        continue;
      err = sys_error("Couldn't remove", sub, errno);
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      int sfd = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sfd < 0) {
        err = sys_error("Couldn't remove", sub, errno);
        break;
      }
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
  closedir(d);
  return err;
}

// ---- member names -----------------------------------------------------------------

// Why name cannot be a member of a session archive, or "" when it can. A
// trailing '/' marks a folder.
std::string bad_member_name(const std::string &name) {
  if (name.empty())
    return "has an empty name";
  if (name[0] == '/')
    return "is an absolute path";
  if (name.size() >= PATH_MAX)
    return "has a name too long for a path";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f)
      return "has a control character in its name";
    if (c == '\\')
      return "has a backslash in its name";
  }
  std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  if (body.empty())
    return "is an absolute path";
  size_t start = 0;
  while (start <= body.size()) {
    size_t slash = body.find('/', start);
    std::string part =
        body.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..")
      return "leads outside the session folder";
    if (part.empty() || part == ".")
      return "has an empty or '.' part in its name";
    if (part.size() > NAME_MAX)
      return "has a name too long for a path";
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return "";
}

struct Member {
  zip_uint64_t index;
  std::string rel; // the name below the top folder; "" for the folder itself
  bool is_dir;
  zip_uint64_t size;
};

int refuse(const char *fname, const std::string &member, const std::string &why, int err) {
  vemzo_errmsg_sprintf("Session file %s: the entry '%s' %s", fname, member.c_str(), why.c_str());
  return err;
}

// Checks every member of za before anything is inflated; fills top and the
// members to write.
int check_members(zip_t *za, const char *fname, const SessionUnzipLimits &lim, std::string &top,
                  std::vector<Member> &out) {
  zip_int64_t n = zip_get_num_entries(za, 0);
  if (n <= 0) {
    vemzo_errmsg_sprintf("Session file %s holds no files", fname);
    return E_DATA;
  }
  if (static_cast<uint64_t>(n) > lim.max_entries) {
    vemzo_errmsg_sprintf("Session file %s holds %lld entries, more than the %llu allowed", fname,
                         static_cast<long long>(n),
                         static_cast<unsigned long long>(lim.max_entries));
    return E_LIMIT;
  }
  std::set<std::string> seen, files, parents;
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; i++) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      vemzo_errmsg_sprintf("Session file %s: entry %lld cannot be read: %s", fname,
                           static_cast<long long>(i), zip_strerror(za));
      return E_DATA;
    }
    std::string name = st.name;
    std::string why = bad_member_name(name);
    if (!why.empty())
      return refuse(fname, name, why, E_DATA);
    bool is_dir = name.back() == '/';
    std::string body = is_dir ? name.substr(0, name.size() - 1) : name;

    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attr) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      mode_t type = static_cast<mode_t>(attr >> 16) & S_IFMT;
      if (type == S_IFLNK)
        return refuse(fname, name, "is a symbolic link", E_DATA);
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return refuse(fname, name, "is not a plain file or folder", E_DATA);
      if (type == S_IFDIR && !is_dir)
        return refuse(fname, name, "is a folder without a folder's name", E_DATA);
    }
    if (!seen.insert(body).second)
      return refuse(fname, name, "appears more than once", E_DATA);

    size_t slash = body.find('/');
    std::string first = body.substr(0, slash);
    if (top.empty())
      top = first;
    else if (first != top) {
      vemzo_errmsg_sprintf("Session file %s holds more than one top folder ('%s' and '%s')", fname,
                           top.c_str(), first.c_str());
      return E_DATA;
    }
    if (slash == std::string::npos && !is_dir)
      return refuse(fname, name, "is a file where the session folder should be", E_DATA);
    for (size_t p = body.find('/'); p != std::string::npos; p = body.find('/', p + 1))
      parents.insert(body.substr(0, p));
    if (!is_dir)
      files.insert(body);

    if (is_dir && st.size != 0)
      return refuse(fname, name, "is a folder holding data", E_DATA);
    if (st.size > lim.max_entry_size)
      return refuse(fname, name,
                    "is larger (" + std::to_string(st.size) + " bytes) than the " +
                        std::to_string(lim.max_entry_size) + " bytes allowed for one file",
                    E_LIMIT);
    if ((st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_COMP_METHOD) &&
        st.comp_method != ZIP_CM_STORE &&
        st.size / std::max<zip_uint64_t>(st.comp_size, 1) > lim.max_ratio)
      return refuse(fname, name, "declares a size its compressed data cannot reach", E_DATA);
    total += st.size;
    if (total > lim.max_total_size) {
      vemzo_errmsg_sprintf("Session file %s would unpack to more than the %llu bytes allowed",
                           fname, static_cast<unsigned long long>(lim.max_total_size));
      return E_LIMIT;
    }
    out.push_back(Member{static_cast<zip_uint64_t>(i),
                         slash == std::string::npos ? "" : body.substr(slash + 1), is_dir,
                         st.size});
  }
  for (const std::string &f : files)
    if (parents.count(f))
      return refuse(fname, f, "is both a file and a folder", E_DATA);
  // A session folder is "." and the session's name; the dot directory's
  // other entries (settings, packages, history) never are.
  if (top.size() < 2 || top[0] != '.')
    return refuse(fname, top, "is not the name of a session folder (\".name\")", E_DATA);
  struct statvfs vfs;
  if (statvfs(".", &vfs) == 0 &&
      static_cast<long double>(vfs.f_bavail) * vfs.f_frsize < static_cast<long double>(total)) {
    vemzo_errmsg_sprintf("Session file %s needs %llu bytes; the dot directory's disk has less free",
                         fname, static_cast<unsigned long long>(total));
    return E_LIMIT;
  }
  return 0;
}

// Makes each missing folder of rel (a '/'-separated path below root) 0700.
int make_parents(const std::string &root, const std::string &rel, bool include_last) {
  size_t end = include_last ? rel.size() : rel.rfind('/');
  if (end == std::string::npos || end == 0)
    return 0;
  for (size_t p = 0; p != std::string::npos && p <= end;) {
    size_t slash = rel.find('/', p);
    size_t stop = slash == std::string::npos || slash > end ? end : slash;
    std::string dir = root + "/" + rel.substr(0, stop);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return sys_error("Couldn't create folder", dir, errno);
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      vemzo_errmsg_sprintf("%s is not a folder", dir.c_str());
      return E_DATA;
    }
    if (stop == end)
      break;
    p = slash + 1;
  }
  return 0;
}

// Inflates one member into root/m.rel, refusing more bytes than it declares.
int write_member(zip_t *za, const Member &m, const std::string &root, const char *fname,
                 const std::string &member) {
  int err = make_parents(root, m.rel, false);
  if (err)
    return err;
  std::string path = root + "/" + m.rel;
  FdClose out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0)
    return sys_error("Couldn't write", path, errno);
  zip_file_t *zf = zip_fopen_index(za, m.index, 0);
  if (zf == nullptr) {
    vemzo_errmsg_sprintf("Session file %s: the entry '%s' cannot be read: %s", fname,
                         member.c_str(), zip_strerror(za));
    return E_DATA;
  }
  std::vector<char> buf(CHUNK);
  zip_uint64_t got = 0;
  for (;;) {
    zip_int64_t k = zip_fread(zf, buf.data(), buf.size());
    if (k < 0) {
      vemzo_errmsg_sprintf("Session file %s: the entry '%s' cannot be read: %s", fname,
                           member.c_str(), zip_file_strerror(zf));
      err = E_DATA;
      break;
    }
    if (k == 0)
      break;
    got += static_cast<zip_uint64_t>(k);
    if (got > m.size) {
      err = refuse(fname, member, "inflates beyond its declared size", E_DATA);
      break;
    }
    for (zip_int64_t off = 0; off < k;) {
      ssize_t w = write(out.fd, buf.data() + off, static_cast<size_t>(k - off));
      if (w < 0) {
        if (errno == EINTR)
          continue;
        err = sys_error("Couldn't write", path, errno);
        break;
      }
      off += w;
    }
    if (err)
      break;
  }
  zip_fclose(zf);
  if (!err && got != m.size)
    err = refuse(fname, member, "is shorter than its declared size", E_DATA);
  return err;
}

bool is_numbered(const std::string &name, const char *stem) {
  size_t n = strlen(stem);
  if (name.size() <= n || name.compare(0, n, stem) != 0)
    return false;
  return std::all_of(name.begin() + static_cast<long>(n), name.end(),
                     [](char c) { return g_ascii_isdigit(c); });
}

bool is_graph_file_name(const std::string &name) {
  return is_numbered(name, "graph.") || is_numbered(name, "plot.") ||
         g_str_has_suffix(name.c_str(), ".gp") || g_str_has_suffix(name.c_str(), ".plt");
}

// Adds folder rel (below the current directory) and everything in it to za.
int add_tree(zip_t *za, const std::string &rel, std::vector<std::string> &order, uint64_t &total,
             const SessionUnzipLimits &lim) {
  GDir *d = g_dir_open(rel.c_str(), 0, nullptr);
  if (d == nullptr)
    return sys_error("Couldn't open folder", rel, errno);
  std::vector<std::string> names;
  while (const char *e = g_dir_read_name(d))
    names.emplace_back(e);
  g_dir_close(d);
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string path = rel + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      return sys_error("Couldn't read", path, errno);
    if (S_ISDIR(st.st_mode)) {
      if (zip_dir_add(za, path.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        vemzo_errmsg_sprintf("Couldn't add %s to the session file: %s", path.c_str(),
                             zip_strerror(za));
        return E_FOPEN;
      }
      order.push_back(path + "/");
      if (int err = add_tree(za, path, order, total, lim))
        return err;
    } else if (S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
      if (static_cast<uint64_t>(st.st_size) > lim.max_entry_size || total > lim.max_total_size) {
        vemzo_errmsg_sprintf("%s: the session is too large for a session file", path.c_str());
        return E_LIMIT;
      }
      zip_source_t *src = zip_source_file(za, path.c_str(), 0, 0);
      zip_int64_t idx = src ? zip_file_add(za, path.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
      if (idx < 0) {
        zip_source_free(src);
        vemzo_errmsg_sprintf("Couldn't add %s to the session file: %s", path.c_str(),
                             zip_strerror(za));
        return E_FOPEN;
      }
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFREG | 0600) << 16);
      order.push_back(path);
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

bool same_folder(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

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
  if (int err = empty_dir_at(fd, path))
    return err;
  if (rmdir(path) != 0)
    return sys_error("Couldn't remove", path, errno);
  return 0;
}

int vemzo_make_session_dir(const char *dirname) {
  if (dirname == nullptr || *dirname == '\0' || strchr(dirname, '/') != nullptr ||
      strcmp(dirname, ".") == 0 || strcmp(dirname, "..") == 0) {
    vemzo_errmsg_sprintf("'%s' cannot name a session folder", dirname ? dirname : "");
    return E_INVARG;
  }
  char *path = vemzo_make_dotpath(dirname);
  struct stat st;
  int err = 0;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    vemzo_errmsg_sprintf("%s is a symbolic link, not a session folder", path);
    err = E_FOPEN;
  } else {
    err = vemzo_make_private_dir(path);
  }
  g_free(path);
  return err;
}

int vemzo_make_zipfile(const char *fname, const char *dirname) {
  if (fname == nullptr || *fname == '\0' || dirname == nullptr || *dirname == '\0') {
    vemzo_errmsg_set("vemzo_make_zipfile: a file name and a folder are needed");
    return E_INVARG;
  }
  std::string dir = dirname;
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  std::string why = bad_member_name(dir + "/");
  if (!why.empty()) {
    vemzo_errmsg_sprintf("%s cannot be zipped as a session folder: it %s", dirname, why.c_str());
    return E_INVARG;
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0)
    return sys_error("Couldn't open folder", dir, errno);
  if (!S_ISDIR(st.st_mode)) {
    vemzo_errmsg_sprintf("%s is not a folder", dir.c_str());
    return E_FOPEN;
  }
  if (int err = vemzo_check_write_target(fname))
    return err;

  // Where the file goes: a new one gets the data writer's mode, an existing
  // one (or the target of a link to one) keeps its own.
  struct stat tst;
  bool existed = stat(fname, &tst) == 0;
  mode_t mode = existed ? (tst.st_mode & 07777) : 0;
  char *target = g_file_read_link(fname, nullptr);
  std::string final_path = fname;
  if (target != nullptr) {
    // Replace what a link points at, as the data writer does.
    if (g_path_is_absolute(target)) {
      final_path = target;
    } else {
      char *base = g_path_get_dirname(fname);
      char *joined = g_build_filename(base, target, nullptr);
      final_path = joined;
      g_free(joined);
      g_free(base);
    }
    g_free(target);
  }
  std::string tmpl = final_path + ".XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  // made 0666 less the umask, the mode a new file keeps (reading the umask
  // would mean setting it, which is not safe beside other threads)
  int fd = g_mkstemp_full(tmp.data(), O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0)
    return sys_error("Couldn't write", final_path, errno);
  struct stat nst;
  if (!existed)
    mode = fstat(fd, &nst) == 0 ? (nst.st_mode & 0777) : 0600;
  close(fd);
  std::string tmp_path = tmp.data();

  int zerr = 0;
  Zip za(zip_open(tmp_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr));
  int err = 0;
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    vemzo_errmsg_sprintf("Couldn't write %s: %s", fname, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    err = E_FOPEN;
  } else {
    std::vector<std::string> order;
    uint64_t total = 0;
    SessionUnzipLimits lim;
    if (zip_dir_add(za.get(), dir.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
      vemzo_errmsg_sprintf("Couldn't add %s to the session file: %s", dir.c_str(),
                           zip_strerror(za.get()));
      err = E_FOPEN;
    } else {
      order.push_back(dir + "/");
      err = add_tree(za.get(), dir, order, total, lim);
    }
    if (!err) {
      if (zip_close(za.get()) != 0) {
        vemzo_errmsg_sprintf("Couldn't write %s: %s", fname, zip_strerror(za.get()));
        err = E_FOPEN;
      } else {
        za.release();
      }
    }
  }
  if (!err) {
    int sfd = open(tmp_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (sfd < 0 || fsync(sfd) != 0 || chmod(tmp_path.c_str(), mode) != 0)
      err = sys_error("Couldn't write", final_path, errno);
    if (sfd >= 0)
      close(sfd);
  }
  if (!err && rename(tmp_path.c_str(), final_path.c_str()) != 0)
    err = sys_error("Couldn't write", final_path, errno);
  if (err)
    g_remove(tmp_path.c_str());
  return err;
}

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
      if (!why.empty() || strchr(fn, '/') != nullptr) {
        vemzo_errmsg_sprintf("%s: the graph file '%s' %s", index.c_str(), fn,
                             why.empty() ? "lies outside the session folder" : why.c_str());
        err = E_DATA;
      } else {
        names.insert(fn);
      }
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
  if (zdirname != nullptr)
    *zdirname = nullptr;
  if (fname == nullptr || *fname == '\0' || zdirname == nullptr) {
    vemzo_errmsg_set("vemzo_unzip_session_file: a file name and a place for the folder are needed");
    return E_INVARG;
  }
  if (!same_folder(".", vemzo_dotdir())) {
    vemzo_errmsg_sprintf("A session file is unpacked only in the dot directory %s", vemzo_dotdir());
    return E_INVARG;
  }
  if (int err = vemzo_check_input_file(fname))
    return err;
  SessionUnzipLimits lim = limits ? *limits : SessionUnzipLimits();
  int zerr = 0;
  Zip za(zip_open(fname, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
  if (!za && zerr == ZIP_ER_EXISTS) {
    // libzip refuses a central directory that names one member twice
    vemzo_errmsg_sprintf("Session file %s: an entry appears more than once", fname);
    return E_DATA;
  }
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    vemzo_errmsg_sprintf("%s is not a session file: %s", fname, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return E_DATA;
  }
  std::string top;
  std::vector<Member> members;
  if (int err = check_members(za.get(), fname, lim, top, members))
    return err;

  if (int err = check_replaceable(top))
    return err;

  char tmpl[] = ".unpack-XXXXXX";
  if (g_mkdtemp_full(tmpl, 0700) == nullptr)
    return sys_error("Couldn't create folder in", vemzo_dotdir(), errno);
  std::string tmp = tmpl;
  int err = 0;
  for (const Member &m : members) {
    if (m.rel.empty())
      continue;
    std::string member = top + "/" + m.rel;
    err = m.is_dir ? make_parents(tmp, m.rel, true) : write_member(za.get(), m, tmp, fname, member);
    if (err)
      break;
  }
  if (!err)
    err = vemzo_session_check_graphs(tmp.c_str());
  if (!err) {
    struct stat st;
    if (lstat(top.c_str(), &st) == 0)
      err = vemzo_deltree(top.c_str());
    if (!err && rename(tmp.c_str(), top.c_str()) != 0)
      err = sys_error("Couldn't create folder", std::string(vemzo_dotdir()) + top, errno);
  }
  if (err) {
    std::string msg = vemzo_errmsg_get();
    vemzo_deltree(tmp.c_str());
    vemzo_errmsg_set(msg.c_str());
    return err;
  }
  *zdirname = g_strdup(top.c_str());
  return 0;
}
