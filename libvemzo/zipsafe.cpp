// Checked reading of zip archives from outside: member names, kinds, sizes
// and counts are checked before anything is inflated, and members are
// written only below the caller's new folder.
#include "libvemzo/zipsafe_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "vemzo/errors.h"
#include "vemzo/paths.h"

namespace vzip {

namespace {

// Read and write step of 65536 bytes, so the memory for unpacking stays the same whatever size a
// member declares.
constexpr size_t CHUNK = 1 << 16;

// Owns one descriptor and closes it on each way out of the scope. Copying is deleted because two
// owners would close the same number twice.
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

// Inflates one member into root/m.rel, refusing more bytes than it declares.
int write_member(zip_t *za, const Member &m, const std::string &root, const Archive &a,
                 const std::string &member) {
  // An archive need not list its folders, so the ones above the file are made here; false leaves
  // out the last part, which is the file itself.
  int err = make_parents(root, m.rel, false);
  if (err)
    return err;
  std::string path = root + "/" + m.rel;
  // With O_CREAT, O_EXCL makes the open fail when anything already stands at path, a link
  // included.
  FdClose out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0)
    return sys_error("Couldn't write", path, errno);
  zip_file_t *zf = zip_fopen_index(za, m.index, 0);
  if (zf == nullptr) {
    vemzo_errmsg_sprintf("%s %s: the entry '%s' cannot be read: %s", a.label, a.fname,
                         member.c_str(), zip_strerror(za));
    return E_DATA;
  }
  std::vector<char> buf(CHUNK);
  zip_uint64_t got = 0;
  // Errors leave this loop by break rather than return, so that zf is closed below in every case.
  for (;;) {
    zip_int64_t k = zip_fread(zf, buf.data(), buf.size());
    if (k < 0) {
      vemzo_errmsg_sprintf("%s %s: the entry '%s' cannot be read: %s", a.label, a.fname,
                           member.c_str(), zip_file_strerror(zf));
      err = E_DATA;
      break;
    }
    if (k == 0)
      break;
    got += static_cast<zip_uint64_t>(k);
    // Tested before the chunk is written, so no more than m.size bytes reach the disk. With a
    // declared 100000, a first chunk of 65536 is written and a second of 40000 makes 105536 and is
    // refused. The limits in check_members were applied to declared sizes and hold only because of
    // this test.
    if (got > m.size) {
      err = refuse(a, member, "inflates beyond its declared size", E_DATA);
      break;
    }
    // write may take fewer bytes than asked, so off moves on by what was taken; after EINTR the
    // same bytes are tried again.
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
    // The break on a write error leaves only the inner loop; this one ends the reading.
    if (err)
      break;
  }
  zip_fclose(zf);
  if (!err && got != m.size)
    err = refuse(a, member, "is shorter than its declared size", E_DATA);
  return err;
}

} // namespace

// errnum is an argument so that the caller picks up errno before another call can change it.
int sys_error(const char *what, const std::string &path, int errnum) {
  vemzo_errmsg_sprintf("%s %s: %s", what, path.c_str(), g_strerror(errnum));
  return E_FOPEN;
}

// Returns the first reason found, worded to follow "the entry 'NAME'" in the message of refuse.
std::string bad_member_name(const std::string &name, const char *folder) {
  if (name.empty())
    return "has an empty name";
  if (name[0] == '/')
    return "is an absolute path";
  // PATH_MAX counts the closing NUL, hence >= and not >.
  if (name.size() >= PATH_MAX)
    return "has a name too long for a path";
  // Unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be negative and count
  // as control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f)
      return "has a control character in its name";
    // Only '/' separates parts below, so a name such as a\..\b would pass as a single part, though
    // a backslash separates folders on Windows.
    if (c == '\\')
      return "has a backslash in its name";
  }
  // Just one trailing '/' is the folder mark. "a//" becomes "a/", whose last part is empty and is
  // refused below.
  std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  if (body.empty())
    return "is an absolute path";
  size_t start = 0;
  // The <= lets start equal the size, which is how the empty part after a final '/' gets looked
  // at.
  while (start <= body.size()) {
    size_t slash = body.find('/', start);
    std::string part =
        body.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // The whole part is compared, so "a..b" is allowed, while "a/../b" is refused although it
    // would stay inside.
    if (part == "..")
      return std::string("leads outside ") + folder;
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

int refuse(const Archive &a, const std::string &member, const std::string &why, int err) {
  vemzo_errmsg_sprintf("%s %s: the entry '%s' %s", a.label, a.fname, member.c_str(), why.c_str());
  return err;
}

int open_archive(const Archive &a, Zip &za) {
  if (int err = vemzo_check_input_file(a.fname))
    return err;
  int zerr = 0;
  za.reset(zip_open(a.fname, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
  if (!za && zerr == ZIP_ER_EXISTS) {
    // libzip refuses a central directory that names one member twice
    vemzo_errmsg_sprintf("%s %s: an entry appears more than once", a.label, a.fname);
    return E_DATA;
  }
  if (!za) {
    // There is no zip_t to ask after a failed open, so the text comes from the bare code; it
    // belongs to ze and must be used before zip_error_fini.
    zip_error_t ze;
    zip_error_init_with_code(&ze, zerr);
    vemzo_errmsg_sprintf("%s is not %s: %s", a.fname, a.noun, zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return E_DATA;
  }
  return 0;
}

// One pass over the entries, then a last look at the collected names. top must come in empty, or
// its value is taken as the required top folder. out is appended to and may be partly filled on
// failure, so use it only after a return of 0.
int check_members(zip_t *za, const Archive &a, const SessionUnzipLimits &lim, std::string &top,
                  std::vector<Member> &out, uint64_t *ptotal) {
  zip_int64_t n = zip_get_num_entries(za, 0);
  if (n <= 0) {
    vemzo_errmsg_sprintf("%s %s holds no files", a.label, a.fname);
    return E_DATA;
  }
  // Checked before the loop, which also bounds how large the sets below can grow.
  if (static_cast<uint64_t>(n) > lim.max_entries) {
    vemzo_errmsg_sprintf("%s %s holds %lld entries, more than the %llu allowed", a.label, a.fname,
                         static_cast<long long>(n),
                         static_cast<unsigned long long>(lim.max_entries));
    return E_LIMIT;
  }
  // seen holds each name without its trailing '/', files the names that are not folders, and
  // parents each path that some entry needs to be a folder.
  std::set<std::string> seen, files, parents;
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; i++) {
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW gives the name's bytes as stored, without conversion, so the bytes checked
    // here are the ones the path is later built from.
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
      vemzo_errmsg_sprintf("%s %s: entry %lld cannot be read: %s", a.label, a.fname,
                           static_cast<long long>(i), zip_strerror(za));
      return E_DATA;
    }
    std::string name = st.name;
    std::string why = bad_member_name(name, a.folder);
    if (!why.empty())
      return refuse(a, name, why, E_DATA);
    bool is_dir = name.back() == '/';
    std::string body = is_dir ? name.substr(0, name.size() - 1) : name;

    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attr) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      // Entries made on Unix keep the file mode in the upper 16 bits. A mode of 0120777 there
      // masks to 0120000, a symbolic link; a type of 0 means none was recorded and is let through.
      mode_t type = static_cast<mode_t>(attr >> 16) & S_IFMT;
      if (type == S_IFLNK)
        return refuse(a, name, "is a symbolic link", E_DATA);
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return refuse(a, name, "is not a plain file or folder", E_DATA);
      if (type == S_IFDIR && !is_dir)
        return refuse(a, name, "is a folder without a folder's name", E_DATA);
    }
    // Since body has lost its '/', "s/a" and "s/a/" count as the same name.
    if (!seen.insert(body).second)
      return refuse(a, name, "appears more than once", E_DATA);

    // "s/data/x.xml" gives "s" as the top folder and later "data/x.xml" as rel; without a '/' the
    // whole body is the first part.
    size_t slash = body.find('/');
    std::string first = body.substr(0, slash);
    if (top.empty())
      top = first;
    else if (first != top) {
      vemzo_errmsg_sprintf("%s %s holds more than one top folder ('%s' and '%s')", a.label, a.fname,
                           top.c_str(), first.c_str());
      return E_DATA;
    }
    if (slash == std::string::npos && !is_dir)
      return refuse(a, name, std::string("is a file where ") + a.folder + " should be", E_DATA);
    // Adds each proper prefix: "s/a/b.txt" puts in "s" and "s/a".
    for (size_t p = body.find('/'); p != std::string::npos; p = body.find('/', p + 1))
      parents.insert(body.substr(0, p));
    if (!is_dir)
      files.insert(body);

    if (is_dir && st.size != 0)
      return refuse(a, name, "is a folder holding data", E_DATA);
    if (st.size > lim.max_entry_size)
      return refuse(a, name,
                    "is larger (" + std::to_string(st.size) + " bytes) than the " +
                        std::to_string(lim.max_entry_size) + " bytes allowed for one file",
                    E_LIMIT);
    // Stored members are left out since they are not compressed, and max avoids a division by
    // zero. The division rounds down: with a limit of 10 and 100 compressed bytes, 1099 bytes pass
    // and 1100 are refused.
    if ((st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_COMP_METHOD) &&
        st.comp_method != ZIP_CM_STORE &&
        st.size / std::max<zip_uint64_t>(st.comp_size, 1) > lim.max_ratio)
      return refuse(a, name, "declares a size its compressed data cannot reach", E_DATA);
    // Compared after each addition, so the sum never exceeds max_total_size by more than one
    // max_entry_size; the two limits together must fit in 64 bits.
    total += st.size;
    if (total > lim.max_total_size) {
      vemzo_errmsg_sprintf("%s %s would unpack to more than the %llu bytes allowed", a.label,
                           a.fname, static_cast<unsigned long long>(lim.max_total_size));
      return E_LIMIT;
    }
    out.push_back(Member{static_cast<zip_uint64_t>(i),
                         slash == std::string::npos ? "" : body.substr(slash + 1), is_dir,
                         st.size});
  }
  // Has to wait until all entries are in, because "s/a" may come before or after "s/a/b".
  for (const std::string &f : files)
    if (parents.count(f))
      return refuse(a, f, "is both a file and a folder", E_DATA);
  if (ptotal != nullptr)
    *ptotal = total;
  return 0;
}

// When statvfs itself fails the check passes and a full disk shows up as a write error instead.
// The product is taken in long double so that it cannot wrap.
int check_free_space(const char *dir, uint64_t total, const Archive &a, const char *where) {
  struct statvfs vfs;
  if (statvfs(dir, &vfs) == 0 &&
      static_cast<long double>(vfs.f_bavail) * vfs.f_frsize < static_cast<long double>(total)) {
    vemzo_errmsg_sprintf("%s %s needs %llu bytes; %s has less free", a.label, a.fname,
                         static_cast<unsigned long long>(total), where);
    return E_LIMIT;
  }
  return 0;
}

int make_parents(const std::string &root, const std::string &rel, bool include_last) {
  // end is where the last folder's path stops. For "a/b/c.txt" it is 3, giving "a" and "a/b"; with
  // include_last it is 9 and "a/b/c.txt" becomes a folder too.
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
    // EEXIST was accepted above because members share folders, so what stands there must be looked
    // at. lstat does not follow a link, so a link to a folder is refused.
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

// The order of members does not matter, since folders are made when first needed and accepted when
// already there. It stops at the first error and leaves what was written so far to the caller.
int unpack_members(zip_t *za, const std::vector<Member> &members, const std::string &root,
                   const Archive &a, const std::string &top) {
  for (const Member &m : members) {
    if (m.rel.empty())
      continue;
    std::string member = top + "/" + m.rel;
    int err = m.is_dir ? make_parents(root, m.rel, true) : write_member(za, m, root, a, member);
    if (err)
      return err;
  }
  return 0;
}

int write_zip_atomic(const char *fname, const std::function<int(zip_t *)> &fill) {
  if (int err = vemzo_check_write_target(fname))
    return err;

  // Where the file goes: a new one gets the data writer's mode, an existing
  // one (or the target of a link to one) keeps its own.
  struct stat tst;
  // stat follows links, so mode is that of the file a link points at; a link to nothing counts as
  // a new file.
  bool existed = stat(fname, &tst) == 0;
  mode_t mode = existed ? (tst.st_mode & 07777) : 0;
  char *target = g_file_read_link(fname, nullptr);
  std::string final_path = fname;
  if (target != nullptr) {
    // Replace what a link points at, as the data writer does.
    if (g_path_is_absolute(target)) {
      final_path = target;
    } else {
      // A relative target is meant from the link's own folder: /d/s.zip pointing at x/t.zip gives
      // /d/x/t.zip.
      char *base = g_path_get_dirname(fname);
      char *joined = g_build_filename(base, target, nullptr);
      final_path = joined;
      g_free(joined);
      g_free(base);
    }
    g_free(target);
  }
  // Beside the final file, because rename cannot cross file systems.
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
    // libzip writes the data only in zip_close, so whatever buffers fill gave to its sources must
    // outlive fill itself.
    err = fill(za.get());
    if (!err) {
      if (zip_close(za.get()) != 0) {
        vemzo_errmsg_sprintf("Couldn't write %s: %s", fname, zip_strerror(za.get()));
        err = E_FOPEN;
      } else {
        // A successful zip_close has freed the handle, so it must not be discarded again. After a
        // failed one the handle is still open and Zip discards it.
        za.release();
      }
    }
  }
  if (!err) {
    // Opened anew by name, as zip_close may have put another file at this path. The sync comes
    // before the rename so that the final name does not reach the new file before its data are on
    // disk.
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

} // namespace vzip
