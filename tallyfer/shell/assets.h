// Serving the page bundle compiled into the program as a GResource.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// Maps a request's URI path ("/", "/assets/x.js", still percent-encoded) to a path
// relative to the bundle root. Empty when the request could leave the bundle or is
// malformed: ".." elements, encoded separators or backslashes, NUL, bad escapes.
std::optional<std::string> ResolveAssetPath(std::string_view uriPath);

// The Content-Type for a bundle file, from its extension.
std::string ContentTypeFor(std::string_view path);

// The shallowest folder below `resourceRoot` (a GResource path) that holds
// "index.html", or empty when there is none.
std::optional<std::string> FindIndexFolder(const std::string& resourceRoot);

}  // namespace webshell
