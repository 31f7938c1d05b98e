/*
 * Looks up named files under a bundle's folder among the registered GResources and returns their
 * path, raw bytes, UTF-8 text, layout text or decoded image. Every lookup goes through
 * resourcePath, so a name that fails safeName or has no resource gives nullopt. A thread-local
 * pointer records the bundle that layouts are being built from; LayoutBundleScope sets it and
 * restores the previous value, so scopes nest.
 */
#include "platform/bundle.h"

#include <gio/gio.h>

#include "picture/image_decode.h"

namespace zampora::platform {
namespace {

// Adds a '/' only when the folder lacks one; e.g. folder "/app/ui", name "main", type "ui" gives
// "/app/ui/main.ui". An empty type adds no dot.
std::string join(const ResourceBundle& bundle, std::string_view name, std::string_view type) {
  std::string path = bundle.resourcePath;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  if (!type.empty()) {
    path += '.';
    path += type;
  }
  return path;
}

bool exists(const std::string& path) {
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                              nullptr);
}

// One per thread, so layouts built on different threads do not see each other's bundle.
thread_local const ResourceBundle* buildingFrom = nullptr;

// Rejects empty names, any "..", and a leading '/', which would otherwise give a double slash
// after join.
bool safeName(std::string_view name) {
  return !name.empty() && name.find("..") == std::string_view::npos && name.front() != '/';
}

}  // namespace

std::string resourceFolderURL(const ResourceBundle& bundle) {
  std::string path = bundle.resourcePath;
  if (path.empty() || path.back() != '/') path += '/';
  return "resource://" + path;
}

std::optional<std::string> resourcePath(const ResourceBundle& bundle, std::string_view name,
                                        std::string_view type) {
  if (!safeName(name)) return std::nullopt;
  auto path = join(bundle, name, type);
  if (!exists(path)) return std::nullopt;
  return path;
}

std::optional<std::vector<std::uint8_t>> resourceBytes(const ResourceBundle& bundle,
                                                       std::string_view name,
                                                       std::string_view type) {
  auto path = resourcePath(bundle, name, type);
  if (!path) return std::nullopt;
  // The bytes are copied out before the unref, so the returned vector does not depend on the
  // GBytes.
  GBytes* bytes = g_resources_lookup_data(path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  std::vector<std::uint8_t> out(data, data + size);
  g_bytes_unref(bytes);
  return out;
}

std::optional<std::string> resourceText(const ResourceBundle& bundle, std::string_view name,
                                        std::string_view type) {
  auto bytes = resourceBytes(bundle, name, type);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Text that is not valid UTF-8 counts as missing.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> layoutFile(const ResourceBundle& bundle, std::string_view name) {
  return resourceText(bundle, name, "ui");
}

std::optional<std::vector<std::uint8_t>> imageResource(const ResourceBundle& bundle,
                                                       std::string_view name) {
  // The name as given is tried first, then the name with ".png" appended.
  if (auto bytes = resourceBytes(bundle, name)) return bytes;
  return resourceBytes(bundle, name, "png");
}

std::optional<Image> bundleImage(const ResourceBundle& bundle, std::string_view name) {
  auto bytes = imageResource(bundle, name);
  if (!bytes) return std::nullopt;
  auto image = decodeImage(*bytes);
  if (!image) return std::nullopt;
  std::string_view stem = name;
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".png") stem.remove_suffix(4);
  if (stem.size() > 3 && stem.substr(stem.size() - 3) == "@2x") {
    return Image::fromSurface(image->surface(), 2.0);
  }
  return image;
}

const ResourceBundle* layoutBundle() { return buildingFrom; }

// Keeps the outer value so the destructor can restore it.
LayoutBundleScope::LayoutBundleScope(const ResourceBundle* bundle) : previous_(buildingFrom) {
  buildingFrom = bundle;
}

LayoutBundleScope::~LayoutBundleScope() { buildingFrom = previous_; }

}  // namespace zampora::platform
