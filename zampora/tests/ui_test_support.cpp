/*
 * Implements the shared test helpers: scratch folders, one-colour pictures and their PNG bytes,
 * pixel reads, and a loopback HTTP server. The server's constructor binds a system-chosen loopback
 * port and starts an accept thread. Each connection gets its own worker thread, which reads one
 * request, counts it, waits while answers are held, then replies and closes. Served bodies and all
 * request counts sit behind one mutex, and a condition variable wakes held workers when holding
 * ends or the server stops.
 */
#include "ui_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace zmptest {

// The process id plus a random number keeps the folders of parallel test processes apart.
ScratchDir::ScratchDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("zampora-ui-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Owner permissions are first added back to the folder itself, so a test that made it read-only
  // does not block remove_all; the error_code overloads keep failures from throwing out of the
  // destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

zampora::Image solidImage(int width, int height, std::uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Pixels are written straight into cairo's buffer: flush before touching the memory and
  // mark_dirty afterwards, so cairo sees the change. Each pixel is the given value stored as one
  // native 32-bit word, which is the ARGB32 layout.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) row[x] = argb;
  }
  cairo_surface_mark_dirty(s);
  auto image = zampora::Image::fromSurface(s, 1.0);
  // Drops the reference this function got from cairo_image_surface_create.
  cairo_surface_destroy(s);
  return *image;
}

std::vector<std::uint8_t> pngBytes(const zampora::Image& image) {
  std::vector<std::uint8_t> out;
  cairo_surface_write_to_png_stream(
      image.surface(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

// x and y must lie inside the surface; the row starts y*stride bytes in and the pixel is its x-th
// 32-bit word, e.g. with stride 1600, (3, 2) reads bytes 3212 to 3215.
std::uint32_t pixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
}

LocalHttpServer::LocalHttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back the one chosen.
  addr.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, so run() only ever sees a bound, listening socket and a known port.
  thread_ = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
  stop_ = true;
  // Wakes any worker waiting on held answers; the accept loop notices stop_ within its 50 ms poll.
  holdRequests(false);
  thread_.join();
  // Workers are joined only after the accept thread, the one thread that adds to workers_.
  for (auto& w : workers_) w.join();
  close(listener_);
}

std::string LocalHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalHttpServer::serve(const std::string& path, std::vector<std::uint8_t> body,
                            std::string contentType) {
  std::lock_guard lock(mutex_);
  bodies_[path] = {std::move(body), std::move(contentType)};
}

void LocalHttpServer::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  bodies_.erase(path);
}

void LocalHttpServer::holdRequests(bool hold) {
  {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  released_.notify_all();
}

int LocalHttpServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

int LocalHttpServer::totalRequests() const {
  std::lock_guard lock(mutex_);
  return total_;
}

int LocalHttpServer::mostAtOnce() const {
  std::lock_guard lock(mutex_);
  return mostAtOnce_;
}

void LocalHttpServer::run() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout keeps stop_ checked even while no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // One thread per connection, kept until the destructor joins it.
    workers_.emplace_back([this, client] { handle(client); });
  }
}

void LocalHttpServer::handle(int client) {
  std::string request;
  char buf[2048];
  // Reads until the blank line that ends the headers, or until the client closes or fails; any
  // request body is not read.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::string path;
  // The path is the text between the first and second spaces: "GET /a.png HTTP/1.0" gives
  // "/a.png". With no space at all the path stays empty.
  if (auto sp = request.find(' '); sp != std::string::npos) {
    path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
  }
  std::unique_lock lock(mutex_);
  // Counted before any hold, so requests() and totalRequests() include answers still held back;
  // atOnce_ also covers held workers, which is how mostAtOnce() sees overlapping requests.
  ++counts_[path];
  ++total_;
  mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
  // Sleeps while hold_ is set, unless the server is stopping.
  released_.wait(lock, [this] { return !hold_ || stop_; });
  // Counted out before the answer leaves: a client cannot start its next request
  // before it has this answer, so requests never seem to overlap when they did not.
  --atOnce_;
  auto it = bodies_.find(path);
  std::string head;
  std::vector<std::uint8_t> body;
  if (it == bodies_.end()) {
    head = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\n";
    body.assign({'n', 'o', 't', ' ', 'f', 'o', 'u', 'n', 'd'});
  } else {
    // Copied under the lock, so serve() or remove() may change bodies_ once it is released.
    body = it->second.first;
    head = "HTTP/1.0 200 OK\r\nContent-Type: " + it->second.second +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  }
  // Unlocked before sending, so a slow client blocks neither other workers nor the test's own
  // calls.
  lock.unlock();
  // MSG_NOSIGNAL avoids SIGPIPE when the client has already gone; each connection gets exactly one
  // answer and is then closed.
  send(client, head.data(), head.size(), MSG_NOSIGNAL);
  send(client, body.data(), body.size(), MSG_NOSIGNAL);
  close(client);
}

}  // namespace zmptest
