// Runs the zampora-render program as a user would.
#include <zampora/image.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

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

struct Result {
  int status;
  std::string out;
  std::string err;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class RenderProgram : public ::testing::Test {
 protected:
  Result run(const std::vector<std::string>& args, const std::string& env = "",
             const fs::path& cwd = {}) {
    std::string cmd = "cd " + quote((cwd.empty() ? dir.path() : cwd).string()) + " && " + env +
                      " " + quote(ZAMPORA_RENDER);
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " >" + quote((dir / "stdout").string()) + " 2>" + quote((dir / "stderr").string());
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "stdout"),
            readFile(dir / "stderr")};
  }

  void SetUp() override {
    writeSolidPicture(dir / "bg.png", 240, 240, {128, 128, 128}, false);
    writeSolidPicture(dir / "mark.png", 40, 20, {255, 0, 0}, false);
  }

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
  ASSERT_EQ(r.status, 0) << r.err;
  auto out = Image::load(fs::temp_directory_path() / "out" / "pic.png");
  fs::remove_all(fs::temp_directory_path() / "out");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pixelWidth(), 240);
  // The watermark box: 25 % of 240 = 60 wide from (24, 12).
  auto isRed = [](std::uint32_t p) { return red(p) > 200 && green(p) < 60; };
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
  ASSERT_EQ(run({"c.json", "a.out", "--format", "png"}).status, 0);
  EXPECT_EQ(readFile(dir / "a.out").substr(1, 3), "PNG");
  ASSERT_EQ(run({"c.json", "low.jpg", "--quality", "0.1"}).status, 0);
  ASSERT_EQ(run({"c.json", "high.jpg", "--format", "jpeg", "--quality", "1"}).status, 0);
  EXPECT_LT(fs::file_size(dir / "low.jpg"), fs::file_size(dir / "high.jpg"));
  ASSERT_EQ(run({"c.json", "file://" + (dir / "url out.png").string()}).status, 0);
  EXPECT_TRUE(Image::load(dir / "url out.png"));
  ASSERT_EQ(run({"c.json", "big.png", "--scale", "2"}).status, 0);
  EXPECT_EQ(Image::load(dir / "big.png")->pixelWidth(), 480);
}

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
    EXPECT_EQ(lines[0].rfind("zampora-render: warning: no installed font has a glyph for ", 0), 0u)
        << r.err;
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
  const std::string bg = R"("images": [{"imageURL": "bg.png"}])";
  // A PNG whose header claims 20000 pixels a side.
  std::string huge = readFile(dir / "bg.png");
  huge.replace(16, 8, std::string("\x00\x00\x4E\x20\x00\x00\x4E\x20", 8));
  writeFile(dir / "huge.png", huge);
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
    if (!c.json.empty()) config(c.json, c.name);
    Result r = run({c.name, "out.jpg"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("zampora-render: " + c.expected), std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.jpg")) << c.name;
  }
}

TEST_F(RenderProgram, NamesLongerThanTheSystemAllowsGetOneClearLine) {
  const std::string longName(300, 'n');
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
    EXPECT_EQ(r.err.rfind("zampora-render: " + c.expected, 0), 0u) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.png")) << c.name;
  }
}

TEST_F(RenderProgram, AWatermarkThatCannotBeDrawnIsAnError) {
  writeSolidPicture(dir / "wide.png", 4200, 4, {128, 128, 128}, false);
  config(R"({"images": [{"imageURL": "wide.png"}], "watermarkImage": {"watermarkImage":
             "mark.png", "alignment": "top-left", "marginPercent": 0, "widthPercent": 10}})");
  // 4200 points at scale 8 needs a canvas wider than any can be.
  Result r = run({"c.json", "out.png", "--scale", "8"});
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
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Try 'zampora-render --help'"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "o.png"));
}

TEST_F(RenderProgram, UnwritableOutput) {
  config(R"({"images": [{"imageURL": "bg.png"}]})");
  fs::create_directories(dir / "taken.jpg");
  Result r = run({"c.json", "taken.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("taken.jpg: cannot write the file"), std::string::npos) << r.err;
  writeFile(dir / "plain", "x");
  r = run({"c.json", "plain/o.jpg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("plain/o.jpg: cannot make the folder"), std::string::npos) << r.err;
}

TEST_F(RenderProgram, TheExampleRenders) {
  Result r = run({std::string(ZAMPORA_EXAMPLES) + "/example.json", "example.jpg", "--format",
                  "jpeg", "--quality", "0.9"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto out = Image::load(dir / "example.jpg");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pixelWidth(), 1080);
  EXPECT_EQ(out->pixelHeight(), 1080);
}
