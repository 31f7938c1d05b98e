/* Published TEA test vectors, and a differential check of every block-
 * parallel path this processor can run against the published routine, over
 * random keys, lengths, counts and buffer alignments. Built for 64-bit and for
 * 32-bit x86 alike.
 *
 * usage: varnok_check [seed] */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tea_reference.h"
#include "varnok/varnok.h"
#include "varnok_internal.h"

/* Counts every failed CHECK across all paths; main compares it before and after each path to
   report that path, and a nonzero total sets the exit status. */
static int failures = 0;

/* Records a failure and carries on rather than stopping, so one run reports every mismatch; the
   extra arguments are a printf format and its values. */
#define CHECK(cond, ...)                                   \
  do {                                                     \
    if (!(cond)) {                                         \
      ++failures;                                          \
      fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
      fprintf(stderr, __VA_ARGS__);                        \
      fputc('\n', stderr);                                 \
    }                                                      \
  } while (0)

/* Shared by every draw, so the whole run, including each path's random cases in turn, can be
   repeated from the one seed main prints. */
static uint64_t rng_state;

static uint64_t next_random(void) {
  /* xorshift64*: reproducible from the printed seed */
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  /* The multiply only scrambles the returned value; rng_state itself advances by the three
     shift-xor steps alone. */
  return rng_state * 0x2545F4914F6CDD1DULL;
}

/* A bound of 0 yields 0 instead of a division by zero. */
static size_t random_below(size_t bound) { return bound ? (size_t)(next_random() % bound) : 0; }

/* Separate byte-wise little-endian helpers, so the expected output is built without the library's
   load and store code. */
static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void put_le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

/* What the library must produce: the published routine on each whole block. */
static void reference_walk(varnok_direction dir, unsigned char* data, size_t count,
                           const uint32_t key[4]) {
  /* Only whole blocks: with count 13 the block at 0 is transformed and bytes 8 to 12 stay as they
     were, which is the library's rule too. */
  for (size_t o = 0; o + 8 <= count; o += 8) {
    uint32_t v[2] = {le32(data + o), le32(data + o + 4)};
    if (dir == VARNOK_ENCRYPT) {
      reference_code(v, key);
    } else {
      reference_decode(v, key);
    }
    put_le32(data + o, v[0]);
    put_le32(data + o + 4, v[1]);
  }
}

/* Words go to the routines as they are, with no byte-order conversion; cipher is what plain
   becomes under key. */
struct word_vector {
  uint32_t key[4];
  uint32_t plain[2];
  uint32_t cipher[2];
};

/* Vectors with the words given directly. */
static const struct word_vector word_vectors[] = {
    {{0, 0, 0, 0}, {0, 0}, {0x41EA3A0A, 0x94BAA940}},
    {{0, 0, 0, 0}, {0x01020304, 0x05060708}, {0x6A2F9CF3, 0xFCCF3C55}},
    {{0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF},
     {0x01234567, 0x89ABCDEF},
     {0x126C6B92, 0xC0653A3E}},
};

/* length is the byte count of plain and cipher, which are copied and compared by that count rather
   than read as C strings. */
struct byte_vector {
  const char* key; /* 16 bytes, words little-endian */
  const char* plain;
  const char* cipher;
  size_t length;
};

/* Vectors given as bytes with little-endian words, several blocks long. */
static const struct byte_vector byte_vectors[] = {
    {"\x09\x65\x43\x11\x66\x44\x39\x25\x51\x3a\x16\x10\x0a\x08\x12\x6e",
     "\x6c\x6f\x6e\x67\x65\x72\x5f\x74\x65\x73\x74\x5f\x76\x65\x63\x74",
     "\xbe\x7a\xbb\x81\x95\x2d\x1f\x1e\xdd\x89\xa1\x25\x04\x21\xdf\x95", 16},
    {"\x4d\x76\x32\x17\x05\x3f\x75\x2c\x5d\x04\x16\x36\x15\x72\x63\x2f",
     "Tea is good for you!!! really!!!",
     "\xe0\x4d\x5d\x3c\xb7\x8c\x36\x47\x94\x18\x95\x91\xa9\xfc\x49\xf8"
     "\x44\xd1\x2d\xc2\x99\xb8\x08\x2a\x07\x89\x73\xc2\x45\x92\xc6\x90",
     32},
};

/* Running the reference routine on the same vectors tells a wrong table entry apart from a wrong
   library routine. */
static void check_word_vectors(void) {
  for (size_t i = 0; i < sizeof word_vectors / sizeof word_vectors[0]; ++i) {
    const struct word_vector* t = &word_vectors[i];
    uint32_t v[2] = {t->plain[0], t->plain[1]};
    CHECK(tea_encrypt(v, t->key) == v, "tea_encrypt must return its block pointer");
    CHECK(v[0] == t->cipher[0] && v[1] == t->cipher[1],
          "vector %zu: tea_encrypt gave %08" PRIX32 " %08" PRIX32, i, v[0], v[1]);
    CHECK(tea_decrypt(v, t->key) == v, "tea_decrypt must return its block pointer");
    CHECK(v[0] == t->plain[0] && v[1] == t->plain[1],
          "vector %zu: tea_decrypt gave %08" PRIX32 " %08" PRIX32, i, v[0], v[1]);
    uint32_t r[2] = {t->plain[0], t->plain[1]};
    reference_code(r, t->key);
    CHECK(r[0] == t->cipher[0] && r[1] == t->cipher[1], "vector %zu: reference routine differs", i);
  }
}

/* Each byte vector is repeated enough times to fill every vector width, so
 * that the kernels themselves (not only the tail walk) meet the vectors. */
static void check_byte_vectors(varnok_path path) {
  /* With 67 copies the first 16-byte vector makes 134 blocks: on the AVX-512 path the four-set
     steps take 128, AVX2 takes none of the 6 left, SSE2 takes 4 and the scalar walk the last 2. */
  enum { copies = 67 };
  for (size_t i = 0; i < sizeof byte_vectors / sizeof byte_vectors[0]; ++i) {
    const struct byte_vector* t = &byte_vectors[i];
    uint32_t key[4];
    for (int w = 0; w < 4; ++w) key[w] = le32((const unsigned char*)t->key + 4 * w);
    const size_t size = t->length * copies;
    unsigned char* buf = malloc(size);
    if (buf == NULL) abort();
    for (size_t c = 0; c < copies; ++c) memcpy(buf + c * t->length, t->plain, t->length);
    varnok_transform(path, VARNOK_ENCRYPT, buf, size, key);
    for (size_t c = 0; c < copies; ++c) {
      CHECK(memcmp(buf + c * t->length, t->cipher, t->length) == 0,
            "%s: byte vector %zu, copy %zu enciphered wrongly", varnok_path_name(path), i, c);
    }
    varnok_transform(path, VARNOK_DECRYPT, buf, size, key);
    for (size_t c = 0; c < copies; ++c) {
      CHECK(memcmp(buf + c * t->length, t->plain, t->length) == 0,
            "%s: byte vector %zu, copy %zu deciphered wrongly", varnok_path_name(path), i, c);
    }
    free(buf);
  }
}

static void check_against_reference(varnok_path path, int cases) {
  /* failures is global, so once 20 have been counted across all paths the remaining cases are
     skipped and the output stays readable. */
  for (int c = 0; c < cases && failures < 20; ++c) {
    uint32_t key[4];
    for (int w = 0; w < 4; ++w) key[w] = (uint32_t)next_random();
    /* Mostly short buffers, where the tails and small widths matter, and
     * now and then long ones that run the unrolled loops for a while. */
    const size_t length = random_below(8) == 0 ? 4096 + random_below(70000) : random_below(1100);
    /* Shifts the start by 0 to 63 bytes from the allocation, so the kernels meet data that is not
       vector-aligned. */
    const size_t offset = random_below(64);
    /* count runs from 0 to length, so it may be 0 or leave a partial block; comparing the whole
       buffer, prefix included, catches any byte written outside the whole blocks. */
    const size_t count = random_below(length + 1);
    const size_t total = offset + length;
    /* The extra byte keeps the request nonzero when offset and length are both 0, since malloc(0)
       may return NULL and the check below would abort. */
    unsigned char* original = malloc(total + 1);
    unsigned char* expected = malloc(total + 1);
    unsigned char* actual = malloc(total + 1); /* exact size: ASan sees any overrun */
    if (!original || !expected || !actual) abort();
    for (size_t i = 0; i < total; ++i) original[i] = (unsigned char)next_random();
    /* Decryption is checked on the same random bytes as encryption; the reference defines the
       expected output in either direction. */
    for (int dir = VARNOK_ENCRYPT; dir <= VARNOK_DECRYPT; ++dir) {
      memcpy(expected, original, total);
      memcpy(actual, original, total);
      reference_walk((varnok_direction)dir, expected + offset, count, key);
      varnok_transform(path, (varnok_direction)dir, actual + offset, count, key);
      CHECK(memcmp(expected, actual, total) == 0,
            "%s %s: length %zu, offset %zu, count %zu, key %08" PRIX32
            "...: differs from the "
            "published routine",
            varnok_path_name(path), dir == VARNOK_ENCRYPT ? "encrypt" : "decrypt", length, offset,
            count, key[0]);
    }
    /* Besides matching the reference, encrypting then decrypting on the same path must restore the
       original bytes, the untouched ones around them included. */
    memcpy(actual, original, total);
    varnok_transform(path, VARNOK_ENCRYPT, actual + offset, count, key);
    varnok_transform(path, VARNOK_DECRYPT, actual + offset, count, key);
    CHECK(memcmp(original, actual, total) == 0, "%s: round trip of %zu bytes failed",
          varnok_path_name(path), count);
    free(original);
    free(expected);
    free(actual);
  }
}

int main(int argc, char** argv) {
  /* Base 0 lets the seed be given in decimal, in hex with 0x, or in octal. */
  uint64_t seed = argc > 1 ? strtoull(argv[1], NULL, 0) : 0x5EED0F7EAULL;
  /* A zero state would stay zero under xorshift forever, so seed 0 is replaced by 1; the printed
     seed is still the one given. */
  rng_state = seed ? seed : 1;
  printf("varnok check (%zu-bit build), seed 0x%" PRIX64 "\n", sizeof(void*) * 8, seed);

  check_word_vectors();
  int paths_run = 0;
  for (int p = 0; p < VARNOK_PATH_COUNT; ++p) {
    if (!varnok_path_supported((varnok_path)p)) {
      printf("  %-7s skipped: not available on this processor or build\n",
             varnok_path_name((varnok_path)p));
      continue;
    }
    const int before = failures;
    check_byte_vectors((varnok_path)p);
    check_against_reference((varnok_path)p, 300);
    printf("  %-7s %s\n", varnok_path_name((varnok_path)p), failures == before ? "ok" : "FAILED");
    ++paths_run;
  }
  printf("best path: %s\n", varnok_path_name(varnok_best_path()));
  CHECK(varnok_path_supported(varnok_best_path()), "the chosen path must be runnable");
  CHECK(paths_run >= 1, "no path ran");
  if (failures) {
    fprintf(stderr, "%d failure(s)\n", failures);
    return 1;
  }
  return 0;
}
