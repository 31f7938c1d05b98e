#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zampora {

// Makes a font file (TrueType, OpenType) available to this process's text drawing, as the
// host app does for the fonts it ships. Returns false when fontconfig cannot read the file.
bool registerFontFile(const std::filesystem::path& file);

// Whether the platform really has a font by this name (a family, full or PostScript name,
// any letter case); fontconfig's silent substitutes do not count.
bool fontExists(std::string_view name);

}  // namespace zampora
