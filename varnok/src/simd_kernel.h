/* Block-parallel TEA, shared by the SSE2, AVX2 and AVX-512 kernels.
 *
 * Blocks are independent, so each vector lane carries one block: LANES blocks
 * are loaded as two vectors, split into a vector of y words and a vector of z
 * words, run through the 32 cycles together and joined back. Several such
 * sets are kept in flight at once because one TEA cycle is a long chain of
 * dependent operations; independent sets let the processor overlap them.
 *
 * The including file defines: VARNOK_TARGET, vec, LANES, v_load, v_store,
 * v_set1, v_add, v_sub, v_xor3, v_sll4, v_srl5, v_split, v_join, and the
 * kernel names KERNEL_ENCRYPT and KERNEL_DECRYPT. x86 is little-endian, so
 * plain vector loads give the little-endian words the format wants. */

#define VARNOK_SETS 4

#if defined(__clang__)
#define VARNOK_UNROLL _Pragma("unroll")
#else
#define VARNOK_UNROLL _Pragma("GCC unroll 8")
#endif

#define VARNOK_INLINE static inline __attribute__((always_inline)) VARNOK_TARGET

VARNOK_INLINE vec mix(vec w, vec sum, vec ka, vec kb) {
  return v_xor3(v_add(v_sll4(w), ka), v_add(w, sum), v_add(v_srl5(w), kb));
}

VARNOK_INLINE void encrypt_sets(unsigned char* p, const int sets, const vec k[4]) {
  vec y[VARNOK_SETS], z[VARNOK_SETS];
  VARNOK_UNROLL
  for (int s = 0; s < sets; ++s) {
    v_split(v_load(p + s * LANES * 8), v_load(p + s * LANES * 8 + LANES * 4), &y[s], &z[s]);
  }
  const vec delta = v_set1(VARNOK_DELTA);
  vec sum = v_set1(0);
  for (int round = 0; round < 32; ++round) {
    sum = v_add(sum, delta);
    VARNOK_UNROLL
    for (int s = 0; s < sets; ++s) y[s] = v_add(y[s], mix(z[s], sum, k[0], k[1]));
    VARNOK_UNROLL
    for (int s = 0; s < sets; ++s) z[s] = v_add(z[s], mix(y[s], sum, k[2], k[3]));
  }
  VARNOK_UNROLL
  for (int s = 0; s < sets; ++s) {
    vec a, b;
    v_join(y[s], z[s], &a, &b);
    v_store(p + s * LANES * 8, a);
    v_store(p + s * LANES * 8 + LANES * 4, b);
  }
}

VARNOK_INLINE void decrypt_sets(unsigned char* p, const int sets, const vec k[4]) {
  vec y[VARNOK_SETS], z[VARNOK_SETS];
  VARNOK_UNROLL
  for (int s = 0; s < sets; ++s) {
    v_split(v_load(p + s * LANES * 8), v_load(p + s * LANES * 8 + LANES * 4), &y[s], &z[s]);
  }
  const vec delta = v_set1(VARNOK_DELTA);
  vec sum = v_set1(VARNOK_DECRYPT_START);
  for (int round = 0; round < 32; ++round) {
    VARNOK_UNROLL
    for (int s = 0; s < sets; ++s) z[s] = v_sub(z[s], mix(y[s], sum, k[2], k[3]));
    VARNOK_UNROLL
    for (int s = 0; s < sets; ++s) y[s] = v_sub(y[s], mix(z[s], sum, k[0], k[1]));
    sum = v_sub(sum, delta);
  }
  VARNOK_UNROLL
  for (int s = 0; s < sets; ++s) {
    vec a, b;
    v_join(y[s], z[s], &a, &b);
    v_store(p + s * LANES * 8, a);
    v_store(p + s * LANES * 8 + LANES * 4, b);
  }
}

VARNOK_TARGET size_t KERNEL_ENCRYPT(unsigned char* data, size_t blocks, const uint32_t key[4]) {
  const vec k[4] = {v_set1(key[0]), v_set1(key[1]), v_set1(key[2]), v_set1(key[3])};
  size_t done = 0;
  for (; blocks - done >= (size_t)VARNOK_SETS * LANES; done += (size_t)VARNOK_SETS * LANES) {
    encrypt_sets(data + done * 8, VARNOK_SETS, k);
  }
  for (; blocks - done >= LANES; done += LANES) encrypt_sets(data + done * 8, 1, k);
  return done;
}

VARNOK_TARGET size_t KERNEL_DECRYPT(unsigned char* data, size_t blocks, const uint32_t key[4]) {
  const vec k[4] = {v_set1(key[0]), v_set1(key[1]), v_set1(key[2]), v_set1(key[3])};
  size_t done = 0;
  for (; blocks - done >= (size_t)VARNOK_SETS * LANES; done += (size_t)VARNOK_SETS * LANES) {
    decrypt_sets(data + done * 8, VARNOK_SETS, k);
  }
  for (; blocks - done >= LANES; done += LANES) decrypt_sets(data + done * 8, 1, k);
  return done;
}
