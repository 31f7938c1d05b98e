/* Internal interface between the block walk, the SIMD kernels and the tests.
 * Nothing here is exported from the shared library. */
#ifndef VARNOK_INTERNAL_H
#define VARNOK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARNOK_DELTA 0x9E3779B9u
#define VARNOK_DECRYPT_START 0xC6EF3720u /* 32 * delta, modulo 2^32 */
#define VARNOK_BLOCK 8u

typedef enum varnok_path {
  VARNOK_PATH_SCALAR = 0,
  VARNOK_PATH_SSE2,
  VARNOK_PATH_AVX2,
  VARNOK_PATH_AVX512,
  VARNOK_PATH_COUNT
} varnok_path;

typedef enum varnok_direction { VARNOK_ENCRYPT = 0, VARNOK_DECRYPT = 1 } varnok_direction;

/* A kernel transforms as many of the `blocks` whole blocks at `data` as its
 * vector width allows and returns how many it did, always from the start;
 * the caller finishes the rest with the scalar walk. */
typedef size_t (*varnok_kernel)(unsigned char* data, size_t blocks, const uint32_t key[4]);

size_t varnok_sse2_encrypt(unsigned char* data, size_t blocks, const uint32_t key[4]);
size_t varnok_sse2_decrypt(unsigned char* data, size_t blocks, const uint32_t key[4]);
size_t varnok_avx2_encrypt(unsigned char* data, size_t blocks, const uint32_t key[4]);
size_t varnok_avx2_decrypt(unsigned char* data, size_t blocks, const uint32_t key[4]);
size_t varnok_avx512_encrypt(unsigned char* data, size_t blocks, const uint32_t key[4]);
size_t varnok_avx512_decrypt(unsigned char* data, size_t blocks, const uint32_t key[4]);

/* Scalar walk over whole blocks, words read and written little-endian. */
void varnok_scalar_blocks(varnok_direction dir, unsigned char* data, size_t blocks,
                          const uint32_t key[4]);

/* Whether this build has the path and this processor can run it. */
int varnok_path_supported(varnok_path path);
/* The widest supported path, decided once per process. */
varnok_path varnok_best_path(void);
const char* varnok_path_name(varnok_path path);
/* Parses a name given by varnok_path_name; returns VARNOK_PATH_COUNT if unknown. */
varnok_path varnok_path_from_name(const char* name);

/* Transforms every whole block within the first `size` bytes with `key`, on
 * the given path (which must be supported). */
void varnok_transform(varnok_path path, varnok_direction dir, void* data, size_t size,
                      const uint32_t key[4]);

#ifdef __cplusplus
}
#endif

#endif
