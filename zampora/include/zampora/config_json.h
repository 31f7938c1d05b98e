#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <zampora/config.h>

namespace zampora {

// A configuration file that could not be used. what() is one line naming the file as it
// was given and, for a bad value, the key: "c.json: watermarkImage.alignment: unknown
// alignment ...", "c.json: invalid JSON: ...", "c.json: cannot read the file: ...".
class ConfigJSONError : public std::runtime_error {
 public:
  enum class Case {
    unreadable,    // the file cannot be opened or is a folder
    invalidJSON,   // the text is not JSON
    invalidValue,  // a key is unknown, or a value has the wrong type or names nothing usable
  };

  ConfigJSONError(Case errorCase, std::filesystem::path file, std::string key, std::string message);

  Case errorCase() const { return case_; }
  const std::filesystem::path& file() const { return file_; }
  // Where the bad value is, as "fonts[0].fileName" or "(top level)"; empty unless
  // errorCase() is invalidValue.
  const std::string& key() const { return key_; }
  // What is wrong with it, without file and key.
  const std::string& message() const { return message_; }

 private:
  Case case_;
  std::filesystem::path file_;
  std::string key_;
  std::string message_;
};

// Fills `config` from a JSON file whose keys are the configuration's field names:
//   text, reference, link, defaultFont  strings
//   rtl, containerApp                   true or false
//   fontBaseURL                         the folder of the font files
//   images          [{"imageURL", "textArea": {"left", "top", "width", "height"}}]
//   fonts           [{"title", "fontFamily", "fileName"}]   (fileName optional)
//   watermarkImage  {"watermarkImage", "alignment", "marginPercent", "widthPercent"}
//                   or null for none
//   style           the look saved from the composer (CompositionStyle; see
//                   docs/zampora-composer.md for its members), or null for none
// Paths may be file URLs; relative paths are taken from the JSON file's folder. Unknown
// keys are rejected, so a misspelt key cannot pass unnoticed. The pictures of "images"
// are read only when drawn (the compositor's imageLoadFailed says why one cannot be); the
// watermark picture is loaded here. Each font file is registered with fontconfig
// (registerFontFile), as a host does for the fonts it ships, so the compositor finds it.
//
// Every key in the file replaces its field as a whole (the lists too); fields the file
// does not name keep their values. On any error it throws ConfigJSONError and leaves
// `config` as it was (font files registered before the error stay registered).
void loadConfigJSON(ZMPConfigData& config, const std::filesystem::path& file);

// The same from JSON text held in memory (one line of a batch list, say): `origin` names
// it in errors, and relative paths are taken from its folder.
void loadConfigJSONText(ZMPConfigData& config, std::string_view text,
                        const std::filesystem::path& origin);

// A CompositionStyle from its JSON text (the value of "style"); `origin` names it in
// errors. Throws ConfigJSONError, its key starting with "style".
CompositionStyle compositionStyleFromJSON(std::string_view text,
                                          const std::filesystem::path& origin);
// The JSON text of `style`, as "style" holds it.
std::string compositionStyleJSON(const CompositionStyle& style);
// "RRGGBB" or "RRGGBBAA" (a leading "#" allowed); nothing for anything else.
std::optional<StyleColor> styleColorFromHex(std::string_view text);
// Upper-case "RRGGBB", or "RRGGBBAA" when not opaque.
std::string styleColorHex(const StyleColor& color);

// What a saved composition holds beside the configuration's own fields.
struct SavedComposition {
  std::vector<ZMPImage> images;  // the first is the one drawn
  std::optional<CompositionStyle> style;
};
// Writes `config`'s text, reference, link, fonts, default font, font folder, watermark,
// rtl and containerApp with `what`'s pictures and style as a configuration file the
// reader above takes back. Paths of files in `file`'s folder (or below) are written
// relative to it. The watermark, which the configuration holds as a picture, is written
// beside `file` as "NAME-watermark.png". Files are replaced atomically. Throws
// std::filesystem::filesystem_error when a file cannot be written, std::runtime_error
// when a picture is not a file.
void saveConfigJSON(const ZMPConfigData& config, const SavedComposition& what,
                    const std::filesystem::path& file);

// Whether `key` is one of the top-level keys the reader above takes.
bool isConfigJSONKey(std::string_view key);

}  // namespace zampora
