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

// The characters of `text` that no installed font has a glyph for, each once, in the
// order they first appear. Drawn, they come out as boxes holding their code in hex digits.
// `family` is the font asked for first (empty: the system's sans-serif face); the answer
// hardly depends on it, since every installed font is tried before a box is drawn.
std::u32string charactersWithoutGlyph(std::string_view text, std::string_view family = {});

}  // namespace zampora
