// A small HTTP/1.1 server for tests, on 127.0.0.1 and a port the system
// picks, run by a thread of the test: it serves a table of routes (bodies,
// status codes, redirects, truncated, slow or oversized answers), records
// every request, and can act as a plain HTTP proxy for loopback targets.
// Each answer closes its connection. Nothing else is ever contacted.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

struct Route {
  std::string method = "GET";
  std::string path; // exact request path, query excluded (e.g. "/list")
  int status = 200;
  std::string body;
  std::string content_type = "text/plain";
  // Extra header lines ("Location: http://127.0.0.1:1234/x").
  std::vector<std::string> headers;
  // Announce this many bytes more than are sent, then close: a truncated body.
  size_t truncate_by = 0;
  // Send the body in pieces of chunk bytes with delay_ms between them (0: at
  // once); before the headers, wait first_delay_ms.
  size_t chunk = 0;
  int delay_ms = 0;
  int first_delay_ms = 0;
  // Serve a body of this many 'x' bytes instead of body (an oversized answer,
  // generated as it is sent).
  size_t generated_size = 0;
};

struct Request {
  std::string method;
  std::string target; // as sent: "/path?q" or, through a proxy, "http://..."
  std::string path;   // target's path, query excluded
  std::string query;  // after '?', "" when none
  std::map<std::string, std::string> headers; // names lower-cased
  std::string body;
};

class Server {
public:
  // Starts listening at once; the thread stops in the destructor.
  Server();
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by path.
  std::string url(const std::string &path = "") const;

  // Adds or replaces the route for (method, path). Unknown paths get 404.
  void add(const Route &r);
  void add(const std::string &path, const std::string &body, int status = 200);

  // As a proxy: a request whose target is an absolute "http://127.0.0.1:P/..."
  // URL is forwarded to that loopback port and the answer relayed; any other
  // host is answered 403. Off by default.
  void set_proxy(bool on) { proxy_ = on; }

  // Every request received so far, in order.
  std::vector<Request> requests() const;
  void clear_requests();

private:
  void run();
  void serve(int fd);
  bool answer(int fd, const Request &rq);
  void forward(int fd, const Request &rq, const std::string &raw);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> proxy_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::vector<Request> requests_;
  std::thread thread_;
};

} // namespace loopback
