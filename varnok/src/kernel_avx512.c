/* Sixteen blocks per 512-bit vector; the three-way XOR is one ternary-logic
 * instruction. Lane order is handled as in the AVX2 kernel. */
#include "varnok_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

/* Matches the "avx512f" feature that varnok_path_supported checks before this path may run. */
#define VARNOK_TARGET __attribute__((target("avx512f")))
typedef __m512i vec;
#define LANES 16
#define KERNEL_ENCRYPT varnok_avx512_encrypt
#define KERNEL_DECRYPT varnok_avx512_decrypt

#define v_load(p) _mm512_loadu_si512((const void*)(p))
#define v_store(p, v) _mm512_storeu_si512((void*)(p), (v))
#define v_set1(x) _mm512_set1_epi32((int)(uint32_t)(x))
#define v_add _mm512_add_epi32
#define v_sub _mm512_sub_epi32
#define v_sll4(v) _mm512_slli_epi32((v), 4)
#define v_srl5(v) _mm512_srli_epi32((v), 5)
/* The immediate is the truth table indexed by a*4+b*2+c; setting bits 1, 2, 4 and 7, the
   odd-parity inputs, gives 0x96. */
#define v_xor3(a, b, c) _mm512_ternarylogic_epi32((a), (b), (c), 0x96)

static inline __attribute__((always_inline)) VARNOK_TARGET void v_split(vec a, vec b, vec* y,
                                                                        vec* z) {
  /* The enum cast is what this intrinsic's signature needs; after the per-lane unpacks, lane L of
     y holds the y words of blocks 2L, 2L+1, 2L+8 and 2L+9. */
  const vec ta = _mm512_shuffle_epi32(a, (_MM_PERM_ENUM)_MM_SHUFFLE(3, 1, 2, 0));
  const vec tb = _mm512_shuffle_epi32(b, (_MM_PERM_ENUM)_MM_SHUFFLE(3, 1, 2, 0));
  *y = _mm512_unpacklo_epi64(ta, tb);
  *z = _mm512_unpackhi_epi64(ta, tb);
}

/* The per-lane unpacks put each 128-bit lane's blocks back in memory order. */
static inline __attribute__((always_inline)) VARNOK_TARGET void v_join(vec y, vec z, vec* a,
                                                                       vec* b) {
  *a = _mm512_unpacklo_epi32(y, z);
  *b = _mm512_unpackhi_epi32(y, z);
}

#include "simd_kernel.h"
#endif
