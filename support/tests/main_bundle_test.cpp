/*
 * Tests resource lookup against a throwaway bundle folder in the temporary directory, which the
 * bundle environment variable points to. The cases cover lookups by full name, by name plus
 * extension and within a subfolder. They also cover refusals of missing files, folders, an empty
 * name and paths that climb out. A second test checks the fallback to the resources folder beside
 * the test executable.
 */
#include "brennix/main_bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class MainBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name in the folder name keep concurrent runs and separate tests from
    // sharing one folder.
    dir_ = fs::temp_directory_path() /
           ("brennix-bundle-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "assets");
    std::ofstream(dir_ / "photo.jpg") << "x";
    std::ofstream(dir_ / "assets" / "GoogleService-Info.plist") << "x";
    std::ofstream(dir_ / "noext") << "x";
    ::setenv(brennix::kMainBundleEnvironmentVariable, dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(brennix::kMainBundleEnvironmentVariable);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(MainBundle, FindsResourcesByNameExtensionAndFolder) {
  struct Case {
    const char* name;
    const char* ext;
    const char* sub;
    const char* expected;  // relative to the bundle, or nullptr for none
  } cases[] = {
      {"photo.jpg", "", "", "photo.jpg"},
      {"photo", "jpg", "", "photo.jpg"},
      {"GoogleService-Info", "plist", "assets", "assets/GoogleService-Info.plist"},
      {"GoogleService-Info", "plist", "", nullptr},
      {"noext", "", "", "noext"},
      {"missing.png", "", "", nullptr},
      {"assets", "", "", nullptr},  // a folder is no resource
      {"", "", "", nullptr},
      {"../photo.jpg", "", "", nullptr},
      {"photo.jpg", "", "..", nullptr},
      {"/etc/passwd", "", "", nullptr},
  };
  for (const auto& c : cases) {
    auto found = brennix::mainBundleResource(c.name, c.ext, c.sub);
    SCOPED_TRACE(std::string(c.name) + " / " + c.ext + " / " + c.sub);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      // ASSERT ends the test here, so an empty result is never dereferenced on the next line.
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, dir_ / c.expected);
    }
  }
}

TEST_F(MainBundle, DefaultsToResourcesBesideTheExecutable) {
  ::unsetenv(brennix::kMainBundleEnvironmentVariable);
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(brennix::mainBundlePath(), exe.parent_path() / "resources");
  ::setenv(brennix::kMainBundleEnvironmentVariable, "", 1);
  // An empty variable counts as unset, so the fallback applies again.
  EXPECT_EQ(brennix::mainBundlePath(), exe.parent_path() / "resources");
}

}  // namespace
