// The zip form of a function package (the package file with its PDF help,
// data files and examples under one folder named after it), and unpacking
// zips from outside into a folder of their own.
#include "vemzo/pkgfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "libvemzo/packages/pkgfiles_internal.h"
#include "libvemzo/zipsafe_internal.h"
#include "vemzo/errors.h"
#include "vemzo/fnpkg.h"
#include "vemzo/paths.h"
#include "vemzo/print.h"
#include "vemzo/session_files.h"
#include "vemzo/strings.h"

namespace {

using vpkg::dirname_of;
using vpkg::is_folder;
using vpkg::is_plain_file;

// A member to add: its name in the zip and the file it comes from ("" for a
// folder).
struct ZipEntry {
  // A folder's name ends in '/'; fill_zip relies on this when it cuts off the last character.
  std::string name;
  std::string src;
};

// Adds the folder src (named rel in the zip) and what it holds; links and
// special files are refused, so the zip never carries them.
int collect_tree(const std::string &src, const std::string &rel, std::vector<ZipEntry> &out) {
  // The names are read in full and the folder is closed before descending, so one folder is open
  // at a time however deep the tree is. GLib leaves out "." and "..".
  GDir *d = g_dir_open(src.c_str(), 0, nullptr);
  if (d == nullptr)
    return vzip::sys_error("Couldn't open folder", src, errno);
  std::vector<std::string> names;
  while (const char *e = g_dir_read_name(d))
    names.emplace_back(e);
  g_dir_close(d);
  // A folder gives its names in no fixed order; sorting makes the order of the members depend on
  // the names alone.
  std::sort(names.begin(), names.end());
  out.push_back(ZipEntry{rel + "/", ""});
  for (const std::string &n : names) {
    std::string s = src + "/" + n, r = rel + "/" + n;
    if (is_folder(s)) {
      if (int err = collect_tree(s, r, out))
        return err;
    } else if (is_plain_file(s)) {
      out.push_back(ZipEntry{r, s});
    } else {
      vemzo_errmsg_sprintf("%s: a package's files must be plain files or folders", s.c_str());
      return E_DATA;
    }
  }
  return 0;
}

void report_line(PrintBuffer *prn, bool marks, const std::string &what, bool ok) {
  if (prn == nullptr)
    return;
  if (marks)
    pprintf(prn, "%s %s\n", what.c_str(), ok ? "<@ok>" : "<@fail>");
  else
    pprintf(prn, "%s: %s\n", what.c_str(), ok ? "OK" : "failed");
}

// Runs as the callback of write_zip_atomic. libzip only notes the sources here and reads the files
// when the archive is closed, so they must stay in place until then.
int fill_zip(zip_t *za, const std::vector<ZipEntry> &entries) {
  for (const ZipEntry &e : entries) {
    zip_int64_t idx;
    bool dir = e.src.empty();
    if (dir) {
      std::string n = e.name.substr(0, e.name.size() - 1);
      idx = zip_dir_add(za, n.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t *src = zip_source_file(za, e.src.c_str(), 0, 0);
      idx = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
      // zip_file_add takes the source over when it succeeds; when it fails, the source must still
      // be freed here. Freeing null does nothing, which covers a failed zip_source_file.
      if (idx < 0)
        zip_source_free(src);
    }
    if (idx < 0) {
      vemzo_errmsg_sprintf("Couldn't add %s to the zip file: %s", e.name.c_str(), zip_strerror(za));
      return E_FOPEN;
    }
    // Permissions are fixed, not copied from the disk. For Unix entries the mode sits in the upper
    // 16 bits of the external attributes, hence the shift.
    zip_uint32_t mode = dir ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     mode << 16);
  }
  return 0;
}

// A zip's top folder name must be a plain name, so it lands as one entry of
// the destination folder.
bool plain_top_name(const std::string &top) {
  // The ban on a leading dot covers "." and "..", and it keeps top folders apart from the working
  // names ".old" and ".kept" used inside temporary folders.
  if (top.empty() || top[0] == '.' || top.size() > 255)
    return false;
  for (char c : top)
    if (!g_ascii_isalnum(c) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

} // namespace

// Each of the three result pointers may be null; the others are cleared first, so they are defined
// on early returns too. 0 is the answer both for a package that can go as a lone file and for one
// that could not be read.
int package_needs_zipping(const char *path, int *uses_pdf, char ***datafiles, int *n_files) {
  if (uses_pdf != nullptr)
    *uses_pdf = 0;
  if (datafiles != nullptr)
    *datafiles = nullptr;
  if (n_files != nullptr)
    *n_files = 0;
  if (path == nullptr) {
    vemzo_errmsg_set("package_needs_zipping: no package file given");
    return 0;
  }
  vpkg::PackageLook look;
  // With false the needs are not checked, so a package this program could not install can still be
  // looked at.
  if (vpkg::look_at_package(path, look, false) != 0)
    return 0;
  if (uses_pdf != nullptr)
    *uses_pdf = look.uses_pdf;
  if (datafiles != nullptr && !look.data_files.empty()) {
    char **S = nullptr;
    int n = 0;
    for (const std::string &f : look.data_files)
      strings_array_add(&S, &n, f.c_str());
    *datafiles = S;
    if (n_files != nullptr)
      *n_files = n;
  } else if (n_files != nullptr) {
    *n_files = static_cast<int>(look.data_files.size());
  }
  return look.uses_pdf || !look.data_files.empty();
}

// Builds the whole member list first and checks each file on the way; the zip is written at the
// end, so a missing file is found before there is any output. Each item gets its report line
// before its error is returned.
int package_make_zipfile(const char *vpkpath, int uses_pdf, char **datafiles, int n_files,
                         char **zipname, const char *dest, OptionFlags opt, PrintBuffer *prn) {
  if (zipname != nullptr)
    *zipname = nullptr;
  if (vpkpath == nullptr || *vpkpath == '\0') {
    vemzo_errmsg_set("package_make_zipfile: no package file given");
    return E_INVARG;
  }
  // Without either, the zip would go to the default path and the caller could not learn where.
  if (zipname == nullptr && (dest == nullptr || *dest == '\0')) {
    vemzo_errmsg_set("package_make_zipfile: neither a destination nor a place for the zip's "
                     "name was given");
    return E_INVARG;
  }
  if (opt & ~vemzo_opt('G')) {
    vemzo_errmsg_set("package_make_zipfile: the only option is G (marked report lines)");
    return E_BADOPT;
  }
  if (n_files < 0 || (n_files > 0 && datafiles == nullptr)) {
    vemzo_errmsg_set("package_make_zipfile: the data files are not given");
    return E_INVARG;
  }
  bool marks = (opt & vemzo_opt('G')) != 0;
  // The base name sets the names inside the zip: "dir/pk.vpk" gives the folder "pk/" and the
  // member "pk/pk.vpk".
  std::string vpk = vpkpath, name = vpkg::package_name_of(vpk);
  if (!vpkg::valid_package_name(name)) {
    vemzo_errmsg_sprintf("%s: a package file's name must be a letter, then letters, digits or "
                         "'_' (at most 31), then \".vpk\"",
                         vpkpath);
    return E_INVARG;
  }
  std::string dir = dirname_of(vpk);
  std::vector<ZipEntry> entries = {{name + "/", ""}, {name + "/" + name + ".vpk", vpk}};
  int err = is_plain_file(vpk) ? 0 : E_FOPEN;
  report_line(prn, marks, "Package file " + name + ".vpk", err == 0);
  if (err) {
    vemzo_errmsg_sprintf("Couldn't open %s: not a plain file", vpkpath);
    return err;
  }
  if (uses_pdf) {
    // Whether the PDF is found beside the package file or in doc, in the zip it lies beside the
    // package file.
    std::string pdf = dir + "/" + name + ".pdf";
    if (!is_plain_file(pdf))
      pdf = dir + "/doc/" + name + ".pdf";
    bool ok = is_plain_file(pdf);
    report_line(prn, marks, "PDF help " + name + ".pdf", ok);
    if (!ok) {
      vemzo_errmsg_sprintf("The PDF help %s.pdf is neither beside %s nor in its doc folder",
                           name.c_str(), vpkpath);
      return E_FOPEN;
    }
    entries.push_back(ZipEntry{name + "/" + name + ".pdf", pdf});
  }
  for (int i = 0; i < n_files; i++) {
    std::string rel = datafiles[i] ? datafiles[i] : "";
    std::string why = vzip::bad_member_name(rel, "the package folder");
    bool ok = why.empty() && rel.back() != '/' && is_plain_file(dir + "/" + rel);
    report_line(prn, marks, "Data file " + rel, ok);
    if (!ok) {
      vemzo_errmsg_sprintf("Package %s: the data file '%s' %s", name.c_str(), rel.c_str(),
                           why.empty() ? "is not a plain file beside the package" : why.c_str());
      return E_FOPEN;
    }
    std::string member = name + "/" + rel;
    // the folders leading to it come first
    for (size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1)) {
      // For package pk and "data/raw/x.csv" the slashes at 4 and 8 give "pk/data/" and
      // "pk/data/raw/"; the file follows them. A folder entered for an earlier data file is not
      // entered again.
      std::string d = name + "/" + rel.substr(0, p) + "/";
      bool have = false;
      for (const ZipEntry &e : entries)
        have = have || e.name == d;
      if (!have)
        entries.push_back(ZipEntry{d, ""});
    }
    entries.push_back(ZipEntry{member, dir + "/" + rel});
  }
  if (is_folder(dir + "/examples")) {
    err = collect_tree(dir + "/examples", name + "/examples", entries);
    report_line(prn, marks, "Examples folder", err == 0);
    if (err)
      return err;
  }
  std::string out;
  if (dest != nullptr && *dest != '\0') {
    out = dest;
  } else {
    char *p = vemzo_make_dotpath((name + ".zip").c_str());
    out = p;
    g_free(p);
  }
  err =
      vzip::write_zip_atomic(out.c_str(), [&](zip_t *za) -> int { return fill_zip(za, entries); });
  report_line(prn, marks, "Zip file " + out, err == 0);
  if (err)
    return err;
  // A copy that the caller frees with g_free; on failure *zipname stays null, as set at the top.
  if (zipname != nullptr)
    *zipname = g_strdup(out.c_str());
  return 0;
}

// Names, sizes and disk space are checked for the whole archive before a folder is made, so a
// refused zip writes nothing. The hidden folder lies inside dir itself, so that
// move_folder_into_place can finish with a rename. tmpdir is set only on success.
int vpkg::unzip_to_temp(const char *zipname, const char *dir, std::string &tmpdir,
                        std::string &top) {
  tmpdir.clear();
  top.clear();
  const vzip::Archive arc{"Zip file", "a zip file", "its own folder", zipname};
  vzip::Zip za;
  if (int err = vzip::open_archive(arc, za))
    return err;
  std::vector<vzip::Member> members;
  uint64_t total = 0;
  SessionUnzipLimits lim;
  if (int err = vzip::check_members(za.get(), arc, lim, top, members, &total))
    return err;
  if (!plain_top_name(top))
    return vzip::refuse(arc, top, "is not a plain folder name", E_DATA);
  if (int err = vzip::check_free_space(dir, total, arc, "the destination's disk"))
    return err;
  std::string tmp;
  if (int err = vpkg::make_hidden_temp(dir, tmp))
    return err;
  std::string root = tmp + "/" + top;
  int err = 0;
  if (g_mkdir(root.c_str(), 0700) != 0)
    err = vzip::sys_error("Couldn't create folder", root, errno);
  if (!err)
    err = vzip::unpack_members(za.get(), members, root, arc, top);
  if (err) {
    // Deleting may set a message of its own, so the one that tells the cause is put back
    // afterwards.
    std::string msg = vemzo_errmsg_get();
    vemzo_deltree(tmp.c_str());
    vemzo_errmsg_set(msg.c_str());
    top.clear();
    return err;
  }
  tmpdir = tmp;
  return 0;
}

// src, dest and tmpdir must lie on one file system, since rename does not work across two. src
// usually lies in tmpdir, which is deleted at the end.
int vpkg::move_folder_into_place(const std::string &src, const std::string &dest,
                                 const std::string &tmpdir) {
  struct stat st;
  std::string old;
  // lstat looks at a link itself, so a link at dest is removed while the folder it points to keeps
  // its contents.
  if (lstat(dest.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (g_remove(dest.c_str()) != 0)
        return vzip::sys_error("Couldn't remove", dest, errno);
    } else if (S_ISDIR(st.st_mode)) {
      // the old folder steps aside into the temporary one, then goes
      old = tmpdir + "/.old";
      // A rename onto a folder that is not empty fails, so the old one has to leave first. It is
      // moved and not deleted, so that it can come back if the next rename fails.
      if (rename(dest.c_str(), old.c_str()) != 0)
        return vzip::sys_error("Couldn't replace", dest, errno);
    } else {
      vemzo_errmsg_sprintf("%s is in the way: it is not a folder, and it is left as it is",
                           dest.c_str());
      return E_EXISTS;
    }
  }
  if (rename(src.c_str(), dest.c_str()) != 0) {
    // Saved because renaming the old folder back may change errno, and the message must give the
    // reason of the first failure.
    int e = errno;
    if (!old.empty())
      rename(old.c_str(), dest.c_str());
    return vzip::sys_error("Couldn't create folder", dest, e);
  }
  // This also deletes the old folder, which lies in tmpdir by now. A failure to delete is returned
  // although dest is already in place.
  return vemzo_deltree(tmpdir.c_str());
}

int vemzo_unzip_into(const char *zipname, const char *dirname) {
  if (zipname == nullptr || *zipname == '\0' || dirname == nullptr || *dirname == '\0') {
    vemzo_errmsg_set("vemzo_unzip_into: a zip file and a folder are needed");
    return E_INVARG;
  }
  struct stat st;
  if (stat(dirname, &st) != 0 || !S_ISDIR(st.st_mode)) {
    vemzo_errmsg_sprintf("vemzo_unzip_into: %s is not a folder", dirname);
    return E_FOPEN;
  }
  std::string tmpdir, top;
  if (int err = vpkg::unzip_to_temp(zipname, dirname, tmpdir, top))
    return err;
  std::string d = dirname;
  // "/data/in//" becomes "/data/in"; the size test leaves "/" as it is.
  while (d.size() > 1 && d.back() == '/')
    d.pop_back();
  int err = vpkg::move_folder_into_place(tmpdir + "/" + top, d + "/" + top, tmpdir);
  // On success move_folder_into_place has removed tmpdir already; on failure that is done here.
  if (err) {
    std::string msg = vemzo_errmsg_get();
    vemzo_deltree(tmpdir.c_str());
    vemzo_errmsg_set(msg.c_str());
  }
  return err;
}

namespace {

constexpr size_t TAR_BLOCK = 512;

// An octal field of a tar header; false for anything else (base-256 sizes
// included: no collection is that large).
bool tar_octal(const unsigned char *f, size_t len, uint64_t *out) {
  // "00000001750" with a closing zero byte gives 1 * 512 + 7 * 64 + 5 * 8 = 1000. Blanks may lead,
  // blanks or zero bytes may follow, and a field without any digit gives false.
  uint64_t v = 0;
  size_t i = 0;
  while (i < len && f[i] == ' ')
    i++;
  bool any = false;
  for (; i < len && f[i] >= '0' && f[i] <= '7'; i++) {
    // Another three bits would push the top ones out of 64, so such a number is refused instead of
    // wrapping.
    if (v > (UINT64_MAX >> 3))
      return false;
    v = (v << 3) | static_cast<uint64_t>(f[i] - '0');
    any = true;
  }
  for (; i < len; i++)
    if (f[i] != ' ' && f[i] != '\0')
      return false;
  *out = v;
  return any;
}

// A text that fills its field has no closing zero byte, so len must bound the scan.
std::string tar_text(const unsigned char *f, size_t len) {
  size_t n = 0;
  while (n < len && f[n] != '\0')
    n++;
  return std::string(reinterpret_cast<const char *>(f), n);
}

struct GzClose {
  void operator()(gzFile_s *g) const { gzclose(g); }
};

// gzread gives fewer bytes at the end of the data and -1 on an error; both count as false. n must
// fit an int, and the callers ask for 65536 bytes at most.
bool gz_read_all(gzFile g, void *buf, size_t n) {
  return gzread(g, buf, static_cast<unsigned>(n)) == static_cast<int>(n);
}

// Unpacks the gzip-compressed tar collection path below the new private
// folder tmp, checking each member as zip members are checked (names, one
// level of plain top folders, plain files and folders only, the limits)
// before its bytes are written. Fills the top folders met.
int untar_into(const char *path, const std::string &tmp, std::vector<std::string> &tops) {
  const vzip::Archive arc{"Collection", "a gzip-compressed tar file", "its own folder", path};
  std::unique_ptr<gzFile_s, GzClose> gz(gzopen(path, "rb"));
  if (!gz)
    return vzip::sys_error("Couldn't open", path, errno);
  SessionUnzipLimits lim;
  std::set<std::string> seen;
  uint64_t total = 0, entries = 0;
  std::vector<char> buf(1 << 16);
  // One turn per member: a header block, the data, then padding up to the next block. A turn must
  // read exactly that much, or the next header would be looked for in the wrong place.
  for (;;) {
    unsigned char h[TAR_BLOCK];
    if (!gz_read_all(gz.get(), h, TAR_BLOCK)) {
      vemzo_errmsg_sprintf("%s is not %s: it ends inside a header", path, arc.noun);
      return E_DATA;
    }
    // A block of zero bytes marks the end of the archive; the first one is enough, and nothing
    // after it is read.
    if (std::all_of(h, h + TAR_BLOCK, [](unsigned char c) { return c == 0; }))
      break;
    // The checksum is the sum of the header's bytes, with its own eight bytes (148 to 155) counted
    // as blanks.
    uint64_t sum = 0, want = 0;
    for (size_t i = 0; i < TAR_BLOCK; i++)
      sum += (i >= 148 && i < 156) ? ' ' : h[i];
    if (!tar_octal(h + 148, 8, &want) || want != sum) {
      vemzo_errmsg_sprintf("%s is not %s: a header's checksum is wrong", path, arc.noun);
      return E_DATA;
    }
    std::string name = tar_text(h, 100);
    // The ustar form splits long names: prefix "a/b" and name "c.txt" mean "a/b/c.txt".
    if (memcmp(h + 257, "ustar", 5) == 0) {
      std::string prefix = tar_text(h + 345, 155);
      if (!prefix.empty())
        name = prefix + "/" + name;
    }
    uint64_t size = 0;
    if (!tar_octal(h + 124, 12, &size))
      return vzip::refuse(arc, name, "has a size that cannot be read", E_DATA);
    // "./data/x.csv" becomes "data/x.csv", so that its top folder is data and not ".".
    char type = static_cast<char>(h[156]);
    if (name.compare(0, 2, "./") == 0)
      name = name.substr(2);
    if (name.empty() && type == '5')
      continue; // the archive's "./"
    if (++entries > lim.max_entries) {
      vemzo_errmsg_sprintf("%s %s holds more than the %llu entries allowed", arc.label, path,
                           static_cast<unsigned long long>(lim.max_entries));
      return E_LIMIT;
    }
    // Plain files have type '0', or a zero byte in old archives. The refused types include the
    // extra header records with which some tar programs carry long names.
    bool is_dir = type == '5';
    if (type != '0' && type != '\0' && !is_dir)
      return vzip::refuse(arc, name,
                          type == '2'   ? "is a symbolic link"
                          : type == '1' ? "is a hard link"
                                        : "is not a plain file or folder",
                          E_DATA);
    if (is_dir && (name.empty() || name.back() != '/'))
      name += '/';
    std::string why = vzip::bad_member_name(name, arc.folder);
    if (!why.empty())
      return vzip::refuse(arc, name, why, E_DATA);
    // Compared without the closing slash, so a file and a folder of the same name clash too.
    std::string body = is_dir ? name.substr(0, name.size() - 1) : name;
    if (!seen.insert(body).second)
      return vzip::refuse(arc, name, "appears more than once", E_DATA);
    size_t slash = body.find('/');
    std::string top = body.substr(0, slash);
    if (slash == std::string::npos && !is_dir)
      return vzip::refuse(arc, name, "is a file where a folder should be", E_DATA);
    if (!plain_top_name(top))
      return vzip::refuse(arc, top, "is not a plain folder name", E_DATA);
    // The top folder is made when first met, through its own entry or through a file in it, so an
    // archive without folder entries works as well. tops keeps the order in which the folders are
    // later put in place.
    if (std::find(tops.begin(), tops.end(), top) == tops.end()) {
      tops.push_back(top);
      if (g_mkdir((tmp + "/" + top).c_str(), 0700) != 0)
        return vzip::sys_error("Couldn't create folder", tmp + "/" + top, errno);
    }
    // A folder's turn ends without reading any data, so a size here would put the next header out
    // of step.
    if (is_dir && size != 0)
      return vzip::refuse(arc, name, "is a folder holding data", E_DATA);
    if (size > lim.max_entry_size)
      return vzip::refuse(arc, name,
                          "is larger (" + std::to_string(size) + " bytes) than the " +
                              std::to_string(lim.max_entry_size) + " bytes allowed for one file",
                          E_LIMIT);
    total += size;
    if (total > lim.max_total_size) {
      vemzo_errmsg_sprintf("%s %s would unpack to more than the %llu bytes allowed", arc.label,
                           path, static_cast<unsigned long long>(lim.max_total_size));
      return E_LIMIT;
    }
    // Asked for each member, since a tar is read straight through and its total is not known
    // ahead, as a zip's is.
    if (int err = vzip::check_free_space(tmp.c_str(), size, arc, "the destination's disk"))
      return err;
    if (is_dir) {
      if (int err = vzip::make_parents(tmp, body, true))
        return err;
      continue;
    }
    if (int err = vzip::make_parents(tmp, body, false))
      return err;
    std::string out = tmp + "/" + body;
    // O_EXCL refuses a path that exists already, links included, so a member goes to a new file or
    // nowhere.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      return vzip::sys_error("Couldn't write", out, errno);
    int err = 0;
    // The data passes through buf in pieces: 150000 bytes take 65536, 65536 and 18928.
    for (uint64_t left = size; left > 0 && !err;) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
      if (!gz_read_all(gz.get(), buf.data(), k)) {
        err = vzip::refuse(arc, name, "is shorter than its declared size", E_DATA);
      } else {
        // write may take less than asked, so off moves by what was written. An interrupted call is
        // repeated; a write of 0 bytes sets no errno and is reported as a full disk.
        for (size_t off = 0; off < k && !err;) {
          ssize_t w = write(fd, buf.data() + off, k - off);
          if (w < 0 && errno == EINTR)
            continue;
          if (w <= 0)
            err = vzip::sys_error("Couldn't write", out, w < 0 ? errno : ENOSPC);
          else
            off += static_cast<size_t>(w);
        }
      }
      left -= k;
    }
    // Closed before err is looked at, so the descriptor is not lost; a half-written file goes when
    // the caller deletes tmp.
    close(fd);
    if (err)
      return err;
    // A size of 1300 leaves 1300 % 512 = 276, so 236 bytes are skipped. The outer % turns the 512
    // that a size of 1024 would give into 0.
    size_t pad = static_cast<size_t>((TAR_BLOCK - size % TAR_BLOCK) % TAR_BLOCK);
    if (pad > 0 && !gz_read_all(gz.get(), buf.data(), pad)) {
      vemzo_errmsg_sprintf("%s is not %s: it ends inside a member", path, arc.noun);
      return E_DATA;
    }
  }
  if (tops.empty()) {
    vemzo_errmsg_sprintf("%s %s holds no files", arc.label, path);
    return E_DATA;
  }
  return 0;
}

} // namespace

// The folders land beside the collection file. A zip is handed to vemzo_unzip_into as a whole; a
// tar may hold several top folders, which are put in place here one by one.
int unpack_files_collection(const char *path) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("unpack_files_collection: no file given");
    return E_INVARG;
  }
  bool tgz = has_suffix(path, ".tar.gz") || has_suffix(path, ".tgz");
  if (!tgz && !has_suffix(path, ".zip")) {
    vemzo_errmsg_sprintf("%s: a files collection must be a .tar.gz or .zip file", path);
    return E_INVARG;
  }
  if (int err = vemzo_check_input_file(path))
    return err;
  std::string dest = dirname_of(path);
  if (!tgz)
    return vemzo_unzip_into(path, dest.c_str());
  std::string tmp;
  if (int err = vpkg::make_hidden_temp(dest, tmp))
    return err;
  std::vector<std::string> tops;
  int err = untar_into(path, tmp, tops);
  // every folder is complete before the first one is put in place
  for (size_t i = 0; !err && i < tops.size(); i++) {
    // move_folder_into_place deletes the folder it gets as tmpdir. Handing it tmp would delete the
    // folders still waiting there, so each turn makes a small one inside tmp, gone again when the
    // next turn needs the name.
    std::string keep = tmp + "/.kept";
    err = g_mkdir(keep.c_str(), 0700) == 0 ? 0
                                           : vzip::sys_error("Couldn't create folder", keep, errno);
    if (!err)
      err = vpkg::move_folder_into_place(tmp + "/" + tops[i], dest + "/" + tops[i], keep);
  }
  // Saved before the clean-up and set again after it; tmp is removed on success and on failure
  // alike.
  std::string msg = err ? vemzo_errmsg_get() : "";
  if (vemzo_file_exists(tmp.c_str()))
    vemzo_deltree(tmp.c_str());
  if (err)
    vemzo_errmsg_set(msg.c_str());
  return err;
}
