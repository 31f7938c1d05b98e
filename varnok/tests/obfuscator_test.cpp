// The region rules of the exported block walk and of the two JNI methods,
// the built-in key, and calls from several threads at once.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tea_reference.h"
#include "varnok/varnok.h"

extern "C" {
void Java_com_brennix_app_lib_common_c_init(JNIEnv* env, jobject receiver, jbyteArray data,
                                            jint count);
void Java_com_brennix_app_lib_common_c_initMobile(JNIEnv* env, jobject receiver, jbyteArray data,
                                                  jint count);
}

namespace {

// The build hands the same key words to the library and to this test.
const uint32_t kBuiltinKey[4] = {VARNOK_TEST_KEY0, VARNOK_TEST_KEY1, VARNOK_TEST_KEY2,
                                 VARNOK_TEST_KEY3};

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(gen());
  return out;
}

uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The published routine, block by block, over the first `count` bytes.
Bytes Expected(Bytes data, size_t count, bool encrypt) {
  for (size_t o = 0; o + 8 <= std::min(count, data.size()); o += 8) {
    uint32_t v[2] = {Le32(&data[o]), Le32(&data[o + 4])};
    encrypt ? reference_code(v, kBuiltinKey) : reference_decode(v, kBuiltinKey);
    PutLe32(&data[o], v[0]);
    PutLe32(&data[o + 4], v[1]);
  }
  return data;
}

struct RegionCase {
  size_t length;
  size_t count;
  size_t changed;  // bytes at the start that must change; the rest must not
};

class CRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(CRegion, TransformsOnlyWholeBlocksWithinTheCount) {
  const RegionCase c = GetParam();
  const Bytes original = RandomBytes(c.length, static_cast<unsigned>(c.length * 31 + c.count));
  Bytes data = original;
  obfuscator_obfuscate(data.data(), c.count);
  EXPECT_EQ(data, Expected(original, c.count, true));
  for (size_t i = 0; i < c.length; ++i) {
    if (i >= c.changed) {
      EXPECT_EQ(data[i], original[i]) << "byte " << i << " must stay";
    }
  }
  if (c.changed > 0) {
    EXPECT_NE(0, std::memcmp(data.data(), original.data(), c.changed));
  }
  obfuscator_deobfuscate(data.data(), c.count);
  EXPECT_EQ(data, original);
  // The reverse order restores the bytes as well.
  obfuscator_deobfuscate(data.data(), c.count);
  EXPECT_EQ(data, Expected(original, c.count, false));
  obfuscator_obfuscate(data.data(), c.count);
  EXPECT_EQ(data, original);
}

INSTANTIATE_TEST_SUITE_P(Counts, CRegion,
                         ::testing::Values(RegionCase{7, 7, 0}, RegionCase{16, 0, 0},
                                           RegionCase{16, 7, 0}, RegionCase{16, 8, 8},
                                           RegionCase{20, 20, 16}, RegionCase{16, 12, 8},
                                           RegionCase{64, 63, 56}, RegionCase{4099, 4099, 4096},
                                           RegionCase{4099, 1000, 1000}),
                         [](const auto& param_info) {
                           return "length" + std::to_string(param_info.param.length) + "_count" +
                                  std::to_string(param_info.param.count);
                         });

TEST(Obfuscator, EqualBlocksScrambleEquallyWhereverTheyStand) {
  const Bytes block = {'b', 'r', 'e', 'n', 'n', 'i', 'x', '!'};
  Bytes alone = block;
  obfuscator_obfuscate(alone.data(), alone.size());
  ASSERT_NE(alone, block);
  // Among other content, at every block position of a buffer long enough
  // for all the vector widths.
  Bytes data = RandomBytes(8 * 300, 7);
  for (size_t at : {0u, 8u, 64u, 8u * 17, 8u * 150, 8u * 299}) {
    std::copy(block.begin(), block.end(), data.begin() + at);
  }
  obfuscator_obfuscate(data.data(), data.size());
  for (size_t at : {0u, 8u, 64u, 8u * 17, 8u * 150, 8u * 299}) {
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), data.begin() + at)) << "block at " << at;
  }
}

TEST(Obfuscator, UsesTheBuiltInKeyAtAnyAlignment) {
  const Bytes original = RandomBytes(5000, 11);
  for (size_t offset = 0; offset < 64; offset += 3) {
    Bytes data = original;
    obfuscator_obfuscate(data.data() + offset, data.size() - offset);
    Bytes expected(original.begin() + offset, original.end());
    expected = Expected(expected, expected.size(), true);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + offset))
        << "offset " << offset;
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + offset, data.begin()));
  }
}

TEST(Obfuscator, NullPointerIsIgnored) {
  obfuscator_obfuscate(nullptr, 64);
  obfuscator_deobfuscate(nullptr, 64);
}

TEST(Obfuscator, DifferentBuffersOnManyThreadsAtOnce) {
  const Bytes original = RandomBytes(64 * 1024 + 5, 3);
  const Bytes expected = Expected(original, original.size(), true);
  std::vector<Bytes> buffers(4, original);
  std::vector<std::thread> threads;
  for (auto& buffer : buffers) {
    threads.emplace_back([&buffer] {
      for (int i = 0; i < 5; ++i) {
        obfuscator_obfuscate(buffer.data(), buffer.size());
        obfuscator_deobfuscate(buffer.data(), buffer.size());
      }
      obfuscator_obfuscate(buffer.data(), buffer.size());
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& buffer : buffers) EXPECT_EQ(buffer, expected);
}

// A stand-in for the JVM's side of the four JNI calls the library makes. It
// can hand out the array itself or a copy (both are allowed), or fail to
// provide the bytes as a JVM out of memory does; any other JNI call crashes
// on the empty function table.
struct FakeArray {
  std::vector<jbyte> elements;
  bool hand_out_copy = false;
  bool fail_get = false;
  int gets = 0;
  int releases = 0;
  jint release_mode = -1;
  jbyte* handed_out = nullptr;
  std::vector<jbyte> copy;
};

FakeArray* Unwrap(jarray array) { return reinterpret_cast<FakeArray*>(array); }

jsize JNICALL FakeGetArrayLength(JNIEnv*, jarray array) {
  return static_cast<jsize>(Unwrap(array)->elements.size());
}

jbyte* JNICALL FakeGetByteArrayElements(JNIEnv*, jbyteArray array, jboolean* is_copy) {
  FakeArray* a = Unwrap(array);
  ++a->gets;
  if (a->fail_get) return nullptr;
  if (a->hand_out_copy) {
    a->copy = a->elements;
    a->handed_out = a->copy.data();
  } else {
    a->handed_out = a->elements.data();
  }
  if (is_copy) *is_copy = a->hand_out_copy ? JNI_TRUE : JNI_FALSE;
  return a->handed_out;
}

void JNICALL FakeReleaseByteArrayElements(JNIEnv*, jbyteArray array, jbyte* elems, jint mode) {
  FakeArray* a = Unwrap(array);
  ++a->releases;
  a->release_mode = mode;
  EXPECT_EQ(elems, a->handed_out) << "released a pointer that was not handed out";
  if (a->hand_out_copy && mode != JNI_ABORT) a->elements = a->copy;
}

class Jni : public ::testing::Test {
 protected:
  Jni() {
    table_.GetArrayLength = FakeGetArrayLength;
    table_.GetByteArrayElements = FakeGetByteArrayElements;
    table_.ReleaseByteArrayElements = FakeReleaseByteArrayElements;
    env_.functions = &table_;
  }

  static FakeArray MakeArray(const Bytes& bytes) {
    FakeArray a;
    a.elements.assign(bytes.begin(), bytes.end());
    return a;
  }
  static Bytes Contents(const FakeArray& a) { return Bytes(a.elements.begin(), a.elements.end()); }

  void Init(FakeArray& a, jint count) {
    Java_com_brennix_app_lib_common_c_init(&env_, nullptr, reinterpret_cast<jbyteArray>(&a), count);
  }
  void InitMobile(FakeArray& a, jint count) {
    Java_com_brennix_app_lib_common_c_initMobile(&env_, nullptr, reinterpret_cast<jbyteArray>(&a),
                                                 count);
  }

  JNINativeInterface_ table_{};
  JNIEnv env_{};
};

struct JniCase {
  size_t length;
  jint count;
  size_t region;  // min(length, count), or 0 for nothing
};

class JniRegion : public Jni, public ::testing::WithParamInterface<JniCase> {};

TEST_P(JniRegion, TransformsTheSmallerOfLengthAndCount) {
  const JniCase c = GetParam();
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "JVM hands out a copy" : "JVM hands out the array");
    const Bytes original = RandomBytes(c.length, static_cast<unsigned>(c.length + 5));
    FakeArray a = MakeArray(original);
    a.hand_out_copy = copy;
    Init(a, c.count);
    EXPECT_EQ(Contents(a), Expected(original, c.region, true));
    // Whatever was obtained was given back once, with mode 0 (copy back and free).
    EXPECT_EQ(a.releases, a.gets);
    if (a.gets) {
      EXPECT_EQ(a.release_mode, 0);
    }
    if (c.region >= 8) {
      EXPECT_EQ(a.gets, 1);
    }
    InitMobile(a, c.count);
    EXPECT_EQ(Contents(a), original);
    InitMobile(a, c.count);
    EXPECT_EQ(Contents(a), Expected(original, c.region, false));
    Init(a, c.count);
    EXPECT_EQ(Contents(a), original);
    EXPECT_EQ(a.releases, a.gets);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, JniRegion,
    ::testing::Values(JniCase{16, 0, 0}, JniCase{7, 7, 0}, JniCase{7, 100, 0}, JniCase{0, 8, 0},
                      JniCase{16, 7, 0}, JniCase{20, 20, 20}, JniCase{16, 12, 12},
                      JniCase{16, 100, 16}, JniCase{16, INT_MAX, 16}, JniCase{16, -1, 0},
                      JniCase{16, -8, 0}, JniCase{16, INT_MIN, 0}, JniCase{1027, 1027, 1027}),
    [](const auto& param_info) {
      const jint count = param_info.param.count;
      return "length" + std::to_string(param_info.param.length) + "_count" +
             (count < 0 ? "Minus" + std::to_string(-static_cast<int64_t>(count))
                        : std::to_string(count));
    });

TEST_F(Jni, NullArrayIsLeftAlone) {
  Java_com_brennix_app_lib_common_c_init(&env_, nullptr, nullptr, 16);
  Java_com_brennix_app_lib_common_c_initMobile(&env_, nullptr, nullptr, 16);
}

TEST_F(Jni, BytesTheJvmCannotProvideAreNeitherTouchedNorReleased) {
  const Bytes original = RandomBytes(32, 9);
  FakeArray a = MakeArray(original);
  a.fail_get = true;
  Init(a, 32);
  InitMobile(a, 32);
  EXPECT_EQ(a.gets, 2);
  EXPECT_EQ(a.releases, 0);
  EXPECT_EQ(Contents(a), original);
}

}  // namespace
