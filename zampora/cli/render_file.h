#pragma once

// The one rendering path of zampora-render: a single picture and every line of a batch
// go through it, so both give the same pictures and the same messages.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "composition.h"

namespace zampora::cli {

// The format of `output`: `format` ("png", "jpeg" or "jpg") when given, else the one its
// extension picks; a JPEG at `quality` when given. None: generateImage infers it.
std::optional<OutputFormat> chooseFormat(const std::filesystem::path& output,
                                         const std::optional<std::string>& format,
                                         std::optional<double> quality);

// The path a picture is written to when it is not the output's own name: `path`, valid as
// long as `keep` lives (it may name a folder through a descriptor `keep` holds open).
struct WriteTarget {
  std::filesystem::path path;
  std::shared_ptr<void> keep;
};
// Finds where the picture goes once it is drawn; none, with the reason in `fault`.
using OutputResolver = std::function<std::optional<WriteTarget>(std::string& fault)>;

// Composes `inputs` and writes the picture to `output` in `format` (none: as the file's
// extension says), or to where `resolve` says when given (`output` then only names the
// file in messages). Gives nothing on success, else one line for the user without the
// program's name: a fault of the configuration starts with `configName` and the key, a
// fault of the output file with the output's path.
std::optional<std::string> renderToFile(const CompositionInputs& inputs,
                                        const std::filesystem::path& output,
                                        std::optional<OutputFormat> format,
                                        const std::string& configName,
                                        const PictureLoader& load = {},
                                        const OutputResolver& resolve = {});

// The first picture of `inputs`, decoded on a thread of its own from construction on;
// loader() hands it to the composition (waiting for it if need be) and loads any other
// file itself.
class EarlyPicture {
 public:
  explicit EarlyPicture(const CompositionInputs& inputs);
  ~EarlyPicture();
  EarlyPicture(const EarlyPicture&) = delete;
  EarlyPicture& operator=(const EarlyPicture&) = delete;
  PictureLoader loader();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Collects the characters of passages that no installed font draws (they come out as boxes
// holding their code), so that the program warns once however many pictures it makes.
// A text is only laid out when it brings a character not met before in its family.
class MissingGlyphs {
 public:
  void check(const std::string& text, const std::string& family);
  // The warning line without the program's name; none when every character has a glyph.
  std::optional<std::string> warning() const;

 private:
  std::unordered_map<std::string, std::unordered_set<char32_t>> seen_;  // family -> chars
  std::u32string missing_;
};

}  // namespace zampora::cli
