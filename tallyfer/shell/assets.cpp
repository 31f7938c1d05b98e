/*
 * Turns a page request's path into a location inside the bundle compiled in as a GResource, picks
 * a Content-Type from a file's extension, and finds the bundle folder that holds index.html. A
 * request is served by joining ResolveAssetPath's result to the folder FindIndexFolder found, and
 * ContentTypeFor is applied to that same relative path.
 */
#include "assets.h"

#include <gio/gio.h>

#include <deque>
#include <memory>

namespace webshell {
namespace {

// Value of one hex digit of either case, or -1 so that a bad escape rejects the whole path.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> ResolveAssetPath(std::string_view uriPath) {
  if (uriPath.empty() || uriPath.front() != '/') return std::nullopt;
  std::string relative;
  std::string segment;
  // Closes the segment gathered so far: '..' fails the whole path, empty and '.' segments are
  // dropped, and any other segment joins relative after a '/'. Example: "/a/./b//c" gives "a/b/c".
  auto finishSegment = [&]() -> bool {
    if (segment == "..") return false;
    if (!segment.empty() && segment != ".") {
      if (!relative.empty()) relative += '/';
      relative += segment;
    }
    segment.clear();
    return true;
  };
  for (std::size_t i = 1; i < uriPath.size(); ++i) {
    char c = uriPath[i];
    if (c == '/') {
      if (!finishSegment()) return std::nullopt;
      continue;
    }
    if (c == '%') {
      // A '%' needs two more characters, so "/a%4" fails here; "%41" decodes to 4*16+1 = 65.
      if (i + 2 >= uriPath.size()) return std::nullopt;
      int high = HexValue(uriPath[i + 1]);
      int low = HexValue(uriPath[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
      // An encoded separator would make one segment look like two after decoding.
      if (c == '/') return std::nullopt;
    }
    // Checked after decoding, so an escaped NUL or backslash is refused too, and an escaped '..'
    // such as "%2e%2e" still reaches the '..' test in finishSegment.
    if (c == '\0' || c == '\\') return std::nullopt;
    segment += c;
  }
  if (!finishSegment()) return std::nullopt;
  // A trailing '/' on the raw path, or nothing left once '.' and empty segments are dropped, means
  // a folder served by its index.html: "/" gives "index.html" and "/docs/" gives
  // "docs/index.html".
  const bool folder = uriPath.back() == '/' || relative.empty();
  if (folder) relative += relative.empty() ? "index.html" : "/index.html";
  return relative;
}

std::string ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  // The first suffix that matches wins and matching is case-sensitive, so "logo.PNG" falls through
  // to application/octet-stream.
  for (const Type& type : kTypes) {
    if (path.ends_with(type.extension)) return std::string(type.type);
  }
  return "application/octet-stream";
}

std::optional<std::string> FindIndexFolder(const std::string& resourceRoot) {
  // Breadth-first search from the root with any trailing '/' removed. A folder's own index.html is
  // checked before its subfolders are queued, so the first hit is the shallowest, and the root
  // itself counts.
  std::deque<std::string> folders{
      resourceRoot.ends_with('/') ? resourceRoot.substr(0, resourceRoot.size() - 1) : resourceRoot};
  while (!folders.empty()) {
    std::string folder = std::move(folders.front());
    folders.pop_front();
    char** children = g_resources_enumerate_children((folder + "/").c_str(),
                                                     G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (children == nullptr) continue;
    std::unique_ptr<char*, void (*)(char**)> guard(children, g_strfreev);
    for (char** child = children; *child != nullptr; ++child) {
      if (std::string_view(*child) == "index.html") return folder;
    }
    for (char** child = children; *child != nullptr; ++child) {
      std::string_view name(*child);
      if (name.ends_with('/'))
        folders.push_back(folder + "/" + std::string(name.substr(0, name.size() - 1)));
    }
  }
  return std::nullopt;
}

}  // namespace webshell
