/* Drives one build of the library through its public functions, so that the
 * 64-bit and the 32-bit builds can be set against each other.
 *
 *   varnok_cross generate <size> <seed> <out>   pseudo-random test content
 *   varnok_cross scramble <in> <out>            obfuscator_obfuscate on all of it
 *   varnok_cross unscramble <in> <out>          obfuscator_deobfuscate on all of it */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varnok/varnok.h"

static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    perror(path);
    return NULL;
  }
  size_t cap = 1 << 16, len = 0;
  unsigned char* buf = malloc(cap);
  size_t got;
  while (buf && (got = fread(buf + len, 1, cap - len, f)) > 0) {
    len += got;
    if (len == cap) {
      unsigned char* bigger = realloc(buf, cap *= 2);
      if (!bigger) free(buf);
      buf = bigger;
    }
  }
  if (!buf || ferror(f)) {
    fprintf(stderr, "%s: cannot read\n", path);
    free(buf);
    buf = NULL;
  }
  fclose(f);
  *size = len;
  return buf;
}

static int write_file(const char* path, const unsigned char* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
    perror(path);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "generate") == 0) {
    const size_t size = strtoul(argv[2], NULL, 0);
    uint32_t state = (uint32_t)strtoul(argv[3], NULL, 0) | 1u;
    unsigned char* data = malloc(size ? size : 1);
    if (!data) return 1;
    for (size_t i = 0; i < size; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      data[i] = (unsigned char)(state >> 11);
    }
    const int rc = write_file(argv[4], data, size);
    free(data);
    return rc;
  }
  if (argc == 4 && (strcmp(argv[1], "scramble") == 0 || strcmp(argv[1], "unscramble") == 0)) {
    size_t size = 0;
    unsigned char* data = read_file(argv[2], &size);
    if (!data) return 1;
    if (argv[1][0] == 's') {
      obfuscator_obfuscate(data, size);
    } else {
      obfuscator_deobfuscate(data, size);
    }
    const int rc = write_file(argv[3], data, size);
    free(data);
    return rc;
  }
  fprintf(stderr,
          "usage: %s generate <size> <seed> <out> | scramble <in> <out> | unscramble <in> <out>\n",
          argv[0]);
  return 2;
}
