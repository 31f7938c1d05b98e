/* Four blocks per 128-bit vector. */
#include "varnok_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

/* Compiles these functions for SSE2 whatever the build's global target flags are. */
#define VARNOK_TARGET __attribute__((target("sse2")))
typedef __m128i vec;
#define LANES 4
#define KERNEL_ENCRYPT varnok_sse2_encrypt
#define KERNEL_DECRYPT varnok_sse2_decrypt

/* Unaligned loads and stores, since the buffer may start at any byte. */
#define v_load(p) _mm_loadu_si128((const __m128i*)(const void*)(p))
#define v_store(p, v) _mm_storeu_si128((__m128i*)(void*)(p), (v))
#define v_set1(x) _mm_set1_epi32((int)(uint32_t)(x))
#define v_add _mm_add_epi32
#define v_sub _mm_sub_epi32
#define v_sll4(v) _mm_slli_epi32((v), 4)
/* Logical shifts, matching the unsigned >> of the scalar routine; an arithmetic shift would differ
   on words with the top bit set. */
#define v_srl5(v) _mm_srli_epi32((v), 5)
#define v_xor3(a, b, c) _mm_xor_si128(_mm_xor_si128((a), (b)), (c))

/* [y0 z0 y1 z1] [y2 z2 y3 z3] -> [y0 y1 y2 y3] [z0 z1 z2 z3] */
static inline __attribute__((always_inline)) VARNOK_TARGET void v_split(vec a, vec b, vec* y,
                                                                        vec* z) {
  /* Picking dwords 0, 2, 1, 3 gives ta = [y0 y1 z0 z1] and tb = [y2 y3 z2 z3]; the 64-bit unpacks
     then take their low and high halves. */
  const vec ta = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
  const vec tb = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0));
  *y = _mm_unpacklo_epi64(ta, tb);
  *z = _mm_unpackhi_epi64(ta, tb);
}

static inline __attribute__((always_inline)) VARNOK_TARGET void v_join(vec y, vec z, vec* a,
                                                                       vec* b) {
  *a = _mm_unpacklo_epi32(y, z);
  *b = _mm_unpackhi_epi32(y, z);
}

#include "simd_kernel.h"
#endif
