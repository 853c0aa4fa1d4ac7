// The maker's servers: listings of the databases, function packages and data
// collections on offer, their downloads, the series of a database read
// straight from the server, the update check, the PDF manuals and package
// uploads (with the author's password kept only in the desktop keyring).
// Every call goes through the HTTP layer of netio.h, so the proxy setting,
// the progress callback and the size caps apply; downloads replace a local
// file only once complete, and nothing downloaded is run.
#pragma once

#include <cstddef>
#include <ctime>

// ---- Listings -----------------------------------------------------------------

// The listing of the server's databases, function packages (category 0 for
// all, else the server's category number) or data collections. Each entry is
// a line "%*s %*s Mon DD HH:MM:SS YYYY NAME" followed by the lines that
// describe it (read_remote_filetime tells entry lines apart). *text gets a
// new string (g_free), NULL on error. 0 or an error code with the message
// set (E_NET naming the URL and the HTTP status).
int list_remote_dbs(char **text);
int list_remote_function_packages(char **text, int category);
int list_remote_data_packages(char **text);

// Reads an entry line of a server listing: two skipped words, a month
// abbreviation ("Jan".."Dec"), the day, the time "HH:MM:SS", the year and the
// file name (at most 31 bytes, into fname, which holds 32). It is an entry
// when the month is known, the day above 0 and the year at least 2000. On an
// entry, *date (when not NULL) gets the local time of that day at the hour of
// the time field (minutes and seconds 0) and datestr (when not NULL, 11 bytes)
// "YYYY-MM-DD". 0 for an entry line, 1 otherwise (outputs then untouched but
// fname, which may have been written).
int read_remote_filetime(const char *line, char *fname, time_t *date, char *datestr);

// The local status of a server item.
enum RemoteLocalStatus {
  REMOTE_NOT_INSTALLED = 0,
  REMOTE_UP_TO_DATE = 1,
  REMOTE_NOT_UP_TO_DATE = 2,
  REMOTE_ACCESS_ERROR = 3
};

// The status of the server's file fname (kind: a SearchDirKind of
// pkgfiles.h, DB_SEARCH, DATA_SEARCH or FUNCS_SEARCH) against the copies in
// the folders of get_plausible_search_dirs, first found first: "not up to
// date" when server_time is more than 360 seconds later than both the copy's
// status-change and modification times, else "up to date"; a folder without
// the file passes to the next; any other failure to examine it, or another
// kind, is an access error.
int remote_local_status(const char *fname, int kind, time_t server_time);

// The English status text ("Not installed", "Up to date", "Not up to date",
// "Unknown: access error"); static, untranslated (callers translate).
const char *remote_local_status_text(int status);

// ---- Downloads ----------------------------------------------------------------

// Where the server's file fname is put: a database container (".vgz") in the
// user's database folder, a package (".vpk", ".zip") in the package install
// folder, a data collection (".tar.gz") in the user's data folder; each made
// 0700 when missing. A new string (g_free), or NULL with *err (may be NULL)
// set and the message naming the file.
char *get_download_path(const char *fname, int *err);

// Downloads the server's database dbname (without extension) as its
// container "dbname.vgz" to path (vgz_extract unpacks it). 0 or an error.
int retrieve_remote_db(const char *dbname, const char *path);

// The index text of the server's database dbname (the native ".idx" form:
// a header line, then two lines per series). *text gets a new string
// (g_free). 0 or an error code with the message set.
int retrieve_remote_db_index(const char *dbname, char **text);

// Downloads the server's package file fname (NAME.vpk or NAME.zip; a bare
// NAME stands for NAME.vpk) to path. flags must be 0 (E_BADOPT otherwise).
// 0 or an error.
int retrieve_remote_function_package(const char *fname, const char *path, int flags);

// Downloads only the package file NAME.vpk held in the server's zip package
// fname (NAME.zip) to path, for showing its information. 0 or an error.
int retrieve_remote_vpk_content(const char *fname, const char *path);

// The server's file name of the package pkgname ("NAME.vpk" or "NAME.zip").
// A new string (g_free), or NULL with *err (may be NULL) set and the message.
char *retrieve_remote_pkg_filename(const char *pkgname, int *err);

// Downloads the server's data collection fname (".tar.gz" or ".zip") to
// path (unpack_files_collection unpacks it). 0 or an error.
int retrieve_remote_files_package(const char *fname, const char *path);

// Downloads the official add-ons archive ("addons.tar.gz") to path.
int retrieve_addons_package(const char *path);

// Downloads the PDF manual fname (a plain file name such as
// "vemzo-guide-a4.pdf") from the documentation server to path; the file is
// kept only when it starts as a PDF does. 0 or an error.
int retrieve_manfile(const char *fname, const char *path);

// Asks the update server about the latest release: *text gets the answer
// (g_free): "server-latest: VERSION", "message: TEXT" or another text.
// 0 or an error code with the message set.
int get_update_info(char **text);

// ---- Upload -------------------------------------------------------------------

// Sends the package file fname (its last path element is used) with the
// bytes buf[0..buflen) to the package server under the author's login and
// password, for approval. *retbuf (may be NULL) gets the server's reply text
// (g_free) or NULL. The login and password go only into the request: never
// into a message, a log line or a file. "upload_function_package: err = %d"
// goes to standard error. 0 or an error code with the message set.
int upload_function_package(const char *login, const char *pass, const char *fname, const char *buf,
                            size_t buflen, char **retbuf);

// The password stored for login in the desktop keyring (libsecret) under the
// package server's address. *pass gets a new string (free it with
// upload_password_free), NULL when none is stored or no keyring can be
// reached (that is not an error). 0, or an error code with the message set
// when the keyring answered with a failure.
int upload_password_lookup(const char *login, char **pass);

// Stores pass for login in the desktop keyring. When no keyring service can
// be reached the password is simply not stored: E_NOTIMP with the message
// "No keyring is available: the password was not stored". 0 on success.
int upload_password_store(const char *login, const char *pass);

// Removes a stored password for login (0 also when none was stored).
int upload_password_forget(const char *login);

// Wipes and frees a password from upload_password_lookup (NULL allowed).
void upload_password_free(char *pass);

// ---- The server's databases ---------------------------------------------------

// get_remote_db_data (dbread.h) fetches one series of a server database: the
// values of series sinfo->varname of database dbbase, sinfo->nobs 4-byte
// little-endian floats, NaN for missing.
