// The core's HTTP transfers over libcurl. Redirects are followed here, hop
// by hop, so that each target can be checked against the first address
// before anything is sent to it; downloads to a file go through a temporary
// file beside the destination.
#include "vemzo/netio.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <glib.h>
#include <glib/gstdio.h>

#include "vemzo/errors.h"
#include "vemzo/version.h"

namespace {

// Guards the proxy, the addresses set at run time and the progress function with its data.
std::mutex g_mu;
std::string g_proxy;
constexpr int N_ADDRESSES = 4;
std::string g_address_set[N_ADDRESSES];
NetProgressFunc g_progress = nullptr;
void *g_progress_data = nullptr;

// This table, ADDRESS_ENV and CONFIG_KEY are indexed by the same kind number, so their order must
// agree and a new kind needs an entry in each.
const char *const DEFAULT_ADDRESS[N_ADDRESSES] = {
    "https://www.vemzo.org/server",
    "https://www.vemzo.org/docs",
    "https://www.vemzo.org/update",
    "https://api.db.nomics.world/v22",
};
const char *const ADDRESS_ENV[N_ADDRESSES] = {"VEMZO_SERVER_URL", "VEMZO_DOC_SERVER_URL",
                                              "VEMZO_UPDATE_URL", "VEMZO_DBNOMICS_URL"};
const char *const CONFIG_KEY[N_ADDRESSES] = {"packages", "docs", "update", "dbnomics"};
// Backs the pointer returned by vemzo_net_address, which therefore holds only until the same
// thread's next call.
thread_local std::string t_address;

constexpr int MAX_REDIRECTS = 5;

// libcurl's global set-up has to come before other use of it; call_once makes threads that start
// their first transfers together wait for it.
void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlFree>;

struct MimeFree {
  void operator()(curl_mime *m) const { curl_mime_free(m); }
};

struct SlistFree {
  void operator()(curl_slist *s) const { curl_slist_free_all(s); }
};

std::string strip_slash(std::string s) {
  while (!s.empty() && s.back() == '/') {
    s.pop_back();
  }
  return s;
}

bool is_http_url(const char *url) {
  return url != nullptr && (g_ascii_strncasecmp(url, "http://", 7) == 0 ||
                            g_ascii_strncasecmp(url, "https://", 8) == 0);
}

// The address of kind in the user's "servers.conf" (group [servers], keys
// packages, docs and update) in the configuration folder, or "" when the file,
// the key or a usable http(s) value is missing. Read at each call, so an
// edit takes effect without a restart.
std::string address_from_config(int kind) {
  char *path = g_build_filename(g_get_user_config_dir(), "vemzo", "servers.conf", nullptr);
  GKeyFile *kf = g_key_file_new();
  std::string ret;
  // Errors are not reported: ret then stays empty, and vemzo_net_address goes on to the built-in
  // address.
  if (g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, nullptr)) {
    char *v = g_key_file_get_string(kf, "servers", CONFIG_KEY[kind], nullptr);
    if (v != nullptr) {
      g_strstrip(v);
      if (is_http_url(v)) {
        ret = strip_slash(v);
      }
    }
    g_free(v);
  }
  g_key_file_free(kf);
  g_free(path);
  return ret;
}

// Scheme, host and port of url, lower-cased, with the default port filled in.
struct Origin {
  std::string scheme, host;
  long port = 0;
  bool ok = false;
};

Origin origin_of(const char *url) {
  Origin o;
  CURLU *u = curl_url();
  if (u == nullptr) {
    return o;
  }
  char *scheme = nullptr, *host = nullptr, *port = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    char *s = g_ascii_strdown(scheme, -1);
    char *h = g_ascii_strdown(host, -1);
    o.scheme = s;
    o.host = h;
    g_free(s);
    g_free(h);
    o.port = std::atol(port);
    o.ok = true;
  }
  // The chain of calls may have stopped early; curl_free accepts the pointers that are still null.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return o;
}

std::string default_what(const char *url) {
  std::string d = vemzo_url_for_display(url);
  size_t slash = d.find_last_of('/');
  std::string last = slash == std::string::npos ? d : d.substr(slash + 1);
  return last.empty() ? d : last;
}

// State of one transfer, shared with curl's callbacks.
struct Transfer {
  // Borrowed from the caller, so the options must outlive the transfer.
  const NetOptions *opt = nullptr;
  std::string what;
  std::string *body = nullptr; // memory sink
  FILE *fp = nullptr;          // file sink
  uint64_t received = 0;
  bool over_cap = false;
  bool write_failed = false;
  bool cancelled = false;
  std::string status_line;
  long code = 0; // status of the answer being received
  NetProgressFunc progress = nullptr;
  void *progress_data = nullptr;
  const char *verb = "retrieve"; // "Couldn't retrieve URL", "Couldn't send to URL"
};

// Any return value other than len makes curl stop with a write error; the flags set here let
// hop_error tell the real cause. Returning len without storing anything discards the data and lets
// the transfer finish.
size_t write_cb(char *p, size_t size, size_t n, void *data) {
  auto *t = static_cast<Transfer *>(data);
  const size_t len = size * n;
  if (t->code < 200 || t->code > 299) {
    // The body of an error or a redirect is not the file asked for.
    return len;
  }
  // Checked before storing, so the sink never grows past the limit: with 90 of 100 bytes received,
  // a piece of 20 is refused whole.
  if (t->received + len > t->opt->max_bytes) {
    t->over_cap = true;
    return 0;
  }
  t->received += len;
  if (t->body != nullptr) {
    t->body->append(p, len);
  } else if (t->fp != nullptr && fwrite(p, 1, len, t->fp) != len) {
    t->write_failed = true;
    return 0;
  }
  return len;
}

size_t header_cb(char *p, size_t size, size_t n, void *data) {
  auto *t = static_cast<Transfer *>(data);
  const size_t len = size * n;
  // One request can bring several status lines, for instance an interim 100 before the final 200.
  // Each replaces the code, and as headers precede the body, write_cb sees the code that belongs
  // to its data. "HTTP/1.1 404 Not Found" gives 404.
  if (len > 5 && std::strncmp(p, "HTTP/", 5) == 0) {
    t->status_line.assign(p, len);
    const char *sp = std::strchr(t->status_line.c_str(), ' ');
    t->code = sp != nullptr ? std::atol(sp + 1) : 0;
    while (!t->status_line.empty() &&
           (t->status_line.back() == '\r' || t->status_line.back() == '\n')) {
      t->status_line.pop_back();
    }
  } else if (t->code >= 200 && t->code <= 299 && len > 15 &&
             g_ascii_strncasecmp(p, "content-length:", 15) == 0) {
    // Refuses an announced oversized body before any of it arrives.
    const std::string v(p + 15, len - 15);
    // The header is not zero-terminated, hence the copy in v before parsing. A server that
    // announces no length passes here and is held to the limit by write_cb.
    if (g_ascii_strtoull(v.c_str(), nullptr, 10) > t->opt->max_bytes) {
      t->over_cap = true;
      return 0;
    }
  }
  return len;
}

// Curl calls this repeatedly during a transfer, and a nonzero return aborts it. The cancelled flag
// records that the user's function asked for this.
int xfer_cb(void *data, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
            curl_off_t ulnow) {
  auto *t = static_cast<Transfer *>(data);
  if (t->progress == nullptr) {
    return 0;
  }
  // Counts as an upload while there is something to send and nothing has come back; afterwards the
  // reply's progress is shown. An unknown download size is passed on as -1.
  const bool up = ultotal > 0 && dlnow == 0;
  const int64_t done = up ? ulnow : dlnow;
  const int64_t total = up ? ultotal : (dltotal > 0 ? dltotal : -1);
  if (t->progress(done, total, t->what.c_str(), t->progress_data) != 0) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

// The reason phrase of the status line ("404 Not Found"), or the bare code.
std::string status_text(const Transfer &t, long code) {
  const std::string &s = t.status_line;
  size_t sp = s.find(' ');
  if (sp != std::string::npos && sp + 1 < s.size()) {
    return s.substr(sp + 1);
  }
  return std::to_string(code);
}

// Sets everything that curl_easy_reset clears, so it must run again for each hop. Curl keeps the
// pointers to errbuf and t, and both have to live until the transfer ends.
void apply_common(CURL *c, Transfer &t, char *errbuf) {
  const NetOptions &o = *t.opt;
  // Keeps curl from using signals for its timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Curl must not follow redirects itself, or the checks in perform would be passed over.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "vemzo/" VEMZO_VERSION);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, o.connect_timeout);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, o.timeout);
  // Ends a transfer that stays below 1 byte per second for stall_timeout seconds, so a slow but
  // moving download is not affected.
  if (o.stall_timeout > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, o.stall_timeout);
  }
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // An empty proxy and no-proxy list keep the environment's variables out.
    curl_easy_setopt(c, CURLOPT_PROXY, g_proxy.c_str());
    // Function and data are copied together under the lock, so this hop uses a matching pair even
    // if another thread sets a new one meanwhile.
    t.progress = o.progress ? g_progress : nullptr;
    t.progress_data = g_progress_data;
  }
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, xfer_cb);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Curl calls the progress callback only when this is switched off.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

// Turns the outcome of one hop into an error code and message.
int hop_error(CURLcode rc, const Transfer &t, const std::string &shown, const char *errbuf) {
  // The flags come before the general curl codes because a refusal in write_cb also arrives as
  // CURLE_WRITE_ERROR; tested later, an oversized answer would be reported as a failed write.
  if (t.cancelled || rc == CURLE_ABORTED_BY_CALLBACK) {
    vemzo_errmsg_sprintf("Transfer of %s was cancelled", shown.c_str());
    return E_CANCEL;
  }
  if (t.over_cap) {
    vemzo_errmsg_sprintf("%s: the answer is larger than the %llu bytes allowed", shown.c_str(),
                         static_cast<unsigned long long>(t.opt->max_bytes));
    return E_LIMIT;
  }
  if (t.write_failed || rc == CURLE_WRITE_ERROR) {
    vemzo_errmsg_sprintf("%s: couldn't write the downloaded data: %s", shown.c_str(),
                         g_strerror(errno));
    return E_FOPEN;
  }
  if (rc == CURLE_PARTIAL_FILE) {
    vemzo_errmsg_sprintf("%s: the transfer was cut short after %llu bytes", shown.c_str(),
                         static_cast<unsigned long long>(t.received));
    return E_NET;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    vemzo_errmsg_sprintf("%s: the server did not answer in time", shown.c_str());
    return E_NET;
  }
  // Curl doesn't fill the buffer for every error, so the general text for the code stands in.
  const char *why = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  vemzo_errmsg_sprintf("Couldn't %s %s: %s", t.verb, shown.c_str(), why);
  return E_NET;
}

// One transfer with its redirects. For POST (mime or form non-null) no
// redirect is followed: what was posted must not travel on.
int perform(const char *url, Transfer &t, curl_mime *mime, const std::string *form) {
  if (!is_http_url(url)) {
    vemzo_errmsg_sprintf("Not an http or https address: %s",
                         url == nullptr ? "(none)" : vemzo_url_for_display(url).c_str());
    return E_INVARG;
  }
  curl_init_once();
  Curl c(curl_easy_init());
  if (!c) {
    vemzo_errmsg_set("Couldn't start a network transfer");
    return E_ALLOC;
  }
  // Every target is compared with this first address and not with the previous hop, so a chain
  // cannot drift away step by step.
  const Origin first = origin_of(url);
  std::string cur = url;
  for (int hop = 0;; hop++) {
    const std::string shown = vemzo_url_for_display(cur.c_str());
    char errbuf[CURL_ERROR_SIZE] = "";
    // Clears the options of the previous hop but keeps open connections, which the next request
    // can then reuse.
    curl_easy_reset(c.get());
    apply_common(c.get(), t, errbuf);
    curl_easy_setopt(c.get(), CURLOPT_URL, cur.c_str());
    if (mime != nullptr) {
      curl_easy_setopt(c.get(), CURLOPT_MIMEPOST, mime);
    } else if (form != nullptr) {
      curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, form->c_str());
      // Curl does not copy the form, so it has to stay unchanged until the transfer is over. The
      // explicit size saves curl from measuring the text.
      curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
    }
    // Each hop starts with an empty sink and fresh counters, so only the last answer counts
    // towards the limit and ends up in the result.
    t.received = 0;
    t.code = 0;
    t.status_line.clear();
    if (t.body != nullptr) {
      t.body->clear();
    }
    if (t.fp != nullptr) {
      // The flush comes first: bytes still in the stream's buffer would otherwise be written after
      // the file was cut to zero length.
      if (fflush(t.fp) != 0 || ftruncate(fileno(t.fp), 0) != 0 || fseeko(t.fp, 0, SEEK_SET)) {
        vemzo_errmsg_sprintf("%s: couldn't write the downloaded data", shown.c_str());
        return E_FOPEN;
      }
    }
    CURLcode rc = curl_easy_perform(c.get());
    long code = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &code);
    // Stored even when the transfer failed, so the caller can tell a refusal by the server from no
    // answer at all, which gives 0. After redirects it is the last hop's code.
    if (t.opt->status != nullptr) {
      *t.opt->status = code;
    }
    // A redirect whose body was cut short is still usable, because only its target matters.
    if (rc != CURLE_OK && !(rc == CURLE_PARTIAL_FILE && code >= 300 && code < 400)) {
      return hop_error(rc, t, shown, errbuf);
    }
    if (code >= 300 && code < 400) {
      char *loc = nullptr;
      // Curl resolves a relative target to a full address. The string belongs to the handle, so it
      // is copied before the handle is used again. It is null if the answer names no target, as
      // with 304.
      curl_easy_getinfo(c.get(), CURLINFO_REDIRECT_URL, &loc);
      if (loc == nullptr) {
        vemzo_errmsg_sprintf("Couldn't retrieve %s: the server answered %s", shown.c_str(),
                             status_text(t, code).c_str());
        return E_NET;
      }
      std::string next = loc;
      const std::string next_shown = vemzo_url_for_display(next.c_str());
      if (mime != nullptr || form != nullptr) {
        vemzo_errmsg_sprintf("%s: the server redirected the upload to %s; it was not sent on",
                             shown.c_str(), next_shown.c_str());
        return E_NET;
      }
      const Origin o = origin_of(next.c_str());
      // This holds even with allow_other_host: what began over https never goes on over plain
      // http.
      if (!o.ok || (first.scheme == "https" && o.scheme != "https")) {
        vemzo_errmsg_sprintf("%s: refused a redirect to %s", shown.c_str(), next_shown.c_str());
        return E_NET;
      }
      if (!t.opt->allow_other_host &&
          (o.host != first.host || o.port != first.port || o.scheme != first.scheme)) {
        vemzo_errmsg_sprintf("%s: refused a redirect to another server (%s)", shown.c_str(),
                             next_shown.c_str());
        return E_NET;
      }
      // Since hop counts from 0, a redirect in answer to the fifth request (hop 4, 4 + 1 >= 5)
      // ends the transfer.
      if (hop + 1 >= MAX_REDIRECTS) {
        vemzo_errmsg_sprintf("%s: too many redirects", vemzo_url_for_display(url).c_str());
        return E_NET;
      }
      cur = next;
      continue;
    }
    if (code < 200 || code > 299) {
      vemzo_errmsg_sprintf("Couldn't %s %s: the server answered %s", t.verb, shown.c_str(),
                           status_text(t, code).c_str());
      return E_NET;
    }
    return 0;
  }
}

} // namespace

// A zero useproxy or a null dbproxy leaves the proxy empty, which means direct connections.
void vemzo_www_init(const char *dbproxy, int useproxy) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_proxy.clear();
  if (useproxy && dbproxy != nullptr) {
    // g_strstrip works in place, hence the copy; it returns the pointer it was given, so p can be
    // freed.
    char *p = g_strstrip(g_strdup(dbproxy));
    g_proxy = p;
    g_free(p);
  }
}

const char *vemzo_www_proxy(void) {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_proxy.c_str();
}

// The first usable source wins: the environment variable, the address set by
// vemzo_set_net_address, servers.conf, then the built-in default. An unknown kind gives "".
const char *vemzo_net_address(int kind) {
  if (kind < 0 || kind >= N_ADDRESSES) {
    return "";
  }
  const char *env = g_getenv(ADDRESS_ENV[kind]);
  // A value that is not an http or https address is ignored without an error.
  if (env != nullptr && is_http_url(env)) {
    t_address = strip_slash(env);
    return t_address.c_str();
  }
  {
    // The lock covers just this copy, so the configuration file is read without holding up other
    // threads.
    std::lock_guard<std::mutex> lk(g_mu);
    t_address = g_address_set[kind];
  }
  if (t_address.empty()) {
    t_address = address_from_config(kind);
  }
  if (t_address.empty()) {
    t_address = DEFAULT_ADDRESS[kind];
  }
  return t_address.c_str();
}

// Null or "" removes the address set earlier, so that servers.conf or the default applies again. A
// usable environment variable still takes precedence.
int vemzo_set_net_address(int kind, const char *url) {
  if (kind < 0 || kind >= N_ADDRESSES) {
    vemzo_errmsg_sprintf("Unknown kind of server address: %d", kind);
    return E_INVARG;
  }
  if (url != nullptr && *url != '\0' && !is_http_url(url)) {
    vemzo_errmsg_sprintf("Not an http or https address: %s", vemzo_url_for_display(url).c_str());
    return E_INVARG;
  }
  std::lock_guard<std::mutex> lk(g_mu);
  g_address_set[kind] = url == nullptr ? "" : strip_slash(url);
  return 0;
}

// Takes effect for hops that start afterwards; one already running keeps the pair it copied, so
// the old data must stay valid until it ends. A null function turns reports off.
void vemzo_set_net_progress_func(NetProgressFunc func, void *data) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_progress = func;
  g_progress_data = data;
}

int vemzo_http_get(const char *url, std::string &body, const NetOptions &opt) {
  Transfer t;
  t.opt = &opt;
  t.what = opt.what != nullptr ? opt.what : default_what(url == nullptr ? "" : url);
  t.body = &body;
  int err = perform(url, t, nullptr, nullptr);
  // Part of the body may have arrived before the failure; the caller gets nothing instead of a
  // fragment.
  if (err) {
    body.clear();
  }
  return err;
}

int vemzo_http_get_file(const char *url, const char *path, const NetOptions &opt) {
  if (path == nullptr || *path == '\0') {
    vemzo_errmsg_set("No file was given to download into");
    return E_FOPEN;
  }
  GStatBuf st;
  // lstat does not follow links, so a symbolic link is refused as well as a folder or device. A
  // path that doesn't exist yet is fine.
  if (g_lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    vemzo_errmsg_sprintf("%s is not a regular file: the download was not written", path);
    return E_FOPEN;
  }
  char *dir = g_path_get_dirname(path);
  char *base = g_path_get_basename(path);
  // In the destination's own folder, so that the rename stays within one file system and replaces
  // the old file in one step: "/d/a.zip" is built up as "/d/.a.zip.part-XXXXXX".
  char *tmpl = g_strdup_printf("%s/.%s.part-XXXXXX", dir, base);
  g_free(dir);
  g_free(base);
  std::string tmp;
  int fd = g_mkstemp_full(tmpl, O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(errno));
    g_free(tmpl);
    return E_FOPEN;
  }
  tmp = tmpl;
  g_free(tmpl);
  // From here the stream owns the descriptor and fclose closes both; only when fdopen fails is fd
  // closed by hand.
  FILE *fp = fdopen(fd, "w+b");
  if (fp == nullptr) {
    close(fd);
    g_unlink(tmp.c_str());
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(errno));
    return E_FOPEN;
  }
  Transfer t;
  t.opt = &opt;
  t.what = opt.what != nullptr ? opt.what : default_what(url == nullptr ? "" : url);
  t.fp = fp;
  int err = perform(url, t, nullptr, nullptr);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!err && (fflush(fp) != 0 || fsync(fileno(fp)) != 0)) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(errno));
    err = E_FOPEN;
  }
  // The stream is closed whatever happened before, but an earlier error keeps its own code and
  // message.
  if (fclose(fp) != 0 && !err) {
    vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(errno));
    err = E_FOPEN;
  }
  // The check sees the complete, closed file under its temporary name. If it fails, the file is
  // deleted and an existing destination stays as it was.
  if (!err && opt.check) {
    err = opt.check(tmp.c_str());
  }
  if (!err) {
    // The mask can be read only by setting it, so it is put back at once. The temporary file was
    // made with 0600; this gives it the usual permissions, for instance 0640 with a mask of 027.
    const mode_t mask = umask(0);
    umask(mask);
    if (chmod(tmp.c_str(), 0644 & ~mask) != 0 || g_rename(tmp.c_str(), path) != 0) {
      vemzo_errmsg_sprintf("Couldn't write %s: %s", path, g_strerror(errno));
      err = E_FOPEN;
    }
  }
  if (err) {
    g_unlink(tmp.c_str());
  }
  return err;
}

int vemzo_http_post(const char *url, const std::vector<NetFormPart> &parts, std::string &reply,
                    const NetOptions &opt, bool form_urlencoded) {
  Transfer t;
  t.opt = &opt;
  t.what = opt.what != nullptr ? opt.what : default_what(url == nullptr ? "" : url);
  t.body = &reply;
  t.verb = "send to";
  // A single part with a file name makes the whole request multipart, even if form_urlencoded was
  // asked for.
  bool plain = true;
  for (const NetFormPart &p : parts) {
    plain = plain && p.filename.empty();
  }
  int err;
  if (form_urlencoded && plain) {
    std::string form;
    for (const NetFormPart &p : parts) {
      // Joins the pairs with "&": a=1 and b="x y" become "a=1&b=x%20y".
      if (!form.empty()) {
        form += '&';
      }
      form += vemzo_url_escape(p.name) + "=" + vemzo_url_escape(p.value);
    }
    err = perform(url, t, nullptr, &form);
    // The encoded form may hold a password: wipe it before it is freed.
    std::fill(form.begin(), form.end(), '\0');
  } else {
    curl_init_once();
    Curl holder(curl_easy_init());
    if (!holder) {
      vemzo_errmsg_set("Couldn't start a network transfer");
      return E_ALLOC;
    }
    // Declared after holder and so destroyed before it, which frees the parts while the handle
    // they were made for still exists.
    std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(holder.get()));
    for (const NetFormPart &p : parts) {
      curl_mimepart *part = curl_mime_addpart(mime.get());
      curl_mime_name(part, p.name.c_str());
      // Curl copies the value, and the explicit size lets file contents with zero bytes through
      // whole.
      curl_mime_data(part, p.value.data(), p.value.size());
      if (!p.filename.empty()) {
        curl_mime_filename(part, p.filename.c_str());
      }
      if (!p.content_type.empty()) {
        curl_mime_type(part, p.content_type.c_str());
      }
    }
    err = perform(url, t, mime.get(), nullptr);
  }
  if (err) {
    reply.clear();
  }
  return err;
}

// Escapes byte by byte, leaving only letters, digits and - . _ ~ as they are; a UTF-8 "é" becomes
// "%C3%A9". The unsigned type keeps both indexes into hex between 0 and 15.
std::string vemzo_url_escape(const std::string &s) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string vemzo_url_for_display(const char *url) {
  if (url == nullptr) {
    return "";
  }
  std::string s = url;
  size_t cut = s.find_first_of("?#");
  if (cut != std::string::npos) {
    s.erase(cut);
  }
  size_t scheme = s.find("://");
  if (scheme != std::string::npos) {
    size_t host = scheme + 3;
    size_t slash = s.find('/', host);
    // The search runs backwards from the first slash after the host, so an "@" in the path is left
    // alone and a login that itself contains "@" is removed whole.
    size_t at = s.rfind('@', slash == std::string::npos ? s.size() : slash);
    if (at != std::string::npos && at >= host) {
      s.erase(host, at + 1 - host);
    }
  }
  return s;
}
