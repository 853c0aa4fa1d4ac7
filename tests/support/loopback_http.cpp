// The tests' loopback HTTP server: one thread accepting on 127.0.0.1, each
// connection read, answered from the route table (or forwarded when acting
// as a proxy) and closed.
#include "tests/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace loopback {

namespace {

// send may take only part of the data, so this repeats until all is gone. MSG_NOSIGNAL keeps a
// client that hung up from ending the test process with SIGPIPE; an error just stops the sending,
// and the caller is not told.
void send_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) {
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void send_str(int fd, const std::string &s) {
  send_all(fd, s.data(), s.size());
}

const char *reason(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 307:
    return "Temporary Redirect";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 500:
    return "Internal Server Error";
  case 502:
    return "Bad Gateway";
  default:
    return "Status";
  }
}

// The unsigned char parameter matters: tolower is undefined for negative values, which a plain
// char above 127 may have.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Reads one request (headers and a Content-Length body) within 10 seconds.
bool read_request(int fd, std::string &raw, Request &rq) {
  // One deadline covers the whole request, so a client that sends byte by byte cannot extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t head_end = std::string::npos;
  size_t want = 0;
  char buf[16384];
  for (;;) {
    if (head_end == std::string::npos) {
      // The blank line may arrive split over two reads, so the search runs over all that was
      // gathered so far. The head is parsed once, when its end is first found.
      head_end = raw.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = raw.substr(0, head_end);
        size_t eol = head.find("\r\n");
        std::string first = head.substr(0, eol);
        size_t sp1 = first.find(' ');
        // The target lies between the first and the last space. A line with only one space gives
        // sp2 == sp1 and is refused.
        size_t sp2 = first.rfind(' ');
        if (sp1 == std::string::npos || sp2 <= sp1) {
          return false;
        }
        rq.method = first.substr(0, sp1);
        rq.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = eol == std::string::npos ? head.size() : eol + 2;
        while (pos < head.size()) {
          size_t e = head.find("\r\n", pos);
          if (e == std::string::npos) {
            e = head.size();
          }
          std::string line = head.substr(pos, e - pos);
          size_t colon = line.find(':');
          if (colon != std::string::npos) {
            std::string v = line.substr(colon + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            // Names are stored in lower case, so lookups must use lower case too; a repeated
            // header keeps its last value.
            rq.headers[lower(line.substr(0, colon))] = v;
          }
          pos = e + 2;
        }
        auto cl = rq.headers.find("content-length");
        want = cl == rq.headers.end() ? 0 : std::stoul(cl->second);
      }
    }
    // The 4 is the blank line's two CRLF pairs: with head_end 50 and a body of 10 bytes, the
    // request is complete at 64 bytes.
    if (head_end != std::string::npos && raw.size() >= head_end + 4 + want) {
      rq.body = raw.substr(head_end + 4, want);
      std::string t = rq.target;
      if (t.rfind("http://", 0) == 0) {
        size_t slash = t.find('/', 7);
        t = slash == std::string::npos ? "/" : t.substr(slash);
      }
      size_t q = t.find('?');
      rq.path = t.substr(0, q);
      rq.query = q == std::string::npos ? "" : t.substr(q + 1);
      return true;
    }
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) {
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) {
      return false;
    }
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the client closed before the request was complete, which counts as a failure like
    // an error does.
    if (r <= 0) {
      return false;
    }
    raw.append(buf, static_cast<size_t>(r));
  }
}

} // namespace

Server::Server() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0 || ::pipe(wake_) != 0) {
    throw std::runtime_error("loopback server: no socket");
  }
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so servers can run side by side; getsockname below
  // finds out which one it was.
  a.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("loopback server: cannot listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The thread starts last because run() uses the listening socket and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

Server::~Server() {
  // The flag must be set before the byte is written, so that the woken loop sees it and ends.
  stop_ = true;
  char c = 'x';
  if (::write(wake_[1], &c, 1) < 0) {
    // the poll below still ends on its timeout
  }
  // The descriptors are closed only after the join, since the thread may still be polling them.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string Server::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void Server::add(const Route &r) {
  std::lock_guard<std::mutex> lk(mu_);
  // The key is method and path, such as "GET /a", without the query. Adding the same pair again
  // replaces the route, also while the server runs.
  routes_[r.method + " " + r.path] = r;
}

void Server::add(const std::string &path, const std::string &body, int status) {
  Route r;
  r.path = path;
  r.body = body;
  r.status = status;
  add(r);
}

// Returns a copy made under the lock, so a test can go through it while the server thread records
// more.
std::vector<Request> Server::requests() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

void Server::clear_requests() {
  std::lock_guard<std::mutex> lk(mu_);
  requests_.clear();
}

void Server::run() {
  while (!stop_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The wake byte is never read: it only leads back to the check of stop_. A timeout does the
    // same once a second.
    if (::poll(p, 2, 1000) <= 0 || (p[1].revents & POLLIN)) {
      continue;
    }
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      continue;
    }
    // One connection at a time is enough for the tests; a proxy's forward
    // connects to another Server, which has its own thread.
    serve(fd);
    ::close(fd);
  }
}

void Server::serve(int fd) {
  std::string raw;
  Request rq;
  if (!read_request(fd, raw, rq)) {
    return;
  }
  {
    // The request is recorded before it is answered, so a test that has its answer will find the
    // request in requests().
    std::lock_guard<std::mutex> lk(mu_);
    requests_.push_back(rq);
  }
  if (proxy_ && rq.target.rfind("http://", 0) == 0) {
    forward(fd, rq, raw);
    return;
  }
  answer(fd, rq);
}

bool Server::answer(int fd, const Request &rq) {
  Route r;
  bool found = false;
  {
    // The route is copied so that the lock is not held during the delays and the sending, and
    // add() need not wait for them.
    std::lock_guard<std::mutex> lk(mu_);
    auto it = routes_.find(rq.method + " " + rq.path);
    if (it != routes_.end()) {
      r = it->second;
      found = true;
    }
  }
  if (!found) {
    r.status = 404;
    r.body = "no such file\n";
  }
  if (r.first_delay_ms > 0) {
    // Waits in small steps so that a client giving up is noticed.
    for (int waited = 0; waited < r.first_delay_ms && !stop_; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A generated size takes precedence over the body text.
  const size_t size = r.generated_size > 0 ? r.generated_size : r.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  head += "Content-Type: " + r.content_type + "\r\n";
  // With truncate_by the header promises more than is sent: a body of 100 bytes and truncate_by 20
  // announce 120, and the connection closes after 100.
  head += "Content-Length: " + std::to_string(size + r.truncate_by) + "\r\n";
  for (const std::string &h : r.headers) {
    head += h + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  send_str(fd, head);
  if (rq.method == "HEAD") {
    return true;
  }
  const size_t chunk = r.chunk > 0 ? r.chunk : 65536;
  std::string gen;
  if (r.generated_size > 0) {
    // Only one chunk of filler is built and sent repeatedly, so a large generated file does not
    // need its full size in memory.
    gen.assign(std::min(chunk, size), 'x');
  }
  for (size_t off = 0; off < size && !stop_; off += chunk) {
    // The last piece may be shorter: 100000 bytes in chunks of 65536 go out as 65536 and 34464.
    size_t n = std::min(chunk, size - off);
    if (r.generated_size > 0) {
      send_all(fd, gen.data(), n);
    } else {
      send_all(fd, r.body.data() + off, n);
    }
    if (r.delay_ms > 0 && off + n < size) {
      std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
    }
    // A client that hung up ends the answer.
    pollfd p{fd, POLLIN, 0};
    // The zero timeout makes this a look without waiting, so it does not slow the sending.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
      return false;
    }
  }
  return true;
}

void Server::forward(int fd, const Request &rq, const std::string &raw) {
  const std::string prefix = "http://127.0.0.1:";
  // Only loopback targets are passed on, so a test cannot reach the network through the proxy;
  // others get 403.
  if (rq.target.rfind(prefix, 0) != 0) {
    send_str(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // atoi stops at the slash after the port, so 8080/a gives 8080.
  int port = std::atoi(rq.target.c_str() + prefix.size());
  int up = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (up < 0 || ::connect(up, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    send_str(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (up >= 0) {
      ::close(up);
    }
    return;
  }
  // The request goes on in origin form; the rest of what was read is sent as is.
  size_t sp = raw.find(' ');
  size_t path_start = raw.find('/', sp + 1 + prefix.size());
  std::string out = raw.substr(0, sp + 1) + raw.substr(path_start);
  send_str(up, out);
  char buf[16384];
  ssize_t n;
  // The answer is relayed unchanged until the other side closes, which a Server does after each
  // answer.
  while ((n = ::recv(up, buf, sizeof buf, 0)) > 0) {
    send_all(fd, buf, static_cast<size_t>(n));
  }
  ::close(up);
}

} // namespace loopback
