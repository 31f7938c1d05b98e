// Sending the archive: an HTTP PUT with the archive's exact length, as pre-signed
// upload links require, the bytes produced while they are sent.
#include "tallyfer/upload.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "tallyfer/project_service.h"
#include "testing.h"
#include "walk.h"

namespace tallyfer {
namespace {

// --- texts ---------------------------------------------------------------------

// "1.5 MB": the page's size text (binary steps, one decimal above bytes).
std::string SizeText(std::int64_t bytes) {
  // Five units with binary steps: the loop divides by 1024 until the value drops below 1024 or TB
  // is reached, so 1572864 bytes gives 1.5 in unit 2, "1.5 MB".
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[64];
  // Below 1024 (negative counts included, as the loop never runs) the exact integer is printed, as
  // in "512 bytes".
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
  } else {
    // Rounds to one decimal; a whole result drops the ".0", so 2048 bytes prints "2 KB" and 1536
    // prints "1.5 KB".
    const double rounded = std::round(value * 10) / 10;
    if (rounded == std::floor(rounded)) {
      std::snprintf(text, sizeof text, "%.0f %s", rounded, kUnits[unit]);
    } else {
      std::snprintf(text, sizeof text, "%.1f %s", rounded, kUnits[unit]);
    }
  }
  return text;
}

// Keeps what a server or library says readable on the page: valid UTF-8 without
// control characters, white space collapsed, at most `limit` bytes.
std::string Readable(std::string_view text, std::size_t limit = 300) {
  std::string out;
  bool space = false;
  // Walks the text one UTF-8 sequence at a time; `space` remembers a run of white space or control
  // characters until the next visible character, so leading and trailing runs vanish and inner
  // runs become one space.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Sequence length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is
    // 4; any other byte, a lone continuation byte included, gets 0 and so counts as invalid.
    std::size_t length = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
    // A sequence is kept only when it fits in the text and each following byte has the 10xxxxxx
    // continuation form; otherwise one byte becomes '?' and the scan resumes at the next byte.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    }
    if (!valid) {
      out += '?';
      ++i;
      space = false;
      continue;
    }
    // Control bytes, DEL and spaces all count as white space; a run seen before any output is
    // dropped, since `space` stays false while `out` is empty.
    if (length == 1 && (c < 0x20 || c == 0x7f || c == ' ')) {
      space = !out.empty();
      ++i;
      continue;
    }
    if (space) out += ' ';
    space = false;
    // The check comes before the append, so a multi-byte character is never split: the ellipsis
    // goes in its place and the rest of the text is dropped.
    if (out.size() + length > limit) {
      out += "…";
      break;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string Unescape(std::string text) {
  // "&amp;" comes last so that a double-escaped "&amp;lt;" ends as the text "&lt;" and not as "<".
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : kEntities) {
    // Each search resumes just past the inserted text, so a replacement is never scanned again
    // within the same entity's pass.
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + plain.size())) {
      text.replace(at, entity.size(), plain);
    }
  }
  return text;
}

// Takes the text between the first "<name>" and the first "</name>" after it, unescaped; an
// opening tag with attributes does not match, and a missing tag gives an empty string.
std::string Element(std::string_view body, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = body.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = body.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  return Unescape(std::string(body.substr(start + open.size(), end - start - open.size())));
}

// What the server said in its answer's body: an S3-style error's message and code,
// a JSON error's message, or a short plain text.
std::string ServerMessage(std::string_view body, std::string_view contentType) {
  // The checks run in order: an XML "<Error>" anywhere in the body wins whatever the content type,
  // then JSON, then an HTML title, then plain text; other types (binary ones, say) give nothing.
  if (body.empty()) return {};
  if (body.find("<Error>") != std::string_view::npos) {
    const std::string message = Readable(Element(body, "Message"));
    const std::string code = Readable(Element(body, "Code"), 80);
    // For example "Access Denied" with code "AccessDenied" gives "Access Denied (AccessDenied)";
    // with only one of the two present, that one is used alone.
    if (!message.empty() && !code.empty()) return message + " (" + code + ")";
    return !message.empty() ? message : code;
  }
  if (contentType.find("json") != std::string_view::npos) {
    // Parsing with exceptions off yields a discarded value on bad JSON, which is not an object, so
    // a broken body simply falls through to the checks below.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    for (const char* key : {"message", "error"}) {
      if (json.is_object() && json.contains(key) && json[key].is_string()) {
        return Readable(json[key].get<std::string>());
      }
    }
  }
  if (contentType.find("html") != std::string_view::npos) {
    return Readable(Element(body, "title"));
  }
  if (contentType.empty() || contentType.starts_with("text/")) return Readable(body);
  return {};
}

// Fallback text for when the status line carried no reason phrase; any status not listed gives an
// empty string, and the caller then prints the bare number.
const char* StandardReason(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

// --- the location ----------------------------------------------------------------

bool IsLoopbackHost(std::string host) {
  // Host names compare case-insensitively, so "LOCALHOST" counts; "localhost." is the same name
  // written fully qualified.
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "localhost.") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

// The same rules as IsLoopbackHost, applied to an address the name actually resolved to; families
// other than IPv4 and IPv6 are never loopback.
bool IsLoopbackAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

std::string AddressText(const sockaddr* address) {
  // INET6_ADDRSTRLEN fits both address forms; an unknown family leaves the "?" placeholder.
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
  } else if (address->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                sizeof text);
  }
  return text;
}

constexpr const char* kNotWebAddress =
    "The upload location must be a web address starting with https:// (or http:// to this "
    "computer).";
constexpr const char* kPlainHttp =
    "Plain http is only allowed to this computer (localhost, 127.0.0.1 or [::1]): the "
    "support data is private, so use an https:// address.";

// Scheme and host as the URL parser returned them; the host keeps the brackets of an IPv6 literal,
// which IsLoopbackHost expects.
struct Location {
  std::string scheme;
  std::string host;
  std::string hostPort;  // for messages: never the path or query, which may hold a signature
};

void InitCurl() {
  // The function-local static runs curl_global_init once, safely across threads; its result is
  // kept, so a failed start throws on every later call without being retried.
  static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (status != CURLE_OK) {
    throw UploadError(std::string("cannot start the network library: ") +
                      curl_easy_strerror(status));
  }
}

std::optional<Location> ParseLocation(std::string_view text) {
  InitCurl();
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (!url) throw UploadError("out of memory");
  const std::string copy(text);
  // Empty text or text with white space is refused before parsing, so a pasted link with a line
  // break in it is rejected whole.
  if (copy.empty() || copy.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Any part the URL lacks (an explicit port, typically) comes back as an empty string.
  auto part = [&url](CURLUPart which) -> std::string {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
  };
  Location location{part(CURLUPART_SCHEME), part(CURLUPART_HOST), {}};
  if ((location.scheme != "http" && location.scheme != "https") || location.host.empty()) {
    return std::nullopt;
  }
  const std::string port = part(CURLUPART_PORT);
  location.hostPort = location.host + (port.empty() ? "" : ":" + port);
  return location;
}

// --- the bytes between the packer and the connection -------------------------------

// A bounded byte queue: the packer writes on its own thread, the connection reads.
class Pipe {
 public:
  // A ring buffer: `head_` is where reading starts, `count_` how many bytes are stored, and
  // writing goes at (head_ + count_) modulo the capacity.
  explicit Pipe(std::size_t capacity) : buffer_(capacity) {}

  // Blocks while the queue is full. Throws once the reader has gone or `stop` is
  // requested, so that the packer ends.
  void Write(const char* data, std::size_t size, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (size > 0) {
      // The stop-aware wait also returns when `stop` is requested, which is why the condition is
      // checked again on the next line.
      changed_.wait(lock, stop, [this] { return closed_ || count_ < buffer_.size(); });
      if (closed_ || stop.stop_requested()) throw UploadError(kUploadCancelled);
      const std::size_t at = (head_ + count_) % buffer_.size();
      // Copies no more than the free space and no more than the room before the buffer's end, so a
      // write wrapping the end takes two turns: with capacity 8, head 6 and count 1, the first
      // turn fills slot 7 and the next one starts at slot 0.
      const std::size_t n = std::min({size, buffer_.size() - count_, buffer_.size() - at});
      std::memcpy(buffer_.data() + at, data, n);
      count_ += n;
      data += n;
      size -= n;
      // Each chunk wakes the reader at once instead of only after the whole write.
      changed_.notify_all();
    }
  }

  // The writer is done; `error` is why it ended early, if it did.
  void Finish(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    changed_.notify_all();
  }

  // The reader is gone.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Up to `size` bytes, waiting while none are there; 0 once the writer has
  // finished and all was read. nullopt when `stop` was requested.
  std::optional<std::size_t> Read(char* out, std::size_t size, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // Waits for data or for the writer's end; the wait returns false only when `stop` ended it.
    if (!changed_.wait(lock, stop, [this] { return count_ > 0 || finished_; })) return std::nullopt;
    std::size_t done = 0;
    while (done < size && count_ > 0) {
      // As in Write, each turn stops at the buffer's end, so a read that wraps around takes two
      // copies.
      const std::size_t n = std::min({size - done, count_, buffer_.size() - head_});
      std::memcpy(out + done, buffer_.data() + head_, n);
      head_ = (head_ + n) % buffer_.size();
      count_ -= n;
      done += n;
    }
    // Wakes a writer waiting for space.
    changed_.notify_all();
    return done;
  }

  // Waits for the writer to finish. Returns the bytes it left unread, or nullopt
  // when `stop` was requested first.
  std::optional<std::size_t> AwaitFinish(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [this] { return finished_; })) return std::nullopt;
    // Bytes still stored after the writer finished; in OnRead a nonzero value means the archive
    // ran past the promised length.
    return count_;
  }

  std::exception_ptr error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<char> buffer_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool finished_ = false;
  bool closed_ = false;
  std::exception_ptr error_;
};

// --- the transfer ------------------------------------------------------------------

struct Transfer {
  // Points to Send's Pipe; the reading callbacks run on Send's thread inside curl_multi_perform.
  Pipe* pipe = nullptr;
  std::stop_token stop;
  // Length promised in Content-Length; OnRead never hands out more than this.
  std::int64_t total = 0;
  std::int64_t handedOut = 0;  // bytes given to the connection
  bool plainHttp = false;
  // Points to the caller's function; Report skips it when null or empty.
  const std::function<void(const UploadProgress&)>* progress = nullptr;
  // Counter the packer thread updates, read here with relaxed ordering for progress only.
  std::atomic<std::int64_t>* packed = nullptr;

  // What went wrong on our side, when the connection was aborted for it.
  enum class Abort { None, Stopped, Packer, Changed, NotLoopback } abort = Abort::None;
  // How far the archive's length was known to be when it turned out wrong: the bytes handed out
  // when the packer ended early, or total plus the surplus when it ran long.
  std::int64_t changedLength = 0;
  std::string refusedAddress;

  std::string reason;  // of the final status line
  std::string body;    // the start of the answer's body
  char error[CURL_ERROR_SIZE] = {};
  // Starts at the clock's epoch, so the first report is never held back.
  std::chrono::steady_clock::time_point lastReport{};

  void Report(std::int64_t sent, bool force = false) {
    if (progress == nullptr || !*progress) return;
    const auto now = std::chrono::steady_clock::now();
    // Reports come at most every 50 ms unless forced; once every byte is out, the phase becomes
    // Waiting, as only the server's answer is still due.
    if (!force && now - lastReport < std::chrono::milliseconds(50)) return;
    lastReport = now;
    UploadProgress p;
    p.phase = sent >= total ? UploadProgress::Phase::Waiting : UploadProgress::Phase::Sending;
    p.packed = packed->load(std::memory_order_relaxed);
    p.sent = sent;
    p.total = total;
    (*progress)(p);
  }
};

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* t = static_cast<Transfer*>(data);
  // Zero bytes left returns 0, which curl takes as the end of the body.
  const std::int64_t remaining = t->total - t->handedOut;
  if (remaining <= 0) return 0;
  // Capped at the bytes still promised: with total 100, 90 handed out and a 64 KiB curl buffer,
  // only 10 are asked of the pipe.
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::int64_t>(remaining, static_cast<std::int64_t>(size * count)));
  const std::optional<std::size_t> got = t->pipe->Read(buffer, want, t->stop);
  if (!got) {
    t->abort = Transfer::Abort::Stopped;
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0) {
    // The packer ended before the promised length.
    t->abort = t->pipe->error() ? Transfer::Abort::Packer : Transfer::Abort::Changed;
    t->changedLength = t->handedOut;
    return CURL_READFUNC_ABORT;
  }
  if (t->handedOut + static_cast<std::int64_t>(*got) == t->total) {
    // The last bytes go out only once the archive is known to end exactly here: a
    // server must never receive a whole body that is not the whole archive.
    const std::optional<std::size_t> extra = t->pipe->AwaitFinish(t->stop);
    if (!extra) {
      t->abort = Transfer::Abort::Stopped;
      return CURL_READFUNC_ABORT;
    }
    if (t->pipe->error()) {
      t->abort = Transfer::Abort::Packer;
      return CURL_READFUNC_ABORT;
    }
    // Bytes left over after the last promised ones mean the archive came out longer this time; for
    // 100 promised and 4 more left unread, changedLength is 104.
    if (*extra > 0) {
      t->abort = Transfer::Abort::Changed;
      t->changedLength = t->total + static_cast<std::int64_t>(*extra);
      return CURL_READFUNC_ABORT;
    }
  }
  // The count moves only once the bytes are surely handed to curl, so an aborted last chunk is not
  // counted as sent.
  t->handedOut += static_cast<std::int64_t>(*got);
  return *got;
}

// The last argument is the bytes curl has uploaded so far; a nonzero return makes curl abort the
// transfer.
int OnProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* t = static_cast<Transfer*>(data);
  if (t->stop.stop_requested()) {
    t->abort = Transfer::Abort::Stopped;
    return 1;
  }
  t->Report(uploaded);
  return 0;
}

std::size_t OnHeader(char* line, std::size_t size, std::size_t count, void* data) {
  auto* t = static_cast<Transfer*>(data);
  std::string_view text(line, size * count);
  if (text.starts_with("HTTP/")) {
    // "HTTP/1.1 403 Forbidden": a new status line (after "100 Continue", say).
    t->reason.clear();
    const std::size_t code = text.find(' ');
    const std::size_t reason = code == std::string_view::npos ? code : text.find(' ', code + 1);
    // The reason is the text after the second space; Readable drops the trailing CR LF along with
    // other control characters.
    if (reason != std::string_view::npos) t->reason = Readable(text.substr(reason + 1), 80);
  }
  // Returning any other count would make curl abort the transfer.
  return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  constexpr std::size_t kKeep = 16 * 1024;
  // Only the first 16 KiB are kept, for error messages; the full count is still returned so curl
  // reads the whole answer.
  if (t->body.size() < kKeep) t->body.append(data, std::min(size * count, kKeep - t->body.size()));
  return size * count;
}

curl_socket_t OnOpenSocket(void* data, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(data);
  // Plain http is checked again against each address the name resolved to, since a name that
  // passed IsLoopbackHost can still resolve elsewhere; returning CURL_SOCKET_BAD makes curl fail
  // that connection attempt.
  if (t->plainHttp && !IsLoopbackAddress(&address->addr)) {
    t->abort = Transfer::Abort::NotLoopback;
    t->refusedAddress = AddressText(&address->addr);
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the socket from being inherited across an exec by child processes.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Every option goes through this, so a setting curl does not support becomes an UploadError
// instead of being silently ignored.
template <typename T>
void Set(CURL* easy, CURLoption option, T value) {
  const CURLcode status = curl_easy_setopt(easy, option, value);
  if (status != CURLE_OK) {
    throw UploadError(std::string("cannot set up the connection: ") + curl_easy_strerror(status));
  }
}

// The text for a connection that ended without a 2xx answer.
std::string FailureText(const Transfer& t, CURLcode code, CURL* easy, const Location& where,
                        const UploadSettings& settings) {
  // Curl's own detailed message in the error buffer is preferred over the generic text for the
  // code.
  const std::string detail = Readable(t.error[0] != '\0' ? t.error : curl_easy_strerror(code));
  const std::string sent = SizeText(t.handedOut) + " of " + SizeText(t.total) + " had been sent";
  curl_off_t connectTime = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Could not find the server " + where.host + ": " + detail;
    case CURLE_COULDNT_CONNECT:
      return "Could not connect to " + where.hostPort + ": " + detail;
    case CURLE_OPERATION_TIMEDOUT:
      // A connect time of 0 means the connection never completed, so the timeout was the connect
      // timeout; otherwise the low-speed limit (1 byte/s for stallTimeout seconds) fired
      // mid-transfer.
      if (connectTime == 0) {
        return "Could not connect to " + where.hostPort + " within " +
               std::to_string(settings.connectTimeout.count()) + " s.";
      }
      return "The transfer to " + where.hostPort + " stalled: nothing moved for " +
             std::to_string(settings.stallTimeout.count()) + " s (" + sent + ").";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return "The secure connection to " + where.hostPort + " failed: " + detail;
    default:
      // Any other failure is reported with how far the body got, as in "2 MB of 10 MB had been
      // sent".
      return "The connection to " + where.hostPort + " was lost after " + sent + ": " + detail;
  }
}

UploadResult Send(const std::string& folder, const PackSettings& pack, const Location& where,
                  const std::string& location, std::int64_t total, const UploadSettings& settings,
                  const std::stop_token& stop,
                  const std::function<void(const UploadProgress&)>& progress) {
  // A multi handle is used even for one transfer so that the loop below can be woken by `stop`
  // through curl_multi_wakeup instead of waiting in a blocking call.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw UploadError("cannot set up the connection: out of memory");

  // The packer runs ahead of the connection by at most this much.
  Pipe pipe(8u << 20);
  std::atomic<std::int64_t> packed{0};
  PackSummary summary;
  std::stop_source packerStop;
  // The second pass runs on its own thread and writes into the pipe; whatever it throws is stored
  // through Finish, so OnRead sees that the writer ended and can tell a failure from a change in
  // length.
  std::jthread packer([&] {
    try {
      summary = PackProject(
          folder, pack,
          [&](const char* data, std::size_t size) {
            pipe.Write(data, size, packerStop.get_token());
          },
          packerStop.get_token(), &packed);
      pipe.Finish(nullptr);
    } catch (...) {
      pipe.Finish(std::current_exception());
    }
  });
  // However this ends (an exception included), the packer is told to stop before
  // it is joined.
  struct StopPacker {
    std::stop_source& source;
    Pipe& pipe;
    // This guard is declared after `packer`, so it is destroyed first: stopping and closing wakes
    // a packer blocked in Write on a full pipe, without which the jthread's joining destructor
    // could wait for ever.
    ~StopPacker() {
      source.request_stop();
      pipe.Close();
    }
  } stopPacker{packerStop, pipe};
  // Cancelling the caller's `stop` also stops the packer; if it is already requested, the callback
  // runs immediately.
  std::stop_callback forwardStop(stop, [&packerStop] { packerStop.request_stop(); });

  Transfer t;
  t.pipe = &pipe;
  t.stop = stop;
  t.total = total;
  t.plainHttp = where.scheme == "http";
  t.progress = &progress;
  t.packed = &packed;

  CURL* e = easy.get();
  Set(e, CURLOPT_URL, location.c_str());
  Set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  Set(e, CURLOPT_UPLOAD, 1L);
  // Upload with a known size makes curl send a PUT with this exact Content-Length instead of a
  // chunked body.
  Set(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(total));
  Set(e, CURLOPT_READFUNCTION, OnRead);
  Set(e, CURLOPT_READDATA, &t);
  Set(e, CURLOPT_WRITEFUNCTION, OnBody);
  Set(e, CURLOPT_WRITEDATA, &t);
  Set(e, CURLOPT_HEADERFUNCTION, OnHeader);
  Set(e, CURLOPT_HEADERDATA, &t);
  Set(e, CURLOPT_NOPROGRESS, 0L);
  Set(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Set(e, CURLOPT_XFERINFODATA, &t);
  Set(e, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  Set(e, CURLOPT_OPENSOCKETDATA, &t);
  Set(e, CURLOPT_ERRORBUFFER, t.error);
  // Without signals curl can run on a worker thread; SIGALRM-based timeouts during name lookup are
  // unavailable then.
  Set(e, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so a 3xx answer ends up among the non-2xx failures below.
  Set(e, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/1.1 keeps the body one plain stream. The upload buffer stays small: a TLS
  // write counts as sent only once all of it is, so a large one would make progress
  // (and the rate) move in big jumps on a slow link.
  Set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(e, CURLOPT_UPLOAD_BUFFERSIZE, 64L << 10);
  Set(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeout.count()));
  Set(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Set(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallTimeout.count()));
  // The user-agent string is held in a local that outlives the transfer.
  const std::string agent = settings.program;
  Set(e, CURLOPT_USERAGENT, agent.c_str());
  // Plain http goes to this computer only, so never through a proxy.
  if (t.plainHttp) Set(e, CURLOPT_NOPROXY, "*");
  if (!settings.caFile.empty()) Set(e, CURLOPT_CAINFO, settings.caFile.c_str());
  // No Content-Type: a pre-signed link made without one (the usual kind) would not
  // match a request that sends one.
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Content-Type:"));
  if (!headers) throw UploadError("cannot set up the connection: out of memory");
  Set(e, CURLOPT_HTTPHEADER, headers.get());

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
    throw UploadError("cannot set up the connection");
  }
  CURLcode code = CURLE_OK;
  {
    CURLM* m = multi.get();
    // Cancelling wakes curl_multi_poll at once; this callback is removed at the end of the block,
    // before the multi handle can be destroyed.
    std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
    int running = 1;
    while (running > 0) {
      if (curl_multi_perform(m, &running) != CURLM_OK) break;
      if (stop.stop_requested()) break;
      // Polls for at most 250 ms, so the loop re-checks `stop` and lets curl run its timers even
      // when the socket is quiet.
      if (running > 0 && curl_multi_poll(m, nullptr, 0, 250, nullptr) != CURLM_OK) break;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m, &left)) {
      // The transfer's outcome arrives as a CURLMSG_DONE message; if the loop broke early there is
      // none, and `code` stays CURLE_OK.
      if (message->msg == CURLMSG_DONE) code = message->data.result;
    }
    // The easy handle must leave the multi handle before either one is cleaned up.
    curl_multi_remove_handle(m, e);
  }
  // Cancellation is checked first, so a transfer aborted on any path by a stop request reports
  // cancellation and not the connection error it caused.
  if (stop.stop_requested()) throw UploadError(kUploadCancelled);
  switch (t.abort) {
    case Transfer::Abort::Stopped:
      throw UploadError(kUploadCancelled);
    case Transfer::Abort::Packer:
      // The packer's own exception reaches the caller unchanged.
      std::rethrow_exception(pipe.error());
    case Transfer::Abort::Changed:
      throw UploadError(
          "The project changed while it was being sent (its archive no longer came out at " +
          std::to_string(total) + " bytes); press Retry to pack it again.");
    case Transfer::Abort::NotLoopback:
      throw UploadError("Plain http is only allowed to this computer, but " + where.host +
                        " is at " + t.refusedAddress + ": use an https:// address.");
    case Transfer::Abort::None:
      break;
  }
  // Our own reasons for aborting were handled above, so any curl error left is a network or TLS
  // failure.
  if (code != CURLE_OK) throw UploadError(FailureText(t, code, e, where, settings));

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    const char* type = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type);
    std::string text = "The server answered " + std::to_string(status);
    // The server's reason phrase wins; with none, the standard one for the status, if known. A 403
    // with an S3-style body reads, for example, "The server answered 403 Forbidden: Access Denied
    // (AccessDenied)."
    const std::string reason = !t.reason.empty() ? t.reason : StandardReason(status);
    if (!reason.empty()) text += " " + reason;
    const std::string message = ServerMessage(t.body, type != nullptr ? type : "");
    text += message.empty() ? "." : ": " + message;
    throw UploadError(text);
  }
  // A 2xx can arrive early, while the body is still being sent; only a count equal to the promised
  // length means the whole archive was sent.
  if (t.handedOut != total) {
    // A 2xx before the whole archive was taken: the server did not store the archive.
    throw UploadError("The server answered " + std::to_string(status) + " after only " +
                      SizeText(t.handedOut) + " of " + SizeText(total) +
                      ": the upload is not complete.");
  }
  // The packer has finished (the last bytes waited for it).
  packer.join();
  // Forced, so the last report shows every byte sent even if one went out less than 50 ms ago.
  t.Report(total, true);
  return UploadResult{status, total, std::move(summary)};
}

}  // namespace

// Returns the page's message for a link that would be refused, or nullopt; the same two checks
// open Upload.
std::optional<std::string> CheckUploadLocation(std::string_view location) {
  const std::optional<Location> parsed = ParseLocation(location);
  if (!parsed) return kNotWebAddress;
  if (parsed->scheme == "http" && !IsLoopbackHost(parsed->host)) return kPlainHttp;
  return std::nullopt;
}

UploadResult Upload(const std::string& folder, const std::string& location,
                    const UploadSettings& settings, std::stop_token stop,
                    const std::function<void(const UploadProgress&)>& progress) {
  const std::optional<Location> where = ParseLocation(location);
  if (!where) throw UploadError(kNotWebAddress);
  // Only a host spelled as loopback passes here; OnOpenSocket checks the resolved addresses again
  // when connecting.
  if (where->scheme == "http" && !IsLoopbackHost(where->host)) throw UploadError(kPlainHttp);

  const std::string absolute = AbsoluteCleanPath(folder);
  const std::string entry = walk::FirstDefinitionEntry(absolute);
  // An empty entry name means no definition file was found.
  if (entry.empty()) throw UploadError("no .appDef file found in " + absolute);

  PackSettings pack;
  // The project name is the entry up to its last '.', so "Shop.appDef" gives "Shop"; a name
  // without a dot is kept whole.
  pack.projectName = entry.substr(0, entry.rfind('.'));
  pack.program = settings.program;
  // Set once and shared by both passes, so the second pass packs with the same settings, timestamp
  // included.
  pack.created = std::chrono::system_clock::now();
  pack.level = settings.level;
  pack.workers = settings.workers;

  // First pass: the archive's length, which pre-signed links need up front. Nothing
  // is kept; the second pass makes the same bytes again while they are sent.
  std::atomic<std::int64_t> packed{0};
  std::int64_t total = 0;
  auto lastReport = std::chrono::steady_clock::time_point{};
  // Preparing-phase progress for the counting pass, throttled to one report per 50 ms; the first
  // call goes through because `lastReport` starts at the clock's epoch.
  auto report = [&] {
    if (!progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport < std::chrono::milliseconds(50)) return;
    lastReport = now;
    UploadProgress p;
    p.phase = UploadProgress::Phase::Preparing;
    p.packed = packed.load(std::memory_order_relaxed);
    progress(p);
  };
  report();
  PackProject(
      absolute, pack,
      [&](const char*, std::size_t size) {
        total += static_cast<std::int64_t>(size);
        report();
      },
      stop, &packed);
  if (settings.betweenPasses) settings.betweenPasses();
  // If the project changes between the passes so that the archive's length differs, OnRead aborts
  // and the user is asked to retry.
  return Send(absolute, pack, *where, location, total, settings, stop, progress);
}

// --- the service the page calls ---------------------------------------------------

UploadService::UploadService(UploadSettings settings) : settings_(std::move(settings)) {}

std::string UploadService::Upload(const std::string& folder, const std::string& location,
                                  std::stop_token stop) {
  // Cancellation through Cancel uses a fresh stop_source per upload, since a stop_source cannot be
  // reset; a Cancel from an earlier upload therefore never reaches this one.
  std::stop_token cancelled;
  {
    std::lock_guard lock(mutex_);
    // Only one upload at a time: running_ is checked and set under the same lock.
    if (running_) throw UploadError("An upload is already running.");
    running_ = true;
    cancel_ = std::stop_source();
    cancelled = cancel_.get_token();
    progress_ = {};
    samples_.clear();
  }
  struct Done {
    UploadService* service;
    // Clears running_ however Upload ends, an exception included.
    ~Done() {
      std::lock_guard lock(service->mutex_);
      service->running_ = false;
    }
  } done{this};
  // `either` is requested when the caller's token or Cancel stops; the callbacks fire at once if
  // one is already requested.
  std::stop_source either;
  std::stop_callback onStop(stop, [&either] { either.request_stop(); });
  std::stop_callback onCancel(cancelled, [&either] { either.request_stop(); });

  const UploadResult result = tallyfer::Upload(
      folder, location, settings_, either.get_token(), [this](const UploadProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        progress_ = progress;
        samples_.push_back({now, progress.sent});
        // Two seconds of samples, and the one just before them.
        auto keep = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) {
          return now - s.at <= std::chrono::seconds(2);
        });
        if (keep != samples_.begin()) --keep;
        samples_.erase(samples_.begin(), keep);
      });
  nlohmann::ordered_json json;
  json["status"] = result.status;
  json["bytes"] = result.bytes;
  json["files"] = result.summary.files;
  // The count of unreadable entries is reported, not their names.
  json["unreadable"] = result.summary.unreadable.size();
  return json.dump();
}

std::string UploadService::Progress() const {
  std::lock_guard lock(mutex_);
  nlohmann::ordered_json json;
  static const char* const kPhases[] = {"preparing", "sending", "waiting"};
  // kPhases is indexed by the phase's enum value, so its order must follow that enum's; without a
  // running upload the phase is "idle" while the numbers of the last upload stay.
  json["phase"] = running_ ? kPhases[static_cast<int>(progress_.phase)] : "idle";
  json["packed"] = progress_.packed;
  json["sent"] = progress_.sent;
  json["total"] = progress_.total;
  double rate = 0;
  if (running_ && samples_.size() >= 2) {
    const auto now = std::chrono::steady_clock::now();
    const Sample& first = samples_.front();
    const std::chrono::duration<double> span = now - first.at;
    // Bytes per second from the oldest kept sample to now: 4,000,000 bytes more over 2 s gives
    // 2,000,000; spans up to 0.2 s give a rate of 0, avoiding wild values from tiny intervals.
    if (span.count() > 0.2) rate = static_cast<double>(progress_.sent - first.sent) / span.count();
  }
  json["rate"] = std::llround(rate);
  return json.dump();
}

void UploadService::Cancel() {
  std::lock_guard lock(mutex_);
  // Outside an upload this does nothing, and Upload replaces cancel_ before its next run, so a
  // late Cancel is not kept.
  if (running_) cancel_.request_stop();
}

}  // namespace tallyfer
