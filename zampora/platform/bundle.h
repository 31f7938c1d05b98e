// Look-ups in the library's resource bundle: a GResource bundle compiled into the
// library, registered under the path derived from its identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zampora/image.h>
#include <zampora/resource_bundle.h>

namespace zampora::platform {

// "resource:///com/brennix/Zampora/": the bundle's resource folder as a URL, the base
// location its page resolves relative locations against.
std::string resourceFolderURL(const ResourceBundle& bundle);

// Resource path of `name` with `type` ("composite", "html"), or of `name` alone when
// the type is empty; nothing when the bundle lacks it.
std::optional<std::string> resourcePath(const ResourceBundle& bundle, std::string_view name,
                                        std::string_view type = {});
std::optional<std::vector<std::uint8_t>> resourceBytes(const ResourceBundle& bundle,
                                                       std::string_view name,
                                                       std::string_view type = {});
std::optional<std::string> resourceText(const ResourceBundle& bundle, std::string_view name,
                                        std::string_view type = {});

// A layout file ("<name>.ui", GtkBuilder XML); nothing when the bundle has none, so
// that its user can fall back to an empty view.
std::optional<std::string> layoutFile(const ResourceBundle& bundle, std::string_view name);

// A picture of the bundle by its name, with or without ".png".
std::optional<std::vector<std::uint8_t>> imageResource(const ResourceBundle& bundle,
                                                       std::string_view name);
// The same picture decoded; nothing when the bundle lacks it or it is no picture. A
// name ending in "@2x" (before ".png") gives a picture of scale 2.
std::optional<Image> bundleImage(const ResourceBundle& bundle, std::string_view name);

// The bundle the layout being built on this thread comes from, for the pictures its
// objects name ("image" of a ZMPButton); none outside a build, or for layout text that
// comes from no bundle. Set by the layout loader for the length of one build.
const ResourceBundle* layoutBundle();
class LayoutBundleScope {
 public:
  explicit LayoutBundleScope(const ResourceBundle* bundle);
  ~LayoutBundleScope();
  LayoutBundleScope(const LayoutBundleScope&) = delete;
  LayoutBundleScope& operator=(const LayoutBundleScope&) = delete;

 private:
  const ResourceBundle* previous_;
};

}  // namespace zampora::platform
