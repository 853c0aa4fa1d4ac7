// The maker's server protocol: listings, downloads, a server database's
// index and series, the update check, manuals and package uploads. Requests
// are plain GETs below the server's base address ("BASE/list/databases",
// "BASE/db/NAME.vgz", "BASE/packages/NAME.zip", ...); uploads are a form POST.
#include "vemzo/remote.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "libvemzo/database/dbvalues_internal.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/netio.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/strings.h"
#include "vemzo/version.h"

namespace {

// Listings and small answers are far below this; a larger one is refused.
constexpr uint64_t TEXT_MAX = 16ULL << 20;
// The limit that the update check and the upload put on the server's answer: 1 << 20 is 1048576
// bytes, a sixteenth of TEXT_MAX.
constexpr uint64_t REPLY_MAX = 1ULL << 20;

// Joins the two parts as they are and adds no slash, so rel has to begin with one. Names taken
// from a caller must go through vemzo_url_escape before they become part of rel.
std::string server_url(int kind, const std::string &rel) {
  return std::string(vemzo_net_address(kind)) + rel;
}

// A file name the server may be asked for and that may be written locally:
// a plain name, no folder part, not hidden, no control characters.
int check_file_name(const char *name, const char *what) {
  // Null and empty names get E_INVARG and a message of their own, so callers may pass a user's
  // argument on untested. Any other refusal below is E_BADNAME.
  if (name == nullptr || *name == '\0') {
    vemzo_errmsg_sprintf("No %s was given", what);
    return E_INVARG;
  }
  const size_t n = std::strlen(name);
  // The length counts bytes, not characters. Refusing a leading dot also rules out "." and "..",
  // which hold no slash and would otherwise pass the loop as plain names.
  bool ok = n <= 255 && name[0] != '.' && g_utf8_validate(name, -1, nullptr);
  for (const char *p = name; ok && *p != '\0'; p++) {
    // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is
    // signed, and the test against 0x20 would refuse every accented name.
    const unsigned char c = static_cast<unsigned char>(*p);
    ok = c >= 0x20 && c != 0x7f && c != '/' && c != '\\';
  }
  if (!ok) {
    vemzo_errmsg_sprintf("Invalid %s: '%s'", what, name);
    return E_BADNAME;
  }
  return 0;
}

// Fetches a small text answer into a new string that the caller frees with g_free. *text is null
// after a failed request, so it can be freed either way. An empty answer gives an empty string,
// not null.
int get_text(const std::string &url, char **text, const char *what) {
  if (text == nullptr) {
    vemzo_errmsg_set("No place was given for the server's answer");
    return E_INVARG;
  }
  *text = nullptr;
  NetOptions opt;
  opt.max_bytes = TEXT_MAX;
  opt.what = what;
  std::string body;
  int err = vemzo_http_get(url.c_str(), body, opt);
  if (!err) {
    *text = g_strndup(body.data(), body.size());
  }
  return err;
}

// Whether the file at path starts with the given bytes; sets the message
// "WHAT from URL is not MUST" otherwise.
int check_magic(const char *path, const std::string &url, const char *what,
                const char *const *magics, const char *must) {
  // Eight bytes are exactly enough for the longest entry used here, the byte order mark (3)
  // followed by "<?xml" (5). A longer signature needs a larger buffer, or n >= len can't hold for
  // it.
  char head[8] = {0};
  FILE *fp = g_fopen(path, "rb");
  // A file that can't be opened counts as one with no bytes, so it ends in the same E_BADFORMAT as
  // a file with the wrong start.
  size_t n = fp == nullptr ? 0 : fread(head, 1, sizeof head, fp);
  if (fp != nullptr) {
    fclose(fp);
  }
  for (const char *const *m = magics; *m != nullptr; m++) {
    const size_t len = std::strlen(*m);
    // The length test comes first so that a file shorter than the signature isn't matched against
    // the zero bytes left in head.
    if (n >= len && std::memcmp(head, *m, len) == 0) {
      return 0;
    }
  }
  vemzo_errmsg_sprintf("The %s from %s is not %s: it was not kept", what,
                       vemzo_url_for_display(url.c_str()).c_str(), must);
  return E_BADFORMAT;
}

// Downloads url into path, with check_magic as the test of the content. The check is given the
// name of the file to look at as its own argument and doesn't assume it is path.
int get_file(const std::string &url, const char *path, const char *what, const char *const *magics,
             const char *must) {
  NetOptions opt;
  opt.what = what;
  // The lambda holds url and the other arguments by reference, so opt must not be kept beyond this
  // call.
  opt.check = [&](const char *tmp) { return check_magic(tmp, url, what, magics, must); };
  return vemzo_http_get_file(url.c_str(), path, opt);
}

// Each of these lists must end with a null pointer, because check_magic walks them until it meets
// one. A file passes if it starts with any one entry.
const char *const GZIP_MAGIC[] = {"\x1f\x8b", nullptr};
const char *const ZIP_MAGIC[] = {"PK\x03\x04", nullptr};
// Data collections may be gzip or zip, so both signatures are accepted whatever the file's suffix
// says.
const char *const COLLECTION_MAGIC[] = {"\x1f\x8b", "PK\x03\x04", nullptr};
const char *const PDF_MAGIC[] = {"%PDF-", nullptr};
// A package file is XML: it begins with its declaration (after a BOM, maybe).
const char *const VPK_MAGIC[] = {"<?xml", "\xef\xbb\xbf<?xml", nullptr};

// Downloads name (checked as a plain file name, called label in messages)
// from server kind at prefix + name + suffix into path, kept only when it
// starts as one of magics does.
int get_named_file(int kind, const char *prefix, const char *name, const char *suffix,
                   const char *label, const char *path, const char *what, const char *const *magics,
                   const char *must) {
  // The check has to come before the URL is built: std::string can't be made from a null name, and
  // a name with a slash would be a path of its own.
  int err = check_file_name(name, label);
  if (err) {
    return err;
  }
  const std::string url = server_url(kind, std::string(prefix) + vemzo_url_escape(name) + suffix);
  return get_file(url, path, what, magics, must);
}

// The position in this table is the month number that struct tm uses, with Jan as 0, so the order
// matters. The names are fixed English ones and don't follow the user's locale.
const char *month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// ---- Listings -----------------------------------------------------------------

int list_remote_dbs(char **text) {
  return get_text(server_url(NET_PACKAGE_SERVER, "/list/databases"), text,
                  "the server's databases");
}

// Category 0 asks for all packages and sends no query; a positive number is sent as the category
// parameter. Negative numbers are refused before any request is made.
int list_remote_function_packages(char **text, int category) {
  std::string rel = "/list/packages";
  if (category < 0) {
    vemzo_errmsg_sprintf("Invalid package category %d", category);
    return E_INVARG;
  }
  if (category > 0) {
    rel += "?category=" + std::to_string(category);
  }
  return get_text(server_url(NET_PACKAGE_SERVER, rel), text, "the server's packages");
}

int list_remote_data_packages(char **text) {
  return get_text(server_url(NET_PACKAGE_SERVER, "/list/data"), text,
                  "the server's data collections");
}

// Reads one listing line: two skipped words, then month, day, time, year and file name. Returns 0
// on success and 1 for a line that doesn't fit, so headings and blank lines can be passed over.
// fname needs room for 32 bytes; date and datestr may be null.
int read_remote_filetime(const char *line, char *fname, time_t *date, char *datestr) {
  char month[4] = {0};
  char hms[9] = {0};
  int day = 0, year = 0;
  if (line == nullptr || fname == nullptr) {
    return 1;
  }
  // Skipped fields aren't counted by sscanf, so a full line gives 5. The widths keep the words
  // within their buffers: 3 + 1 for month, 8 + 1 for hms, 31 + 1 for fname. A longer file name is
  // cut at 31 bytes.
  if (std::sscanf(line, "%*s%*s%3s%2d%8s%4d%31s", month, &day, hms, &year, fname) != 5) {
    return 1;
  }
  int mon = -1;
  for (int i = 0; i < 12; i++) {
    if (std::strcmp(month, month_names[i]) == 0) {
      mon = i;
    }
  }
  if (mon < 0 || day <= 0 || year < 2000) {
    return 1;
  }
  if (date != nullptr) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = day;
    // atoi stops at the colon, so "14:25:07" gives hour 14; minutes and seconds stay 0 from the
    // initialiser.
    tm.tm_hour = std::atoi(hms);
    // -1 lets mktime work out whether daylight saving time applies. The fields are taken as local
    // time.
    tm.tm_isdst = -1;
    *date = mktime(&tm);
  }
  if (datestr != nullptr) {
    // %4d and %2d bound year and day, so the text fits the caller's 11 bytes.
    char buf[32];
    // mon counts from 0 here and is printed from 1: "Mar" is index 2 and comes out as 03.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d", year, mon + 1, day);
    g_strlcpy(datestr, buf, 11);
  }
  return 0;
}

// Compares the local copy of a file with the server's time. The directories are tried in order and
// the first one that holds fname decides, so a newer copy further down isn't considered.
int remote_local_status(const char *fname, int kind, time_t server_time) {
  if (fname == nullptr || (kind != DB_SEARCH && kind != DATA_SEARCH && kind != FUNCS_SEARCH)) {
    return REMOTE_ACCESS_ERROR;
  }
  int n = 0;
  char **dirs = get_plausible_search_dirs(kind, &n);
  int status = REMOTE_NOT_INSTALLED;
  for (int i = 0; i < n; i++) {
    char *path = g_build_filename(dirs[i], fname, nullptr);
    GStatBuf st;
    const int rc = g_stat(path, &st);
    // errno is saved at once, since g_free below could change it before it is tested.
    const int e = errno;
    g_free(path);
    if (rc == 0) {
      // Both times must lag by more than 360 seconds. A copy unpacked just now may carry an old
      // modification time, but its status change time is recent, so it still counts as up to date.
      const bool stale =
          difftime(server_time, st.st_ctime) > 360 && difftime(server_time, st.st_mtime) > 360;
      status = stale ? REMOTE_NOT_UP_TO_DATE : REMOTE_UP_TO_DATE;
      break;
    }
    // A missing file or folder only means that the next directory is tried. Any other error, such
    // as a refused permission, ends the search, because it can't be said whether the file is
    // there.
    if (e != ENOENT && e != ENOTDIR) {
      status = REMOTE_ACCESS_ERROR;
      break;
    }
  }
  strings_array_free(dirs, n);
  return status;
}

// The strings are constants and must not be freed. REMOTE_ACCESS_ERROR and unknown values share
// the default text.
const char *remote_local_status_text(int status) {
  switch (status) {
  case REMOTE_NOT_INSTALLED:
    return "Not installed";
  case REMOTE_UP_TO_DATE:
    return "Up to date";
  case REMOTE_NOT_UP_TO_DATE:
    return "Not up to date";
  default:
    return "Unknown: access error";
  }
}

// ---- Downloads ----------------------------------------------------------------

char *get_download_path(const char *fname, int *err) {
  int e = check_file_name(fname, "file name");
  std::string dir;
  if (!e) {
    int kind = -1;
    if (g_str_has_suffix(fname, ".vgz")) {
      kind = DB_SEARCH;
    } else if (g_str_has_suffix(fname, ".tar.gz") || g_str_has_suffix(fname, ".tgz")) {
      kind = DATA_SEARCH;
    } else if (g_str_has_suffix(fname, ".vpk") || g_str_has_suffix(fname, ".zip")) {
      kind = FUNCS_SEARCH;
    }
    // Packages go to the install path that vemzo_package_install_path names; the other two kinds
    // go to the first plausible search directory, which is made here if it doesn't exist.
    if (kind == FUNCS_SEARCH) {
      const char *p = vemzo_package_install_path();
      if (p == nullptr) {
        e = E_FOPEN;
      } else {
        dir = p;
      }
    } else if (kind >= 0) {
      int n = 0;
      char **dirs = get_plausible_search_dirs(kind, &n);
      if (n > 0) {
        dir = dirs[0];
      }
      strings_array_free(dirs, n);
      // With no search directory dir stays empty, and the first test keeps an empty path from
      // reaching g_mkdir_with_parents. An existing folder is no error for that call.
      if (dir.empty() || g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        vemzo_errmsg_sprintf("Couldn't make the folder %s for %s", dir.c_str(), fname);
        e = E_FOPEN;
      }
    } else {
      vemzo_errmsg_sprintf("Couldn't determine download path for %s", fname);
      e = E_DATA;
    }
  }
  if (err != nullptr) {
    *err = e;
  }
  if (e) {
    return nullptr;
  }
  return g_build_filename(dir.c_str(), fname, nullptr);
}

int retrieve_remote_db(const char *dbname, const char *path) {
  return get_named_file(NET_PACKAGE_SERVER, "/db/", dbname, ".vgz", "database name", path,
                        "database", GZIP_MAGIC, "a compressed database");
}

int retrieve_remote_db_index(const char *dbname, char **text) {
  int err = check_file_name(dbname, "database name");
  if (err) {
    return err;
  }
  return get_text(server_url(NET_PACKAGE_SERVER, "/db/" + vemzo_url_escape(dbname) + "/index"),
                  text, dbname);
}

// Fetches one series as raw little-endian 4-byte floats and hands the decoded values to
// db_store_values, which gets Z. sinfo must already hold the series' name and its number of
// observations.
int get_remote_db_data(const char *dbbase, DbSeriesInfo *sinfo, double **Z) {
  if (sinfo == nullptr || Z == nullptr || sinfo->nobs <= 0 || sinfo->t1 < 0) {
    vemzo_errmsg_set("No database series was given");
    return E_DATA;
  }
  int err = check_file_name(dbbase, "database name");
  if (!err) {
    err = check_file_name(sinfo->varname, "series name");
  }
  if (err) {
    return err;
  }
  const std::string url =
      server_url(NET_PACKAGE_SERVER,
                 "/db/" + vemzo_url_escape(dbbase) + "/series/" + vemzo_url_escape(sinfo->varname));
  // Four bytes per observation, so 120 observations make 480 bytes. The product is formed in 64
  // bits, where a large nobs can't overflow.
  const uint64_t want = 4ULL * static_cast<uint64_t>(sinfo->nobs);
  NetOptions opt;
  opt.max_bytes = want;
  opt.what = sinfo->varname;
  std::string body;
  err = vemzo_http_get(url.c_str(), body, opt);
  if (err) {
    return err;
  }
  // max_bytes only bounds the answer from above. A short one must be caught here, or the loop
  // below would read beyond the end of body.
  if (body.size() != want) {
    vemzo_errmsg_sprintf("Series %s of %s: the server sent %zu bytes for %d observations",
                         sinfo->varname, dbbase, body.size(), sinfo->nobs);
    return E_DB;
  }
  std::vector<float> v(static_cast<size_t>(sinfo->nobs));
  const auto *b = reinterpret_cast<const unsigned char *>(body.data());
  for (size_t i = 0; i < v.size(); i++) {
    v[i] = db_float_from_le(b + 4 * i);
  }
  return db_store_values(v, sinfo, Z);
}

int retrieve_remote_function_package(const char *fname, const char *path, int flags) {
  if (flags != 0) {
    vemzo_errmsg_sprintf("retrieve_remote_function_package: unknown flags %d", flags);
    return E_BADOPT;
  }
  int err = check_file_name(fname, "package file name");
  if (err) {
    return err;
  }
  // A bare package name (the server browser's first column) is its .vpk.
  const std::string file = std::strchr(fname, '.') == nullptr ? std::string(fname) + ".vpk" : fname;
  // The suffix decides both the request and the signature expected: "abc" and "abc.vpk" must start
  // as XML, "abc.zip" as a zip file. A name with a dot but neither suffix is refused.
  const bool zip = g_str_has_suffix(file.c_str(), ".zip");
  if (!zip && !g_str_has_suffix(file.c_str(), ".vpk")) {
    vemzo_errmsg_sprintf("%s is not a package file name (.vpk or .zip)", fname);
    return E_INVARG;
  }
  return zip ? get_named_file(NET_PACKAGE_SERVER, "/packages/", file.c_str(), "",
                              "package file name", path, "package", ZIP_MAGIC, "a zip file")
             : get_named_file(NET_PACKAGE_SERVER, "/packages/", file.c_str(), "",
                              "package file name", path, "package", VPK_MAGIC, "a package file");
}

int retrieve_remote_vpk_content(const char *fname, const char *path) {
  // A null or empty name is let through on purpose here, so that get_named_file reports it as not
  // given rather than as the wrong type.
  if (fname != nullptr && *fname != '\0' && !g_str_has_suffix(fname, ".zip")) {
    vemzo_errmsg_sprintf("%s is not a zip package", fname);
    return E_INVARG;
  }
  return get_named_file(NET_PACKAGE_SERVER, "/packages/", fname, "/vpk", "package file name", path,
                        "package", VPK_MAGIC, "a package file");
}

// Asks the server which file holds a package and returns that name, to be freed with g_free, or
// null with the code in err.
char *retrieve_remote_pkg_filename(const char *pkgname, int *err) {
  int e = check_file_name(pkgname, "package name");
  char *text = nullptr;
  char *ret = nullptr;
  if (!e) {
    e = get_text(server_url(NET_PACKAGE_SERVER, "/packages/find?name=" + vemzo_url_escape(pkgname)),
                 &text, pkgname);
  }
  if (!e) {
    // The answer may end in a newline, which would spoil the exact comparison below.
    g_strstrip(text);
    const std::string vpk = std::string(pkgname) + ".vpk";
    const std::string zip = std::string(pkgname) + ".zip";
    // Only the two names that can belong to pkgname are accepted: for "abc" these are "abc.vpk"
    // and "abc.zip". The server's answer can therefore not steer a later download to another file
    // name.
    if (vpk == text || zip == text) {
      ret = g_strdup(text);
    } else if (*text == '\0') {
      vemzo_errmsg_sprintf("Package %s was not found on the server", pkgname);
      e = E_NOTFOUND;
    } else {
      vemzo_errmsg_sprintf("The server named an unexpected file for package %s", pkgname);
      e = E_DATA;
    }
  }
  g_free(text);
  if (err != nullptr) {
    *err = e;
  }
  return ret;
}

int retrieve_remote_files_package(const char *fname, const char *path) {
  return get_named_file(NET_PACKAGE_SERVER, "/data/", fname, "", "file name", path,
                        "data collection", COLLECTION_MAGIC, "a compressed archive");
}

int retrieve_addons_package(const char *path) {
  const std::string url = server_url(NET_PACKAGE_SERVER, "/data/addons.tar.gz");
  return get_file(url, path, "add-ons archive", GZIP_MAGIC, "a compressed archive");
}

int retrieve_manfile(const char *fname, const char *path) {
  return get_named_file(NET_DOC_SERVER, "/", fname, "", "manual name", path, "manual", PDF_MAGIC,
                        "a PDF file");
}

// The program's own version is part of the request. The answer is returned as it came, in a string
// the caller frees with g_free.
int get_update_info(char **text) {
  if (text != nullptr) {
    *text = nullptr;
  }
  const std::string url =
      server_url(NET_UPDATE_SERVER, "/latest?version=" VEMZO_VERSION "&os=linux");
  NetOptions opt;
  opt.max_bytes = REPLY_MAX;
  opt.what = "update information";
  opt.progress = false;
  if (text == nullptr) {
    vemzo_errmsg_set("No place was given for the server's answer");
    return E_INVARG;
  }
  std::string body;
  int err = vemzo_http_get(url.c_str(), body, opt);
  if (!err) {
    *text = g_strndup(body.data(), body.size());
  }
  return err;
}

// ---- Upload -------------------------------------------------------------------

int upload_function_package(const char *login, const char *pass, const char *fname, const char *buf,
                            size_t buflen, char **retbuf) {
  int err = 0;
  if (retbuf != nullptr) {
    *retbuf = nullptr;
  }
  if (login == nullptr || *login == '\0' || pass == nullptr || *pass == '\0') {
    vemzo_errmsg_set("A login and a password are needed to upload a package");
    err = E_INVARG;
  } else if (buf == nullptr || buflen == 0) {
    vemzo_errmsg_set("There is no package to upload");
    err = E_DATA;
  }
  std::string base;
  if (!err) {
    const char *slash = fname == nullptr ? nullptr : std::strrchr(fname, '/');
    // Only the last part of a local path is sent: "/home/me/abc.zip" becomes "abc.zip". A null
    // fname or one ending in a slash leaves an empty name, which check_file_name reports as
    // missing.
    base = slash != nullptr ? slash + 1 : (fname != nullptr ? fname : "");
    err = check_file_name(base.c_str(), "package file name");
  }
  if (!err) {
    std::vector<NetFormPart> parts(3);
    parts[0].name = "login";
    parts[0].value = login;
    parts[0].secret = true;
    parts[1].name = "pass";
    parts[1].value = pass;
    parts[1].secret = true;
    parts[2].name = "pkg";
    // The length is given explicitly because a zip file may hold zero bytes, at which a plain
    // string assignment would stop.
    parts[2].value.assign(buf, buflen);
    parts[2].filename = base;
    parts[2].content_type =
        g_str_has_suffix(base.c_str(), ".zip") ? "application/zip" : "application/xml";
    NetOptions opt;
    opt.max_bytes = REPLY_MAX;
    opt.what = base.c_str();
    std::string reply;
    const std::string url = server_url(NET_PACKAGE_SERVER, "/upload");
    err = vemzo_http_post(url.c_str(), parts, reply, opt);
    for (int i = 0; i < 2; i++) {
      std::fill(parts[i].value.begin(), parts[i].value.end(), '\0');
    }
    if (!err && retbuf != nullptr && !reply.empty()) {
      *retbuf = g_strndup(reply.data(), reply.size());
    }
  }
  std::fprintf(stderr, "upload_function_package: err = %d\n", err);
  return err;
}
