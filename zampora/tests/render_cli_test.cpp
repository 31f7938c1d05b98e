// Runs the zampora-render program as a user would.
#include <zampora/image.h>

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_pictures.h"

using namespace zampora;
using namespace zampora::test;
namespace fs = std::filesystem;

namespace {

// Exit code of the run, or -1 when the shell did not end with a normal exit (killed by a signal),
// so no expected status of 0, 1 or 2 can match by chance; out and err hold what the program wrote
// to standard output and standard error.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Wraps a string in single quotes for the shell and turns each single quote inside into '\''
// (close, escaped quote, reopen), so it's becomes 'it'\''s'; spaces, line breaks and dollar signs
// then reach the program unchanged, which the paths with spaces and 300-character names below rely
// on.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Each test gets a fresh TempDir in which SetUp writes bg.png (240 x 240, grey) and mark.png (40 x
// 20, red) before the test body runs; run starts the program through the shell, and config writes
// a configuration file into the same folder.
class RenderProgram : public ::testing::Test {
 protected:
  // `before` goes before the program in the shell command: a pipe into it, a redirection.
  Result run(const std::vector<std::string>& args, const std::string& env = "",
             const fs::path& cwd = {}, const std::string& before = "") {
    // The command is cd into cwd (the test folder when none is given) && before, env, the program
    // and its quoted arguments; because env sits right before the program, an assignment such as
    // FONTCONFIG_FILE=... holds for that one command, while before can put a pipe ("cat list.jsonl
    // |") or an input redirection ahead of it.
    std::string cmd = "cd " + quote((cwd.empty() ? dir.path() : cwd).string()) + " && " + before +
                      " " + env + " " + quote(ZAMPORA_RENDER);
    for (const auto& a : args) cmd += " " + quote(a);
    // Both streams go to files in the test folder, overwritten by each run, so a Result only ever
    // holds the latest run's output.
    cmd += " >" + quote((dir / "stdout").string()) + " 2>" + quote((dir / "stderr").string());
    // std::system returns a wait status, not the exit code; WIFEXITED and WEXITSTATUS take the
    // code out of it.
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "stdout"),
            readFile(dir / "stderr")};
  }

  // Most configurations below name bg.png and mark.png by bare relative names, which the program
  // resolves beside the configuration file.
  void SetUp() override {
    writeSolidPicture(dir / "bg.png", 240, 240, {128, 128, 128}, false);
    writeSolidPicture(dir / "mark.png", 40, 20, {255, 0, 0}, false);
  }

  // The name may hold a subfolder, which must already exist ("sub/c.json" is written only after
  // sub is made); writing the same name again overwrites it, as the case loops rely on.
  fs::path config(const std::string& json, const std::string& name = "c.json") {
    writeFile(dir / name, json);
    return dir / name;
  }

  TempDir dir;
};

}  // namespace

TEST_F(RenderProgram, HelpPrintsUsage) {
  Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: zampora-render CONFIG.json OUTPUT"), std::string::npos);
}

// Relative picture paths resolve against the configuration's folder, not the current one: the
// program runs in the system's temporary folder while bg.jpg lies in dir/sub beside c.json, and
// ../mark.png reaches dir.
TEST_F(RenderProgram, RendersWithRelativePathsFromTheConfigFolder) {
  fs::create_directories(dir / "sub");
  writeSolidPicture(dir / "sub" / "bg.jpg", 240, 120, {128, 128, 128}, true);
  config(R"({"text": "Hello", "reference": "Ref 1:1",
             "images": [{"imageURL": "bg.jpg", "textArea": {"left": 0, "top": 0, "width": 1, "height": 1}}],
             "watermarkImage": {"watermarkImage": "../mark.png", "alignment": "top-left",
                                "marginPercent": 10, "widthPercent": 25}})",
         "sub/c.json");
  // Result from another folder: the pictures are still found beside the configuration.
  Result r = run({(dir / "sub" / "c.json").string(), "out/pic.png"}, "", fs::temp_directory_path());
  // The output "out/pic.png" is relative to the current folder, so it lands under the temporary
  // folder and its out folder is made by the program.
  ASSERT_EQ(r.status, 0) << r.err;
  auto out = Image::load(fs::temp_directory_path() / "out" / "pic.png");
  // Removed at once because it lies outside the fixture's TempDir, which cleans up only its own
  // folder.
  fs::remove_all(fs::temp_directory_path() / "out");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pixelWidth(), 240);
  // The watermark box: 25 % of 240 = 60 wide from (24, 12).
  auto isRed = [](std::uint32_t p) { return red(p) > 200 && green(p) < 60; };
  // The picture is 240 x 120, so a 10 % margin gives 24 pixels from the left (10 % of 240) and 12
  // from the top (10 % of 120); the last check only needs some pixel that isWhite accepts anywhere
  // in the picture.
  Box box = boxWhere(*out, isRed);
  EXPECT_EQ(box.x0, 24);
  EXPECT_EQ(box.y0, 12);
  EXPECT_EQ(box.width(), 60);
  EXPECT_FALSE(boxWhere(*out, isWhite).empty());
}

TEST_F(RenderProgram, FormatQualityAndScaleOptions) {
  config(R"({"text": "Hi", "images": [{"imageURL": "file://)" + (dir / "bg.png").string() +
         R"("}], "watermarkImage": {"watermarkImage": "mark.png", "alignment": "bottom-centre",
         "marginPercent": 0, "widthPercent": 10}})");
  // The name a.out has no picture extension, so --format alone makes it PNG; bytes 1 to 3 of every
  // PNG file spell PNG after the leading 0x89 byte of the signature.
  ASSERT_EQ(run({"c.json", "a.out", "--format", "png"}).status, 0);
  EXPECT_EQ(readFile(dir / "a.out").substr(1, 3), "PNG");
  // Here the .jpg extension alone chooses JPEG; quality 0.1 must give a smaller file than quality
  // 1 for the same picture.
  ASSERT_EQ(run({"c.json", "low.jpg", "--quality", "0.1"}).status, 0);
  ASSERT_EQ(run({"c.json", "high.jpg", "--format", "jpeg", "--quality", "1"}).status, 0);
  EXPECT_LT(fs::file_size(dir / "low.jpg"), fs::file_size(dir / "high.jpg"));
  // The output may be a file URL, and the space in its name survives the URL and the shell
  // quoting.
  ASSERT_EQ(run({"c.json", "file://" + (dir / "url out.png").string()}).status, 0);
  EXPECT_TRUE(Image::load(dir / "url out.png"));
  // Scale 2 doubles every side of the 240-pixel background to 480 pixels.
  ASSERT_EQ(run({"c.json", "big.png", "--scale", "2"}).status, 0);
  EXPECT_EQ(Image::load(dir / "big.png")->pixelWidth(), 480);
}

// fonts.conf lists only sysfonts and keeps its cache inside the test folder; both font files are
// copied from a fixed system path, so the test needs them installed there.
TEST_F(RenderProgram, RegistersTheConfiguredFontFiles) {
  // A private fontconfig set-up that knows only DejaVu Sans: DejaVu Serif exists only
  // through the configured font file.
  fs::create_directories(dir / "sysfonts");
  fs::create_directories(dir / "myfonts");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "sysfonts/DejaVuSans.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", dir / "myfonts/Serif.ttf");
  writeFile(dir / "fonts.conf", "<?xml version=\"1.0\"?><fontconfig><dir>" +
                                    (dir / "sysfonts").string() + "</dir><cachedir>" +
                                    (dir / "cache").string() + "</cachedir></fontconfig>");
  std::string env = "FONTCONFIG_FILE=" + quote((dir / "fonts.conf").string());
  const std::string head = R"({"text": "Serif", "images": [{"imageURL": "bg.png"}],
      "fontBaseURL": "myfonts", "fonts": [{"title": "S", "fontFamily": "DejaVu Serif")";
  // with.json registers myfonts/Serif.ttf through fontBaseURL plus fileName; without.json names
  // the family only, which this fontconfig set-up cannot find, so the two pictures differ only if
  // the file was registered.
  config(head + R"(, "fileName": "Serif.ttf"}]})", "with.json");
  config(head + R"(}]})", "without.json");
  ASSERT_EQ(run({"with.json", "with.png"}, env).status, 0);
  ASSERT_EQ(run({"without.json", "without.png"}, env).status, 0);
  EXPECT_NE(readFile(dir / "with.png"), readFile(dir / "without.png"));
}

TEST_F(RenderProgram, WarnsOnceAboutCharactersNoFontHas) {
  struct Case {
    const char* name;
    const char* text;
    const char* reference;
    std::vector<std::string> named;  // in the one warning line; empty: no warning
  };
  // The second case names U+10FFFD twice in the text and U+0378 in the reference: the warning must
  // name each once, the text's character before the reference's.
  const Case cases[] = {
      {"covered scripts and emoji", "中文 مرحبا 😀", "한국어 1:1", {}},
      {"missing in text and reference, repeated",
       "a \U0010FFFD b \U0010FFFD",
       "\u0378",
       {"U+10FFFD \U0010FFFD", "U+0378 \u0378"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config(std::string(R"({"images": [{"imageURL": "bg.png"}], "rtl": true, "text": ")") + c.text +
           R"(", "reference": ")" + c.reference + R"("})");
    fs::remove(dir / "out.png");
    Result r = run({"c.json", "out.png"});
    EXPECT_EQ(r.status, 0) << r.err;  // a warning, not a failure: the picture is written
    EXPECT_TRUE(Image::load(dir / "out.png"));
    // The program's own lines (a leak checker may add its summary).
    std::vector<std::string> lines;
    // Takes each run of the error output from "zampora-render" to the next line break; a line
    // without a break makes end npos, substr then takes the rest and the loop stops because at is
    // npos.
    for (std::size_t at = 0; (at = r.err.find("zampora-render", at)) != std::string::npos;) {
      std::size_t end = r.err.find('\n', at);
      lines.push_back(r.err.substr(at, end - at));
      at = end;
    }
    if (c.named.empty()) {
      EXPECT_TRUE(lines.empty()) << r.err;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // rfind with position 0 can only match at the very start, so this is a prefix test on the
    // single warning line.
    EXPECT_EQ(lines[0].rfind("zampora-render: warning: no installed font has a glyph for ", 0), 0u)
        << r.err;
    // at holds the previous name's position, so each name must appear no earlier than the one
    // before it; the second find from found + 1 proves it appears only once in the whole error
    // output.
    std::size_t at = 0;
    for (const auto& n : c.named) {
      std::size_t found = r.err.find(n);
      ASSERT_NE(found, std::string::npos) << n << " in " << r.err;
      EXPECT_GE(found, at) << "in order of appearance";
      EXPECT_EQ(r.err.find(n, found + 1), std::string::npos) << "named once: " << n;
      at = found;
    }
  }
}

TEST_F(RenderProgram, BadInputGetsOneClearLine) {
  struct Case {
    const char* name;
    std::string json;  // empty: the file is not written
    std::string expected;
  };
  // Appended to configurations whose fault lies elsewhere, so that the missing picture list is not
  // what gets reported.
  const std::string bg = R"("images": [{"imageURL": "bg.png"}])";
  // A PNG whose header claims 20000 pixels a side.
  std::string huge = readFile(dir / "bg.png");
  // Bytes 16 to 23 of a PNG are the width and height in the IHDR chunk, big-endian; 0x00004E20 is
  // 20000. The explicit length 8 keeps the zero bytes that a plain C string would end at.
  huge.replace(16, 8, std::string("\x00\x00\x4E\x20\x00\x00\x4E\x20", 8));
  writeFile(dir / "huge.png", huge);
  // Cases run in order and some depend on earlier ones: notpic.json and junkmark.json name
  // bad.json, which the bad.json case writes first; dirpic.json names ".", the folder itself.
  const Case cases[] = {
      {"missing.json", "", "missing.json: cannot read the file"},
      {"bad.json", "{\"text\": ", "bad.json: invalid JSON"},
      {"list.json", "[1, 2]", "list.json: (top level): expected a JSON object"},
      {"type.json", R"({"text": 5, )" + bg + "}",
       "type.json: text: expected a string, found number"},
      {"typo.json", R"({"txet": "a", )" + bg + "}", "typo.json: txet: unknown key"},
      {"images.json", R"({"images": "bg.png"})", "images.json: images: expected a list"},
      {"nopic.json", R"({"images": [{"imageURL": "gone.png"}]})",
       "nopic.json: images[0].imageURL: no such picture file: " + (dir / "gone.png").string()},
      {"dirpic.json", R"({"images": [{"imageURL": "."}]})",
       "dirpic.json: images[0].imageURL: cannot read the picture file"},
      {"hugepic.json", R"({"images": [{"imageURL": "huge.png"}]})",
       "hugepic.json: images[0].imageURL: picture too large"},
      {"noimages.json", R"({"text": "a"})", "noimages.json: images: no picture configured"},
      {"notpic.json", R"({"images": [{"imageURL": "bad.json"}]})",
       "notpic.json: images[0].imageURL: not a picture"},
      {"junkmark.json",
       R"({"watermarkImage": {"watermarkImage": "bad.json", "alignment": "top-left", "marginPercent": 1, "widthPercent": 1}, )" +
           bg + "}",
       "junkmark.json: watermarkImage.watermarkImage: not a picture"},
      {"align.json",
       R"({"watermarkImage": {"watermarkImage": "mark.png", "alignment": "Top-Left", "marginPercent": 1, "widthPercent": 1}, )" +
           bg + "}",
       "align.json: watermarkImage.alignment: unknown alignment \"Top-Left\""},
      {"margin.json",
       R"({"watermarkImage": {"watermarkImage": "mark.png", "alignment": "top-left", "marginPercent": 1.5, "widthPercent": 1}, )" +
           bg + "}",
       "margin.json: watermarkImage.marginPercent: expected a whole number"},
      {"area.json", R"({"images": [{"imageURL": "bg.png", "textArea": {"left": 0}}]})",
       "area.json: images[0].textArea.top: missing"},
      {"font.json",
       R"({"fonts": [{"title": "X", "fontFamily": "X", "fileName": "x.ttf"}], )" + bg + "}",
       "font.json: fonts[0].fileName: needs fontBaseURL"},
      {"url.json", R"({"images": [{"imageURL": "https://example.org/a.png"}]})",
       "url.json: images[0].imageURL: only file URLs can be read"},
  };
  for (const auto& c : cases) {
    // An empty json leaves the file unwritten, which is how missing.json stays missing.
    if (!c.json.empty()) config(c.json, c.name);
    Result r = run({c.name, "out.jpg"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("zampora-render: " + c.expected), std::string::npos)
        << c.name << ": " << r.err;
    // Exactly one line break in the whole error output: the program prints its single line and
    // nothing more.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.jpg")) << c.name;
  }
}

TEST_F(RenderProgram, NamesLongerThanTheSystemAllowsGetOneClearLine) {
  // 300 bytes, over the usual 255-byte limit of one file name; with ".png" or ".ttf" the names
  // below are 304 bytes.
  const std::string longName(300, 'n');
  // Used only in font.json, so that configuration holds a watermark as well when the font file
  // fails.
  const std::string mark =
      R"("watermarkImage": {"watermarkImage": "mark.png", "alignment": "top-left", "marginPercent": 1, "widthPercent": 1})";
  struct Case {
    const char* name;
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {"picture.json", R"({"images": [{"imageURL": ")" + longName + R"(.png"}]})",
       "picture.json: images[0].imageURL: cannot read the picture file"},
      {"mark.json",
       R"({"images": [{"imageURL": "bg.png"}], "watermarkImage": {"watermarkImage": ")" + longName +
           R"(.png", "alignment": "top-left", "marginPercent": 1, "widthPercent": 1}})",
       "mark.json: watermarkImage.watermarkImage: cannot read the picture file"},
      {"font.json",
       R"({"images": [{"imageURL": "bg.png"}], "fontBaseURL": ".", "fonts": [{"title": "X", "fontFamily": "X", "fileName": ")" +
           longName + R"(.ttf"}], )" + mark + "}",
       "font.json: fonts[0].fileName: cannot read the font file (File name too long)"},
      {"folder.json",
       R"({"images": [{"imageURL": "bg.png"}], "fontBaseURL": ")" + longName +
           R"(", "fonts": [{"title": "X", "fontFamily": "X", "fileName": "x.ttf"}]})",
       "folder.json: fonts[0].fileName: cannot read the font file (File name too long)"},
  };
  for (const auto& c : cases) {
    config(c.json, c.name);
    Result r = run({c.name, "out.png"});
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    // Here the expected text must start the error output, not just appear in it; the font cases
    // also carry the system's own reason in parentheses.
    EXPECT_EQ(r.err.rfind("zampora-render: " + c.expected, 0), 0u) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png")) << c.name;
  }
}

TEST_F(RenderProgram, OutputNamesAsLongAsTheFileSystemAllowsAreWritten) {
  config(R"({"images": [{"imageURL": "bg.png"}]})");
  // The file system's limit on one name in the test folder; each name below is length - 4 letters
  // plus ".png", so its total length is exactly length.
  const auto maxName = static_cast<std::size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
  for (std::size_t length : {maxName - 8, maxName}) {
    const std::string name = std::string(length - 4, 'n') + ".png";
    SCOPED_TRACE(length);
    Result r = run({"c.json", name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Image::load(dir / name));
    // The same name goes through batch mode too, written inside the out folder, which both lengths
    // share.
    writeFile(dir / "list.jsonl", R"({"output": ")" + name +
                                      R"(", "images": [{"imageURL": "bg.png"}]})"
                                      "\n");
    r = run({"--batch", "list.jsonl", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Image::load(dir / "out" / name));
  }
  // One byte more is the file system's refusal, in one line.
  Result r = run({"c.json", std::string(maxName - 3, 'n') + ".png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the file: File name too long"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    // Checks every entry of the test folder, including the out folder and the stdout and stderr
    // files, for a name that starts with a dot.
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST_F(RenderProgram, AWatermarkThatCannotBeDrawnIsAnError) {
  // 4200 pixels wide; at scale 8 the canvas would be 4200 x 8 = 33600 pixels wide, while scale 2
  // gives 8400 and renders, so the failure comes from the scale and not from the files.
  writeSolidPicture(dir / "wide.png", 4200, 4, {128, 128, 128}, false);
  config(R"({"images": [{"imageURL": "wide.png"}], "watermarkImage": {"watermarkImage":
             "mark.png", "alignment": "top-left", "marginPercent": 0, "widthPercent": 10}})");
  // 4200 points at scale 8 needs a canvas wider than any can be.
  Result r = run({"c.json", "out.png", "--scale", "8"});
  // Unlike the configuration errors above, this one is named after the output file, since it
  // happens while drawing.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.png: the composition could not be drawn or encoded (the watermark"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  EXPECT_EQ(run({"c.json", "out.png", "--scale", "2"}).status, 0);
}

TEST_F(RenderProgram, BadCommandLines) {
  config(R"({"images": [{"imageURL": "bg.png"}]})");
  // In order: no arguments, a missing output, an extra argument, an unknown format, a quality
  // above range and one that is no number, a zero scale, a scale without a value, an unknown
  // option and an output URL that is no file URL.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"c.json"},
      {"c.json", "o.png", "extra"},
      {"c.json", "o.png", "--format", "gif"},
      {"c.json", "o.png", "--quality", "2"},
      {"c.json", "o.png", "--quality", "x"},
      {"c.json", "o.png", "--scale", "0"},
      {"c.json", "o.png", "--scale"},
      {"c.json", "o.png", "--frobnicate"},
      {"c.json", "https://example.org/o.png"},
  };
  for (const auto& args : cases) {
    Result r = run(args);
    // Status 2 sets command-line mistakes apart from the status 1 of bad files and configurations.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Try 'zampora-render --help'"), std::string::npos) << r.err;
  }
  // o.png is the output name in every case above, so none of them wrote anything.
  EXPECT_FALSE(fs::exists(dir / "o.png"));
}

TEST_F(RenderProgram, UnwritableOutput) {
  config(R"({"images": [{"imageURL": "bg.png"}]})");
  // A folder already stands at the output's name, so writing the picture fails.
  fs::create_directories(dir / "taken.jpg");
  Result r = run({"c.json", "taken.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("taken.jpg: cannot write the file"), std::string::npos) << r.err;
  // plain is an ordinary file, so plain/o.jpg needs a folder where a file already is.
  writeFile(dir / "plain", "x");
  r = run({"c.json", "plain/o.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("plain/o.jpg: cannot make the folder"), std::string::npos) << r.err;
}

TEST_F(RenderProgram, TheExampleRenders) {
  // The program's example configuration from the folder ZAMPORA_EXAMPLES names must render as a
  // 1080 x 1080 JPEG.
  Result r = run({std::string(ZAMPORA_EXAMPLES) + "/example.json", "example.jpg", "--format",
                  "jpeg", "--quality", "0.9"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto out = Image::load(dir / "example.jpg");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pixelWidth(), 1080);
  EXPECT_EQ(out->pixelHeight(), 1080);
}

// --- fitting a long passage ---------------------------------------------------------------

namespace {

// n copies of "word" separated by single spaces with none trailing: 3 gives "word word word", 0 an
// empty string.
std::string manyWords(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += i ? " word" : "word";
  return text;
}

// The rows holding text (white or nearly) on the black background.
Box textRows(const Image& image) {
  // The box of all pixels whose red byte is above 128; on a black background only the text is that
  // bright.
  return boxWhere(image, [](std::uint32_t p) { return red(p) > 128; });
}

}  // namespace

TEST_F(RenderProgram, FitKeepsALongPassageInsideThePicture) {
  // A tall picture: the library's text size is 25 pt, so unfitted lines lie close enough
  // together to reach within 20 pixels of both edges, and 90 % leaves 30 pixels free.
  writeSolidPicture(dir / "black.png", 300, 600, {0, 0, 0}, false);
  const std::string head = R"({"images": [{"imageURL": "black.png"}], "reference": "Ref 1:1", )";
  config(head + R"("text": ")" + manyWords(600) + R"("})", "long.json");
  config(head + R"("text": ")" + manyWords(5000) + R"("})", "endless.json");
  config(head + R"("text": "A short passage"})", "short.json");

  // Without --fit 600 words run past the picture: text comes within 20 pixels of the top and of
  // the bottom.
  ASSERT_EQ(run({"long.json", "cut.png"}).status, 0);
  Box cut = textRows(*Image::load(dir / "cut.png"));
  EXPECT_LT(cut.y0, 20);  // runs off the top and the bottom
  EXPECT_GT(cut.y1, 580);

  // --fit shrinks the text silently: nothing from the program in the error output.
  Result r = run({"long.json", "fitted.png", "--fit"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("zampora-render"), std::string::npos) << r.err;
  Box fitted = textRows(*Image::load(dir / "fitted.png"));
  ASSERT_FALSE(fitted.empty());
  // 90 % of 600 is 540 pixels, leaving 30 at each end; 25 and 575 allow 5 pixels for the shadow.
  EXPECT_GE(fitted.y0, 25);  // inside 90 % of 600, give or take the shadow
  EXPECT_LE(fitted.y1, 575);

  // A passage that fits already is drawn exactly as without --fit.
  ASSERT_EQ(run({"short.json", "a.png"}).status, 0);
  // Byte-for-byte equal files: --fit changes nothing when the passage already fits.
  ASSERT_EQ(run({"short.json", "b.png", "--fit"}).status, 0);
  EXPECT_EQ(readFile(dir / "a.png"), readFile(dir / "b.png"));

  // 5000 words do not fit even at the smallest size the message names, so the run fails with
  // status 1 and writes no picture.
  r = run({"endless.json", "endless.png", "--fit"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zampora-render: endless.json: text: the passage does not fit in 90 % of "
                       "the picture's height even at 5 pt"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "endless.png"));
}

// --- batch mode ---------------------------------------------------------------------------

namespace {

// Output of a program run on a terminal of its own (standard output and error together).
std::string runOnTerminal(const std::vector<std::string>& args, const fs::path& cwd) {
  // forkpty gives the child a new pseudo-terminal as its standard input, output and error, so the
  // program sees a terminal; the parent reads everything it prints through master.
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // 127 marks a child that could not change folder or start the program; the caller never reads
    // the status, so such a failure shows only as missing output.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // execv wants char* const[], hence the const_cast; the strings are not changed, and argv must
    // end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(ZAMPORA_RENDER)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZAMPORA_RENDER, argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  // On Linux a read from the master fails with EIO once the child has closed the terminal, which
  // ends this loop as surely as a read of 0 bytes.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(master);
  int status = 0;
  // Reaps the child, so no zombie outlives the test; the status is not used.
  waitpid(pid, &status, 0);
  return out;
}

}  // namespace

TEST_F(RenderProgram, BatchGivesThePicturesOfSingleRuns) {
  fs::create_directories(dir / "sub");
  writeSolidPicture(dir / "sub" / "bg.jpg", 240, 120, {90, 120, 150}, true);
  const std::vector<std::string> configs = {
      R"({"text": "One", "reference": "Ref 1:1", "images": [{"imageURL": "bg.png"}]})",
      R"({"text": "Two", "images": [{"imageURL": "sub/bg.jpg"}],
          "watermarkImage": {"watermarkImage": "mark.png", "alignment": "top-left",
                             "marginPercent": 10, "widthPercent": 25}})",
      R"({"text": "Three", "images": [{"imageURL": "bg.png"}], "defaultFont": "DejaVu Serif"})",
      R"({"text": ")" + manyWords(300) + R"(", "images": [{"imageURL": "bg.png"}]})",
  };
  const std::vector<std::string> outputs = {"one.png", "two.jpg", "deep/er/three.png", "four.png"};
  std::string list;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    std::string line = configs[i];
    // A JSONL list takes one object per line, so the configuration's line breaks go.
    std::erase(line, '\n');
    // The output key goes right after the opening brace: {"text": "One", ...} becomes {"output":
    // "one.png", "text": "One", ...}; the fourth line also gets "fit": true, to match the --fit of
    // its single run.
    line.insert(1, "\"output\": \"" + outputs[i] + "\", " + (i == 3 ? "\"fit\": true, " : ""));
    list += line + "\n";
    // Adds an empty line and one of spaces only after the second line; the program skips both.
    if (i == 1) list += "\n   \n";  // blank lines are passed over
    config(configs[i], "single" + std::to_string(i) + ".json");
  }
  writeFile(dir / "list.jsonl", list);

  // From another folder: the pictures are found beside the list.
  Result r = run({"--batch", (dir / "list.jsonl").string(), (dir / "out").string(), "-j", "3"}, "",
                 fs::temp_directory_path());
  // Run with -j 3 from the temporary folder using absolute paths, so three pictures may be drawn
  // at once and relative pictures resolve beside the list.
  ASSERT_EQ(r.status, 0) << r.err;
  // No progress bar when standard error is not a terminal (a leak checker may add its
  // summary there).
  EXPECT_EQ(r.err.find("zampora-render"), std::string::npos) << r.err;
  // No '[' at all means no progress bar was drawn.
  EXPECT_EQ(r.err.find('['), std::string::npos) << r.err;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    SCOPED_TRACE(outputs[i]);
    // A single run of the same configuration, with the extension taken from the batch output:
    // substr(1) drops the dot, ".png" becomes "png".
    std::vector<std::string> single = {
        "single" + std::to_string(i) + ".json",
        "single-" + std::to_string(i) + "." + fs::path(outputs[i]).extension().string().substr(1)};
    if (i == 3) single.push_back("--fit");
    ASSERT_EQ(run(single).status, 0);
    // Each batch picture must be byte-for-byte the one a single run writes, including
    // deep/er/three.png in folders the batch made.
    EXPECT_EQ(readFile(dir / "out" / outputs[i]), readFile(dir / single[1]));
  }
  // Bytes 6 to 9 of a JPEG with a JFIF APP0 segment spell JFIF, so the .jpg name gave a JPEG.
  EXPECT_EQ(readFile(dir / "out/two.jpg").substr(6, 4), "JFIF");
}

TEST_F(RenderProgram, BatchWarnsOnceForAllLinesAboutCharactersNoFontHas) {
  // Line 2 repeats line 1's character and adds one; line 3 is covered.
  const std::string bg = R"("images": [{"imageURL": "bg.png"}])";
  writeFile(dir / "list.jsonl", R"({"output": "a.png", "text": "a )"
                                "\U0010FFFD"
                                R"(", )" +
                                    bg + "}\n" +
                                    R"({"output": "b.png", "text": ")"
                                    "\U0010FFFD"
                                    R"( b", "reference": ")"
                                    "\u0378"
                                    R"(", )" +
                                    bg + "}\n" + R"({"output": "c.png", "text": "中文 😀", )" + bg +
                                    "}\n");
  Result r = run({"--batch", "list.jsonl", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"a.png", "b.png", "c.png"}) EXPECT_TRUE(fs::exists(dir / "out" / name));
  const std::string head = "zampora-render: warning: no installed font has a glyph for ";
  const std::size_t first = r.err.find(head);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(head, first + 1), std::string::npos) << "one warning: " << r.err;
  const std::string line = r.err.substr(first, r.err.find('\n', first) - first);
  // The single warning names the characters in order of first appearance across the lines,
  // separated by ", " and ended by ";".
  EXPECT_NE(line.find("U+10FFFD \U0010FFFD, U+0378 \u0378;"), std::string::npos) << line;
}

TEST_F(RenderProgram, BatchReportsBadLinesByNumberAndRendersTheRest) {
  struct Case {
    std::string line;
    std::string expected;  // after "zampora-render: list.jsonl:N: "
  };
  const std::string bg = R"("images": [{"imageURL": "bg.png"}])";
  // Gives each call its own name, bad1.jpg, bad2.jpg and so on; the elements of a braced list are
  // evaluated in order, so the numbers follow the cases. The first two cases take none, being no
  // JSON object.
  auto out = [n = 0]() mutable { return R"("output": "bad)" + std::to_string(++n) + R"(.jpg", )"; };
  // The faults zampora-render reports for a configuration file, and those of the list.
  const Case cases[] = {
      {"{\"text\": ", "invalid JSON"},
      {"[1, 2]", "(top level): expected a JSON object"},
      {"{" + out() + R"("text": 5, )" + bg + "}", "text: expected a string, found number"},
      {"{" + out() + R"("txet": "a", )" + bg + "}", "txet: unknown key"},
      {"{" + out() + R"("images": [{"imageURL": "gone.png"}]})",
       "images[0].imageURL: no such picture file"},
      {"{" + out() + R"("text": "a"})", "images: no picture configured"},
      {"{" + out() + R"("images": [{"imageURL": "list.jsonl"}]})",
       "images[0].imageURL: not a picture"},
      {"{" + out() + R"("images": [{"imageURL": "bg.png", "textArea": {"left": 0}}]})",
       "images[0].textArea.top: missing"},
      {"{" + out() + R"("text": ")" + manyWords(20000) + R"(", "fit": true, )" + bg + "}",
       "text: the passage does not fit"},
      {"{" + bg + "}", "output: missing"},
      {R"({"output": 7, )" + bg + "}", "output: expected a string, found number"},
      {R"({"output": "../escape.jpg", )" + bg + "}", "output: must be a file name inside OUTDIR"},
      {R"({"output": "a/../../escape.jpg", )" + bg + "}",
       "output: must be a file name inside OUTDIR"},
      {R"({"output": "/tmp/abs.jpg", )" + bg + "}", "output: must be a file name inside OUTDIR"},
      {R"({"output": "", )" + bg + "}", "output: must be a file name inside OUTDIR"},
      {R"({"output": "folder/", )" + bg + "}", "output: must be a file name inside OUTDIR"},
      {R"({"output": "two\nlines.png", )" + bg + "}",
       R"(output: must not hold control characters such as a line break or tab: "two\nlines.png")"},
      {R"({"output": "tab\t.png", )" + bg + "}", "output: must not hold control characters"},
      {R"({"output": "link/bad.png", )" + bg + "}",
       "out/link/bad.png: \"link\" is a symbolic link inside OUTDIR; pictures are written only "
       "inside OUTDIR and links are not followed"},
      {R"({"output": "sub/deeper/bad.png", )" + bg + "}",
       "out/sub/deeper/bad.png: \"sub/deeper\" is a symbolic link inside OUTDIR"},
      {R"({"output": "good1.png", )" + bg + "}",
       "output: \"good1.png\" is already written by line 1"},
      {"{" + out() + R"("fit": "yes", )" + bg + "}", "fit: expected true or false, found string"},
      {R"({"output": "taken.png", )" + bg + "}", "out/taken.png: cannot write the file"},
  };
  // A folder at out/taken.png makes the last case's write fail.
  fs::create_directories(dir / "out" / "taken.png");
  // Links inside OUTDIR to a folder outside it.
  fs::create_directories(dir / "outside");
  fs::create_directories(dir / "out" / "sub");
  // Two links inside OUTDIR to the same outside folder: one absolute, and one relative,
  // "../../outside", which from out/sub reaches dir/outside.
  fs::create_directory_symlink(dir / "outside", dir / "out" / "link");
  fs::create_directory_symlink("../../outside", dir / "out" / "sub" / "deeper");
  // Line 1 and every second line after it render; the bad lines sit between them.
  std::string list = R"({"output": "good1.png", "text": "Good", )" + bg + "}\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    list += cases[i].line + "\n";
    list +=
        R"({"output": "good)" + std::to_string(i + 2) + R"(.png", "text": "Good", )" + bg + "}\n";
  }
  writeFile(dir / "list.jsonl", list);
  Result r = run({"--batch", "list.jsonl", "out", "-j", "2"});
  EXPECT_EQ(r.status, 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // In the two-lines case the raw string holds the JSON escape \n, which the program reads as a
    // line break; its message shows the name escaped again as two\nlines.png.
    const std::string line = std::to_string(2 * i + 2);
    EXPECT_NE(r.err.find("zampora-render: list.jsonl:" + line + ": " + cases[i].expected),
              std::string::npos)
        << "line " << line << ": " << r.err;
    EXPECT_TRUE(Image::load(dir / "out" / ("good" + std::to_string(i + 2) + ".png"))) << i;
  }
  EXPECT_TRUE(Image::load(dir / "out" / "good1.png"));
  // Only bad1 to bad8 are ever named; 20 covers them with room.
  for (int n = 1; n <= 20; ++n)
    EXPECT_FALSE(fs::exists(dir / "out" / ("bad" + std::to_string(n) + ".jpg")));
  EXPECT_FALSE(fs::exists(dir / "escape.jpg"));
  EXPECT_FALSE(fs::exists("/tmp/abs.jpg"));
  // Neither link was followed: nothing was written into the folder they point to.
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  // An ordinary literal, so this checks for a name with a real line break.
  EXPECT_FALSE(fs::exists(dir / "out" / "two\nlines.png"));
  // One line per bad line, and the count at the end.
  std::size_t lines = 0;
  // Counts each "zampora-render: " in the error output: one per bad line plus the closing summary.
  for (std::size_t at = r.err.find("zampora-render: "); at != std::string::npos;
       at = r.err.find("zampora-render: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, std::size(cases) + 1) << r.err;
  EXPECT_NE(
      r.err.find("zampora-render: " + std::to_string(std::size(cases)) + " of " +
                 std::to_string(2 * std::size(cases) + 1) + " pictures failed (lines 2, 4, 6"),
      std::string::npos)
      << r.err;
}

TEST_F(RenderProgram, BatchReplacesALinkAtTheOutputsNameInsteadOfFollowingIt) {
  writeFile(dir / "precious.png", "keep me");
  fs::create_directories(dir / "out");
  // out/p.png is a link to a file outside OUTDIR that the batch must not overwrite.
  fs::create_symlink(dir / "precious.png", dir / "out" / "p.png");
  // A single line with no line break at its end still counts as a line.
  writeFile(dir / "list.jsonl", R"({"output": "p.png", "images": [{"imageURL": "bg.png"}]})");
  Result r = run({"--batch", "list.jsonl", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "precious.png"), "keep me");
  // The link itself was replaced by an ordinary file holding the picture, and its target kept its
  // text.
  EXPECT_FALSE(fs::is_symlink(dir / "out" / "p.png"));
  EXPECT_TRUE(Image::load(dir / "out" / "p.png"));
}

TEST_F(RenderProgram, BatchReadsItsListOnceFromAPipeOrStandardInput) {
  fs::create_directories(dir / "elsewhere");
  writeSolidPicture(dir / "elsewhere" / "local.png", 120, 60, {10, 200, 10}, false);
  // Absolute paths, so the lines mean the same whichever folder the list is read from.
  const std::string abs = R"("images": [{"imageURL": ")" + (dir / "bg.png").string() + R"("}])";
  std::string list;
  for (int i = 0; i < 5; ++i) {
    list += R"({"output": "p)" + std::to_string(i) + R"(.png", )" + abs + "}\n";
  }
  // Five lines, p0 to p4; the pipe cases check the first and the last.
  writeFile(dir / "list.jsonl", list);
  // Relative paths in lines from standard input are taken from the current folder.
  writeFile(dir / "elsewhere" / "rel.jsonl",
            R"({"output": "local.png", "images": [{"imageURL": "local.png"}]})"
            "\n"
            R"({"output": "bad.png", "images": [{"imageURL": "gone.png"}]})"
            "\n");
  // before goes in front of the program in the shell command, cwd is its current folder, and
  // written lists outputs that must load from OUTDIR.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string before;
    fs::path cwd;
    int status;
    std::vector<std::string> written;  // inside OUTDIR
    std::string message;               // in the error output; empty: none
  };
  const Case cases[] = {
      {"/dev/stdin from a pipe",
       {"--batch", "/dev/stdin", "o1"},
       "cat list.jsonl |",
       dir.path(),
       0,
       {"p0.png", "p4.png"},
       ""},
      {"- from a pipe",
       {"--batch", "-", "o2"},
       "cat list.jsonl |",
       dir.path(),
       0,
       {"p0.png", "p4.png"},
       ""},
      {"- from a file, relative to the current folder",
       {"--batch", "-", (dir / "o3").string()},
       "< rel.jsonl",
       dir / "elsewhere",
       1,
       {"local.png"},
       "zampora-render: standard input:2: images[0].imageURL: no such picture file"},
      {"a read error fails the run",
       {"--batch", "-", "o4"},
       "< elsewhere",
       dir.path(),
       1,
       {},
       "zampora-render: standard input: cannot read the list: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.args, "", c.cwd, c.before);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A relative OUTDIR is taken from the run's current folder, an absolute one as it stands.
    const fs::path out =
        fs::path(c.args[2]).is_absolute() ? fs::path(c.args[2]) : c.cwd / c.args[2];
    for (const auto& name : c.written) EXPECT_TRUE(Image::load(out / name)) << name;
    // An empty message means the program wrote no line of its own to the error output.
    if (c.message.empty()) {
      EXPECT_EQ(r.err.find("zampora-render"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}

TEST_F(RenderProgram, BatchCommandLines) {
  writeFile(dir / "list.jsonl", R"({"output": "a.png", "images": [{"imageURL": "bg.png"}]})");
  writeFile(dir / "plain", "x");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string expected;
  };
  // Status 2 for usage mistakes (a missing OUTDIR, -j outside 1 to 256 or without a value,
  // --format in batch mode, -j without --batch), status 1 for a list that cannot be read or an
  // OUTDIR that cannot be made.
  const Case cases[] = {
      {{"--batch", "list.jsonl"}, 2, "--batch expects LIST.jsonl and OUTDIR"},
      {{"--batch", "list.jsonl", "out", "-j", "0"}, 2, "-j needs a whole number from 1 to 256"},
      {{"--batch", "list.jsonl", "out", "-j", "1.5"}, 2, "-j needs a whole number"},
      {{"--batch", "list.jsonl", "out", "-j"}, 2, "-j needs"},
      {{"--batch", "list.jsonl", "out", "--format", "png"}, 2, "--format does not apply"},
      {{"c.json", "o.png", "-j", "2"}, 2, "-j applies to --batch only"},
      {{"--batch", "missing.jsonl", "out"}, 1, "missing.jsonl: cannot read the list"},
      {{"--batch", ".", "out"}, 1, ".: cannot read the list: is a folder"},
      {{"--batch", "list.jsonl", "plain"}, 1, "plain: cannot make the output folder"},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.expected;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
  }
  // No case rendered: every run stopped before writing a.png.
  EXPECT_FALSE(fs::exists(dir / "out" / "a.png"));
}

TEST_F(RenderProgram, BatchShowsProgressOnlyOnATerminal) {
  std::string list;
  for (int i = 0; i < 6; ++i) {
    list += R"({"output": "p)" + std::to_string(i) +
            R"(.png", "images": [{"imageURL": "bg.png"}]})" + "\n";
  }
  // The seventh line has no pictures and fails, so the bar ends at 7/7 with 1 failed.
  list += R"({"output": "bad.png"})"
          "\n";
  writeFile(dir / "list.jsonl", list);
  // Standard output and error share the terminal, so the screen holds the bar and the error line
  // together.
  std::string screen = runOnTerminal({"--batch", "list.jsonl", "out"}, dir.path());
  // 30 '#' signs: the bar is full once all 7 lines are done, the failed one included.
  EXPECT_NE(screen.find("[##############################] 7/7, 1 failed"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("list.jsonl:7: images: no picture configured"), std::string::npos);

  Result r = run({"--batch", "list.jsonl", "out2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find('['), std::string::npos) << r.err;
  // With standard error going to a file there is neither a bar nor a carriage return, yet every
  // good line is still drawn.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_TRUE(Image::load(dir / "out2" / "p5.png"));
}

TEST_F(RenderProgram, BatchFitFollowsTheCommandLineUnlessALineSaysOtherwise) {
  writeSolidPicture(dir / "black.png", 300, 600, {0, 0, 0}, false);
  const std::string common =
      R"("images": [{"imageURL": "black.png"}], "text": ")" + manyWords(600) + "\"";
  // The first line has no fit key and so follows --fit; the second turns it off with "fit": false.
  writeFile(dir / "list.jsonl", "{\"output\": \"plain.png\", " + common + "}\n" +
                                    "{\"output\": \"no.png\", \"fit\": false, " + common + "}\n");
  ASSERT_EQ(run({"--batch", "list.jsonl", "out", "--fit"}).status, 0);
  EXPECT_GE(textRows(*Image::load(dir / "out/plain.png")).y0, 25);
  // The same thresholds as the single-run fit test: fitted text starts at 25 pixels or lower,
  // unfitted text within 20 pixels of the top.
  EXPECT_LT(textRows(*Image::load(dir / "out/no.png")).y0, 20);
}
