#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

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
// Paths may be file URLs; relative paths are taken from the JSON file's folder. Unknown
// keys are rejected, so a misspelt key cannot pass unnoticed. The pictures of "images"
// are read only when drawn (the compositor's imageLoadFailed says why one cannot be); the
// watermark picture is loaded here. Each font file is registered with fontconfig
// (registerFontFile), as a host does for the fonts it ships, so the compositor finds it.
//
// Every key in the file replaces its field as a whole (the lists too); fields the file
// does not name keep their values. On any error it throws ConfigJSONError and leaves
// `config` as it was (font files registered before the error stay registered).
void loadConfigJSON(ZMPConfig& config, const std::filesystem::path& file);

// The same from JSON text held in memory (one line of a batch list, say): `origin` names
// it in errors, and relative paths are taken from its folder.
void loadConfigJSONText(ZMPConfig& config, std::string_view text,
                        const std::filesystem::path& origin);

// Whether `key` is one of the top-level keys the reader above takes.
bool isConfigJSONKey(std::string_view key);

}  // namespace zampora
