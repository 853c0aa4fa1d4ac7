// HTTP transfers of the core library (libcurl): GET into memory or into a
// file, POST of a form, with size caps, timeouts, the user's proxy setting,
// redirects kept on the same host, progress reporting with cancellation and
// certificate checks that are never switched off. Every failure returns an
// error code with a message that names the URL (and the HTTP status).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- Settings ---------------------------------------------------------------

// Takes the user's proxy settings: with useproxy nonzero and dbproxy not
// empty every transfer goes through that HTTP proxy ("host:port" or a URL);
// otherwise no proxy is used (the environment's http_proxy variables are
// ignored too, so the setting alone decides). The text is copied.
void vemzo_www_init(const char *dbproxy, int useproxy);

// The proxy in use ("" for none). Borrowed: valid until the next
// vemzo_www_init.
const char *vemzo_www_proxy(void);

// The base addresses the core talks to, each without a final '/'. The value
// is, in this order of precedence: the environment variable (so that one run,
// or a test, can point elsewhere), one set by vemzo_set_net_address, the
// user's configuration file "servers.conf" in the configuration folder
// (g_get_user_config_dir()/vemzo/; group [servers], keys "packages", "docs",
// "update" and "dbnomics"), the built-in default.
enum NetAddress {
  NET_PACKAGE_SERVER = 0, // listings, databases, packages, uploads
                          // (VEMZO_SERVER_URL)
  NET_DOC_SERVER = 1,     // PDF manuals (VEMZO_DOC_SERVER_URL)
  NET_UPDATE_SERVER = 2,  // the update check (VEMZO_UPDATE_URL)
  NET_DBNOMICS = 3,       // the DB.NOMICS web API (VEMZO_DBNOMICS_URL)
};

// The base address of kind; borrowed, valid until this thread calls it again.
const char *vemzo_net_address(int kind);

// Replaces the base address of kind (NULL or "" returns to the environment's
// or the built-in one). Only http:// and https:// addresses are taken;
// otherwise E_INVARG with the message set. A final '/' is dropped.
int vemzo_set_net_address(int kind, const char *url);

// ---- Progress -----------------------------------------------------------------

// The program's progress callback: called during a transfer with the bytes
// received (or sent) so far and the total (-1 when unknown) and a short text
// naming what is fetched. It returns nonzero to cancel the transfer, which
// then fails with E_CANCEL. Called on the thread doing the transfer.
typedef int (*NetProgressFunc)(int64_t done, int64_t total, const char *what, void *data);

// Registers the progress callback (NULL removes it); the GUI sets one at
// start-up, the command-line programs leave it unset.
void vemzo_set_net_progress_func(NetProgressFunc func, void *data);

// ---- Transfers ----------------------------------------------------------------

// How one transfer is made; the defaults suit server listings and files.
struct NetOptions {
  // Largest body accepted in bytes; a longer one fails with E_LIMIT.
  uint64_t max_bytes = 256ULL << 20;
  // Seconds allowed to connect, and for the whole transfer (0: no limit).
  long connect_timeout = 30;
  long timeout = 600;
  // A transfer that moves no byte for this many seconds is given up.
  long stall_timeout = 60;
  // Redirects are followed only to the same scheme, host and port unless
  // this is set (an https address is never redirected to plain http).
  bool allow_other_host = false;
  // What the progress callback and messages call the transfer (NULL: the
  // URL's last path element).
  const char *what = nullptr;
  // Reports progress through the program's callback.
  bool progress = true;
  // When set, gets the HTTP status of the last answer (0 when none came),
  // so that a caller can tell "not found" from other failures.
  long *status = nullptr;
  // For file downloads: called on the complete temporary file before it is
  // renamed into place; a nonzero result (with the message set) refuses the
  // file, which is then deleted and the old file kept.
  std::function<int(const char *tmp_path)> check;
};

// The parts of a POST: plain fields, or a file part when filename is set
// (then value holds the file's bytes).
struct NetFormPart {
  std::string name;
  std::string value;
  std::string filename;     // "" for a plain field
  std::string content_type; // "" for the default
  bool secret = false;      // never written to a log or message
};

// GETs url into body (replaced). 0, or an error code with the message set:
// E_NET for a failed connection, an HTTP status outside 200-299, a body
// shorter than announced or a redirect refused; E_LIMIT for a body over
// max_bytes; E_CANCEL when the progress callback cancelled.
int vemzo_http_get(const char *url, std::string &body, const NetOptions &opt = {});

// GETs url into the file path: the body goes to a fresh temporary file in
// path's folder, which replaces path only once the transfer is complete and
// opt.check (when given) accepts it; on any failure the temporary file is
// deleted and a file already at path is left as it was. The new file is
// 0644 less the umask. Errors as vemzo_http_get, plus E_FOPEN for the file.
int vemzo_http_get_file(const char *url, const char *path, const NetOptions &opt = {});

// POSTs parts as multipart/form-data (or, when every part is a plain field
// and form_urlencoded is set, as application/x-www-form-urlencoded) to url;
// the answer's body goes into reply. Errors as vemzo_http_get. Secret parts
// never appear in a message.
int vemzo_http_post(const char *url, const std::vector<NetFormPart> &parts, std::string &reply,
                    const NetOptions &opt = {}, bool form_urlencoded = false);

// The path element or query value s percent-escaped (RFC 3986 unreserved
// characters kept).
std::string vemzo_url_escape(const std::string &s);

// The URL without user information, query or fragment: what messages show.
std::string vemzo_url_for_display(const char *url);
