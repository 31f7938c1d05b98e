/* Eight blocks per 256-bit vector. The split works inside each 128-bit half,
 * so lanes end up in a different order than in memory; the join undoes
 * exactly that, and every lane does the same work, so the order is harmless. */
#include "varnok_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define VARNOK_TARGET __attribute__((target("avx2")))
typedef __m256i vec;
#define LANES 8
#define KERNEL_ENCRYPT varnok_avx2_encrypt
#define KERNEL_DECRYPT varnok_avx2_decrypt

#define v_load(p) _mm256_loadu_si256((const __m256i*)(const void*)(p))
#define v_store(p, v) _mm256_storeu_si256((__m256i*)(void*)(p), (v))
#define v_set1(x) _mm256_set1_epi32((int)(uint32_t)(x))
#define v_add _mm256_add_epi32
#define v_sub _mm256_sub_epi32
#define v_sll4(v) _mm256_slli_epi32((v), 4)
#define v_srl5(v) _mm256_srli_epi32((v), 5)
#define v_xor3(a, b, c) _mm256_xor_si256(_mm256_xor_si256((a), (b)), (c))

static inline __attribute__((always_inline)) VARNOK_TARGET void v_split(vec a, vec b, vec* y,
                                                                        vec* z) {
  const vec ta = _mm256_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
  const vec tb = _mm256_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
  *y = _mm256_unpacklo_epi64(ta, tb);
  *z = _mm256_unpackhi_epi64(ta, tb);
}

static inline __attribute__((always_inline)) VARNOK_TARGET void v_join(vec y, vec z, vec* a,
                                                                       vec* b) {
  *a = _mm256_unpacklo_epi32(y, z);
  *b = _mm256_unpackhi_epi32(y, z);
}

#include "simd_kernel.h"
#endif
