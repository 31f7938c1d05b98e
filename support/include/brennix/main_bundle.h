// The host program's main bundle: the folder that holds the resources a program
// ships beside its executable (pictures named by the host, configuration files).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brennix {

// Environment variable that points the main bundle at another folder (tests,
// programs installed with their resources elsewhere).
inline constexpr const char* kMainBundleEnvironmentVariable = "BRENNIX_MAIN_BUNDLE";

// $BRENNIX_MAIN_BUNDLE when set and not empty, else the folder "resources" beside the
// running executable.
std::filesystem::path mainBundlePath();

// Path of a resource in the main bundle: `name` followed by "." and `extension` unless
// the extension is empty, inside `subdirectory` when one is given. Nothing when no such
// regular file exists, or when name or subdirectory would leave the bundle.
std::optional<std::filesystem::path> mainBundleResource(std::string_view name,
                                                        std::string_view extension = {},
                                                        std::string_view subdirectory = {});

}  // namespace brennix
