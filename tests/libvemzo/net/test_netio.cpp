// The HTTP layer against a loopback server: bodies, failures reported with
// the URL and the status, redirects, size caps, the proxy setting, progress
// and cancellation, and downloads that never leave a partial file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "tests/support/loopback_http.h"
#include "tests/support/test_support.h"
#include "vemzo/errors.h"
#include "vemzo/netio.h"

namespace {

// What record_progress has seen so far. The last_ fields and what are overwritten on every call,
// so after a finished transfer they hold the final report, while calls keeps adding up until a
// test assigns a fresh ProgressLog.
struct ProgressLog {
  int calls = 0;
  int64_t last_done = 0;
  int64_t last_total = 0;
  std::string what;
  // The default of -1 switches cancelling off.
  int cancel_after = -1; // cancel once done reaches this many bytes
};

// data is the ProgressLog handed to vemzo_set_net_progress_func, so the log must outlive its
// registration. Returning 1 asks for the transfer to stop, 0 lets it go on. The threshold itself
// counts: with cancel_after 20000, a report of 10000 goes on and one of 20000 cancels.
int record_progress(int64_t done, int64_t total, const char *what, void *data) {
  auto *log = static_cast<ProgressLog *>(data);
  log->calls++;
  log->last_done = done;
  log->last_total = total;
  log->what = what;
  return log->cancel_after >= 0 && done >= log->cancel_after ? 1 : 0;
}

// An answer announcing missing bytes more than it sends.
loopback::Route cut_route(const std::string &path, size_t sent, size_t missing) {
  loopback::Route r;
  r.path = path;
  r.body = std::string(sent, 'c');
  // With sent 1000 and missing 500 the body holds 1000 bytes; the other 500 exist only in the
  // announced length.
  r.truncate_by = missing;
  return r;
}

// size bytes sent in pieces of chunk, delay_ms apart.
loopback::Route slow_route(const std::string &path, size_t size, size_t chunk, int delay_ms) {
  loopback::Route r;
  r.path = path;
  r.body = std::string(size, 's');
  // A size of 200000 with a chunk of 50000 makes four pieces, so progress can be reported while
  // the body is still arriving.
  r.chunk = chunk;
  r.delay_ms = delay_ms;
  return r;
}

// The proxy setting and the progress callback belong to the whole process, so they are reset
// before and after each test. Without the reset a later transfer could call back into a
// ProgressLog that lived on the stack of a finished test.
class NetIo : public ::testing::Test {
protected:
  void SetUp() override {
    vemzo_www_init("", 0);
    vemzo_set_net_progress_func(nullptr, nullptr);
  }
  void TearDown() override {
    vemzo_www_init("", 0);
    vemzo_set_net_progress_func(nullptr, nullptr);
  }
  // gtest builds a new fixture object for each test, so routes and recorded requests do not carry
  // over.
  loopback::Server srv;
};

TEST_F(NetIo, GetReturnsTheBodyAndSendsOneRequest) {
  srv.add("/list", "line one\nline two\n");
  std::string body;
  // The route is registered without a query; the recorded request keeps path and query apart, so
  // each can be checked alone.
  ASSERT_EQ(vemzo_http_get(srv.url("/list?kind=db").c_str(), body), 0) << vemzo_errmsg_get();
  EXPECT_EQ(body, "line one\nline two\n");
  auto rq = srv.requests();
  // Exactly one: no probe before the fetch and no repeat after it.
  ASSERT_EQ(rq.size(), 1u);
  EXPECT_EQ(rq[0].method, "GET");
  EXPECT_EQ(rq[0].path, "/list");
  EXPECT_EQ(rq[0].query, "kind=db");
  // rfind with a start of 0 can only match at the beginning, so this is a starts-with test that
  // leaves the version after the slash open.
  EXPECT_EQ(rq[0].headers["user-agent"].rfind("vemzo/", 0), 0u);
}

// Each failure gives its code and a message naming the address and what went
// wrong; the body buffer is left empty.
TEST_F(NetIo, FailuresAreReportedWithTheUrlAndTheReason) {
  loopback::Route missing;
  missing.path = "/gone";
  missing.status = 404;
  missing.body = "nothing here";
  srv.add(missing);
  srv.add("/broken", "oops", 500);
  srv.add(cut_route("/cut", 1000, 500));
  loopback::Route big;
  big.path = "/big";
  // 3 << 20 is 3145728 bytes, three times the cap of 1 << 20 = 1048576 set in the loop, which is
  // the number the expected message quotes.
  big.generated_size = 3 << 20;
  srv.add(big);

  struct Case {
    std::string path;
    int err;
    std::vector<std::string> in_message;
  } cases[] = {
      {"/gone", E_NET, {"/gone", "404 Not Found"}},
      {"/broken", E_NET, {"/broken", "500 Internal Server Error"}},
      {"/cut", E_NET, {"/cut", "cut short"}},
      {"/big", E_LIMIT, {"/big", "larger than the 1048576 bytes allowed"}},
  };
  for (const Case &c : cases) {
    NetOptions opt;
    opt.max_bytes = 1 << 20;
    // Filled beforehand, so that an empty body afterwards proves the call cleared it.
    std::string body = "stale";
    const std::string url = srv.url(c.path);
    EXPECT_EQ(vemzo_http_get(url.c_str(), body, opt), c.err) << c.path;
    EXPECT_TRUE(body.empty()) << c.path;
    const std::string msg = vemzo_errmsg_get();
    for (const std::string &s : c.in_message) {
      EXPECT_NE(msg.find(s), std::string::npos) << c.path << ": " << msg;
    }
    EXPECT_NE(msg.find("127.0.0.1"), std::string::npos) << msg;
  }
}

// Another scheme, or no address at all, is a bad argument (E_INVARG) and not a network failure.
// The address setter follows the same rule, so a file address cannot become a server's address
// either.
TEST_F(NetIo, OnlyHttpAddressesAreFetched) {
  for (const char *url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "", "gopher://x"}) {
    std::string body;
    EXPECT_EQ(vemzo_http_get(url, body), E_INVARG) << url;
  }
  EXPECT_EQ(vemzo_set_net_address(NET_PACKAGE_SERVER, "file:///tmp"), E_INVARG);
}

TEST_F(NetIo, RedirectsStayOnTheSameServerUnlessAllowed) {
  loopback::Server other;
  other.add("/elsewhere", "from the other server");
  srv.add("/here", "same server");
  loopback::Route local;
  local.path = "/moved";
  local.status = 302;
  // A relative Location, which the client has to resolve against the address it just fetched; the
  // redirect therefore stays on srv.
  local.headers = {"Location: /here"};
  srv.add(local);
  loopback::Route away;
  away.path = "/away";
  away.status = 302;
  away.headers = {"Location: " + other.url("/elsewhere")};
  srv.add(away);

  std::string body;
  ASSERT_EQ(vemzo_http_get(srv.url("/moved").c_str(), body), 0) << vemzo_errmsg_get();
  EXPECT_EQ(body, "same server");

  EXPECT_EQ(vemzo_http_get(srv.url("/away").c_str(), body), E_NET);
  const std::string msg = vemzo_errmsg_get();
  EXPECT_NE(msg.find("refused a redirect to another server"), std::string::npos) << msg;
  // This has to be checked before the allowed fetch below, which does reach the other server and
  // is recorded there.
  EXPECT_TRUE(other.requests().empty()) << "the other server was contacted";

  NetOptions opt;
  // The permission goes with the one call: the address refused above is fetched once this option
  // is set.
  opt.allow_other_host = true;
  ASSERT_EQ(vemzo_http_get(srv.url("/away").c_str(), body, opt), 0) << vemzo_errmsg_get();
  EXPECT_EQ(body, "from the other server");
}

// The route leads back to itself, so the fetch can end only through the client's own limit on
// redirects.
TEST_F(NetIo, ARedirectLoopEnds) {
  loopback::Route loop;
  loop.path = "/loop";
  loop.status = 302;
  loop.headers = {"Location: /loop"};
  srv.add(loop);
  std::string body;
  EXPECT_EQ(vemzo_http_get(srv.url("/loop").c_str(), body), E_NET);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("too many redirects"), std::string::npos);
}

// The proxy setting decides alone: on, the request goes through the proxy;
// off (or an empty proxy), it goes straight to the server.
TEST_F(NetIo, TheProxySettingIsHonoured) {
  loopback::Server proxy;
  proxy.set_proxy(true);
  srv.add("/file", "payload");

  vemzo_www_init(proxy.url().c_str(), 1);
  EXPECT_EQ(std::string(vemzo_www_proxy()), proxy.url());
  std::string body;
  ASSERT_EQ(vemzo_http_get(srv.url("/file").c_str(), body), 0) << vemzo_errmsg_get();
  EXPECT_EQ(body, "payload");
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // A client puts the full URL in the request line when it talks to a proxy, and only the path
  // when it talks to the server itself. The absolute target shows that the request was made as a
  // proxy request.
  EXPECT_EQ(seen[0].target, srv.url("/file"));
  // The proxy passed the request on and did not make up the answer itself.
  EXPECT_EQ(srv.requests().size(), 1u);

  for (auto [text, on] : {std::pair<const char *, int>{proxy.url().c_str(), 0}, {"", 1}}) {
    // Forgets the proxied request above and any from the previous round, so the check below sees
    // this round alone.
    proxy.clear_requests();
    vemzo_www_init(text, on);
    ASSERT_EQ(vemzo_http_get(srv.url("/file").c_str(), body), 0) << vemzo_errmsg_get();
    EXPECT_TRUE(proxy.requests().empty());
  }
}

TEST_F(NetIo, ProgressIsReportedToTheProgramsCallback) {
  srv.add(slow_route("/data.bin", 200000, 50000, 20));
  ProgressLog log;
  vemzo_set_net_progress_func(record_progress, &log);
  std::string body;
  ASSERT_EQ(vemzo_http_get(srv.url("/data.bin").c_str(), body), 0) << vemzo_errmsg_get();
  EXPECT_GT(log.calls, 0);
  // The final report has to arrive with done at the full length, 4 x 50000 = 200000; stopping at
  // the last but one piece would leave 150000 here.
  EXPECT_EQ(log.last_done, 200000);
  EXPECT_EQ(log.last_total, 200000);
  // The label is the last part of the URL's path.
  EXPECT_EQ(log.what, "data.bin");

  // A transfer asked not to report leaves the callback alone.
  log = ProgressLog();
  NetOptions quiet;
  quiet.progress = false;
  ASSERT_EQ(vemzo_http_get(srv.url("/data.bin").c_str(), body, quiet), 0);
  // The callback is still registered, so a count of zero is the work of the option and not of a
  // missing callback.
  EXPECT_EQ(log.calls, 0);
}

// Adds a folder of its own with one file of known content at path. Tests compare the whole folder
// listing, so a leftover temporary file is found whatever its name.
class NetDownload : public NetIo {
protected:
  void SetUp() override {
    // This override replaces the base version, so the resets of proxy and callback happen only
    // through this call.
    NetIo::SetUp();
    dir = make_test_dir("dl");
    path = dir + "/data.vgz";
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the old
    // file in place.
    ASSERT_TRUE(write_text_file(path, "the good old file"));
  }
  std::string old_content() {
    std::string s;
    read_text_file(path, s);
    return s;
  }
  std::string dir, path;
};

// Whatever stops a download, the file that was there stays as it was and no
// temporary file is left in the folder.
TEST_F(NetDownload, AFailedOrCancelledDownloadKeepsTheOldFile) {
  srv.add("/gone", "x", 404);
  // 4000 bytes are sent and 8000 announced, so the transfer breaks off halfway.
  srv.add(cut_route("/cut", 4000, 4000));
  srv.add(slow_route("/slow", 100000, 10000, 30));
  srv.add("/fine", "not what check wants");

  ProgressLog log;
  // Reached after about two of the ten pieces, so the cancellation comes when part of the body has
  // already arrived.
  log.cancel_after = 20000;
  vemzo_set_net_progress_func(record_progress, &log);
  EXPECT_EQ(vemzo_http_get_file(srv.url("/slow").c_str(), path.c_str()), E_CANCEL);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("cancelled"), std::string::npos);
  EXPECT_GT(log.calls, 0);
  // Takes the cancelling callback out, so that the failures below come from the server and from
  // the check alone.
  vemzo_set_net_progress_func(nullptr, nullptr);

  EXPECT_EQ(vemzo_http_get_file(srv.url("/gone").c_str(), path.c_str()), E_NET);
  EXPECT_EQ(vemzo_http_get_file(srv.url("/cut").c_str(), path.c_str()), E_NET);
  NetOptions picky;
  // A non-zero result from the check rejects a download that arrived complete. Its code becomes
  // the result of the call, and its message has to survive as well.
  picky.check = [](const char *) {
    vemzo_errmsg_set("refused by the check");
    return E_DATA;
  };
  EXPECT_EQ(vemzo_http_get_file(srv.url("/fine").c_str(), path.c_str(), picky), E_DATA);
  EXPECT_STREQ(vemzo_errmsg_get(), "refused by the check");

  // One look after all four attempts is enough, as each of them must leave the file alone.
  EXPECT_EQ(old_content(), "the good old file");
  EXPECT_EQ(listing(dir), std::vector<std::string>{"data.vgz"});
}

TEST_F(NetDownload, ACancelledFirstDownloadLeavesNoFile) {
  srv.add(slow_route("/slow", 100000, 10000, 30));
  ProgressLog log;
  // A report of 0 bytes still goes on; the first one with data cancels.
  log.cancel_after = 1;
  vemzo_set_net_progress_func(record_progress, &log);
  const std::string fresh = dir + "/fresh.tar.gz";
  EXPECT_EQ(vemzo_http_get_file(srv.url("/slow").c_str(), fresh.c_str()), E_CANCEL);
  EXPECT_FALSE(g_file_test(fresh.c_str(), G_FILE_TEST_EXISTS));
  // data.vgz is the file from SetUp. The listing would also show a partial download under a
  // temporary name, which the check above cannot see.
  EXPECT_EQ(listing(dir), std::vector<std::string>{"data.vgz"});
}

TEST_F(NetDownload, ACompleteDownloadReplacesTheFile) {
  srv.add("/new", "the new file");
  NetOptions opt;
  std::string checked;
  // The check gets the path of a file that already holds the whole body; returning 0 accepts it.
  opt.check = [&](const char *tmp) {
    read_text_file(tmp, checked);
    return 0;
  };
  ASSERT_EQ(vemzo_http_get_file(srv.url("/new").c_str(), path.c_str(), opt), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(checked, "the new file");
  EXPECT_EQ(old_content(), "the new file");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The mode follows the mask of the process running the tests: 0644 with a mask of 022, 0600 with
  // 077.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(listing(dir), std::vector<std::string>{"data.vgz"});
}

// A planted link at the destination is not written through.
TEST_F(NetDownload, ALinkAtTheDestinationIsRefused) {
  srv.add("/new", "the new file");
  const std::string target = dir + "/elsewhere";
  // The link leads to a real, writable file, so writing through it would work and show up as
  // changed content here.
  ASSERT_TRUE(write_text_file(target, "keep"));
  const std::string link = dir + "/link.vgz";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(vemzo_http_get_file(srv.url("/new").c_str(), link.c_str()), E_FOPEN);
  std::string s;
  read_text_file(target, s);
  EXPECT_EQ(s, "keep");
}

TEST_F(NetIo, AServerThatDoesNotAnswerTimesOut) {
  loopback::Route r;
  r.path = "/silent";
  r.body = "late";
  // Must stay well above the client's timeout, or the reply would arrive and the call would return
  // 0.
  r.first_delay_ms = 3000;
  srv.add(r);
  NetOptions opt;
  opt.timeout = 1;
  std::string body;
  EXPECT_EQ(vemzo_http_get(srv.url("/silent").c_str(), body, opt), E_NET);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("did not answer in time"), std::string::npos)
      << vemzo_errmsg_get();
}

TEST_F(NetIo, PostSendsTheFormAndReturnsTheReply) {
  loopback::Route r;
  r.method = "POST";
  r.path = "/form";
  r.body = "thanks";
  srv.add(r);
  std::vector<NetFormPart> parts(2);
  parts[0].name = "who";
  parts[0].value = "a b&c";
  parts[1].name = "file";
  // The length has to be given because the value contains a zero byte; from the bare literal the
  // string would end after "bytes". 5 + 1 + 4 makes 10.
  parts[1].value = std::string("bytes\0here", 10);
  // The file name sets this part apart as a file; the first part has none and goes as a plain
  // field.
  parts[1].filename = "x.vpk";
  std::string reply;
  ASSERT_EQ(vemzo_http_post(srv.url("/form").c_str(), parts, reply), 0) << vemzo_errmsg_get();
  EXPECT_EQ(reply, "thanks");
  auto rq = srv.requests();
  ASSERT_EQ(rq.size(), 1u);
  EXPECT_NE(rq[0].headers["content-type"].find("multipart/form-data"), std::string::npos);
  // In the multipart body a value stands as it is, after the part's headers and an empty line.
  EXPECT_NE(rq[0].body.find("name=\"who\"\r\n\r\na b&c\r\n"), std::string::npos);
  EXPECT_NE(rq[0].body.find("filename=\"x.vpk\""), std::string::npos);
  EXPECT_NE(rq[0].body.find(std::string("bytes\0here", 10)), std::string::npos);

  srv.clear_requests();
  parts.pop_back();
  ASSERT_EQ(vemzo_http_post(srv.url("/form").c_str(), parts, reply, {}, true), 0);
  // The last argument switches to the URL-encoded form, where the value must be escaped: the space
  // becomes %20, not a plus sign, and the & becomes %26, as it would otherwise start a new field.
  EXPECT_EQ(srv.requests().at(0).body, "who=a%20b%26c");
}

TEST_F(NetIo, AnUploadIsNotSentOnByARedirect) {
  loopback::Server other;
  loopback::Route r;
  r.method = "POST";
  r.path = "/form";
  // 307 tells a client to repeat the POST, body included, at the new address. Following it would
  // hand the form to the other server.
  r.status = 307;
  r.headers = {"Location: " + other.url("/form")};
  srv.add(r);
  std::vector<NetFormPart> parts(1);
  parts[0].name = "pass";
  parts[0].value = "secret";
  std::string reply;
  EXPECT_EQ(vemzo_http_post(srv.url("/form").c_str(), parts, reply), E_NET);
  EXPECT_TRUE(other.requests().empty());
}

TEST(NetText, UrlsAreEscapedAndShownWithoutCredentialsOrQuery) {
  // The four marks at the end stay as they are, and the slash is escaped too, so the function is
  // for one component and not for a whole URL. Escaping goes byte by byte: é is two bytes in UTF-8
  // and gives %C3%A9.
  EXPECT_EQ(vemzo_url_escape("a b/c?d=é~_.-"), "a%20b%2Fc%3Fd%3D%C3%A9~_.-");
  EXPECT_EQ(vemzo_url_for_display("https://user:pw@host:8080/p/q?login=me#x"),
            "https://host:8080/p/q");
  // This @ comes after the host has ended, so it does not mark a login and nothing may be cut.
  EXPECT_EQ(vemzo_url_for_display("http://host/a@b"), "http://host/a@b");
}

// Environment, then the program's setting, then the user's servers.conf,
// then the built-in address; an unusable value at one level falls through.
TEST(NetSettings, AddressesComeFromEnvironmentSettingConfigFileDefault) {
  // The environment outranks the other levels, so both variables must go before those can be seen.
  g_unsetenv("VEMZO_DOC_SERVER_URL");
  g_unsetenv("VEMZO_UPDATE_URL");
  // Kept for the last comparison, when each override has been taken away again.
  const std::string builtin = vemzo_net_address(NET_DOC_SERVER);
  EXPECT_EQ(builtin.rfind("https://", 0), 0u);

  const std::string confdir = std::string(g_get_user_config_dir()) + "/vemzo";
  ASSERT_EQ(g_mkdir_with_parents(confdir.c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(confdir + "/servers.conf",
                              "[servers]\ndocs = http://127.0.0.1:5/fromfile/\n"
                              "update = file:///not/http\n"));
  // The address in the file ends in a slash and the one returned does not; the setting below is
  // trimmed in the same way.
  EXPECT_STREQ(vemzo_net_address(NET_DOC_SERVER), "http://127.0.0.1:5/fromfile");
  // The file's update entry is not an http address, so the built-in one is used although the file
  // was read.
  EXPECT_EQ(std::string(vemzo_net_address(NET_UPDATE_SERVER)).rfind("https://", 0), 0u);

  ASSERT_EQ(vemzo_set_net_address(NET_DOC_SERVER, "http://127.0.0.1:9/docs/"), 0);
  EXPECT_STREQ(vemzo_net_address(NET_DOC_SERVER), "http://127.0.0.1:9/docs");
  g_setenv("VEMZO_DOC_SERVER_URL", "http://127.0.0.1:7/d", 1);
  EXPECT_STREQ(vemzo_net_address(NET_DOC_SERVER), "http://127.0.0.1:7/d");
  g_unsetenv("VEMZO_DOC_SERVER_URL");
  // A null address removes the setting, and the file's value shows again.
  ASSERT_EQ(vemzo_set_net_address(NET_DOC_SERVER, nullptr), 0);
  EXPECT_STREQ(vemzo_net_address(NET_DOC_SERVER), "http://127.0.0.1:5/fromfile");
  ASSERT_EQ(g_unlink((confdir + "/servers.conf").c_str()), 0);
  // Without the file the built-in address is back at once, so an address read from it earlier must
  // not be remembered.
  EXPECT_EQ(vemzo_net_address(NET_DOC_SERVER), builtin);
  // Leaves both variables at a loopback address, so that later tests in this process do not turn
  // to the built-in servers.
  g_setenv("VEMZO_DOC_SERVER_URL", "http://127.0.0.1:9", 1);
  g_setenv("VEMZO_UPDATE_URL", "http://127.0.0.1:9", 1);
}

} // namespace
