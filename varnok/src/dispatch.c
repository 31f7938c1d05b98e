/* Chooses the widest block-parallel kernel this processor can run and walks
 * a buffer with it; the blocks a kernel leaves over go to the next narrower
 * kernel and finally to the scalar walk. */
#include <stdatomic.h>
#include <string.h>

#include "varnok_internal.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(VARNOK_NO_SIMD)
#define VARNOK_X86_SIMD 1
#else
#define VARNOK_X86_SIMD 0
#endif

static const char* const path_names[VARNOK_PATH_COUNT] = {"scalar", "sse2", "avx2", "avx512"};

const char* varnok_path_name(varnok_path path) {
  return (unsigned)path < VARNOK_PATH_COUNT ? path_names[path] : "unknown";
}

varnok_path varnok_path_from_name(const char* name) {
  for (int i = 0; name != NULL && i < VARNOK_PATH_COUNT; ++i) {
    if (strcmp(name, path_names[i]) == 0) return (varnok_path)i;
  }
  return VARNOK_PATH_COUNT;
}

int varnok_path_supported(varnok_path path) {
  switch (path) {
    case VARNOK_PATH_SCALAR:
      return 1;
#if VARNOK_X86_SIMD
    case VARNOK_PATH_SSE2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2") != 0;
    case VARNOK_PATH_AVX2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
    case VARNOK_PATH_AVX512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") != 0;
#endif
    default:
      return 0;
  }
}

varnok_path varnok_best_path(void) {
  /* Every thread that races here computes the same answer, so a relaxed
   * cache is enough. */
  static atomic_int cached = -1;
  int path = atomic_load_explicit(&cached, memory_order_relaxed);
  if (path < 0) {
    path = VARNOK_PATH_SCALAR;
    for (int p = VARNOK_PATH_COUNT - 1; p > VARNOK_PATH_SCALAR; --p) {
      if (varnok_path_supported((varnok_path)p)) {
        path = p;
        break;
      }
    }
    atomic_store_explicit(&cached, path, memory_order_relaxed);
  }
  return (varnok_path)path;
}

static varnok_kernel kernel_for(varnok_path path, varnok_direction dir) {
#if VARNOK_X86_SIMD
  switch (path) {
    case VARNOK_PATH_SSE2:
      return dir == VARNOK_ENCRYPT ? varnok_sse2_encrypt : varnok_sse2_decrypt;
    case VARNOK_PATH_AVX2:
      return dir == VARNOK_ENCRYPT ? varnok_avx2_encrypt : varnok_avx2_decrypt;
    case VARNOK_PATH_AVX512:
      return dir == VARNOK_ENCRYPT ? varnok_avx512_encrypt : varnok_avx512_decrypt;
    default:
      return NULL;
  }
#else
  (void)path;
  (void)dir;
  return NULL;
#endif
}

void varnok_transform(varnok_path path, varnok_direction dir, void* data, size_t size,
                      const uint32_t key[4]) {
  if (data == NULL) return;
  unsigned char* bytes = data;
  size_t blocks = size / VARNOK_BLOCK;
  /* A wider processor feature implies the narrower ones on every x86 part
   * that has it, but check anyway: a wrong guess would be an illegal
   * instruction. */
  for (int p = (int)path; p > VARNOK_PATH_SCALAR && blocks > 0; --p) {
    if (p != (int)path && !varnok_path_supported((varnok_path)p)) continue;
    varnok_kernel kernel = kernel_for((varnok_path)p, dir);
    if (kernel == NULL) continue;
    const size_t done = kernel(bytes, blocks, key);
    bytes += done * VARNOK_BLOCK;
    blocks -= done;
  }
  varnok_scalar_blocks(dir, bytes, blocks, key);
}
