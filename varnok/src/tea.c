/* The single-block TEA routines and the portable block walk. Every path of
 * the library must produce exactly what these produce. */
#include "varnok/varnok.h"
#include "varnok_internal.h"

uint32_t* tea_encrypt(uint32_t* block, const uint32_t* key) {
  uint32_t y = block[0], z = block[1], sum = 0;
  const uint32_t k0 = key[0], k1 = key[1], k2 = key[2], k3 = key[3];
  for (int round = 0; round < 32; ++round) {
    sum += VARNOK_DELTA;
    y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
  }
  block[0] = y;
  block[1] = z;
  return block;
}

uint32_t* tea_decrypt(uint32_t* block, const uint32_t* key) {
  uint32_t y = block[0], z = block[1], sum = VARNOK_DECRYPT_START;
  const uint32_t k0 = key[0], k1 = key[1], k2 = key[2], k3 = key[3];
  for (int round = 0; round < 32; ++round) {
    z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    sum -= VARNOK_DELTA;
  }
  block[0] = y;
  block[1] = z;
  return block;
}

/* Byte-wise so that the result does not depend on the host's byte order or
 * on the buffer's alignment; compilers turn these into plain moves on
 * little-endian machines. */
static uint32_t load_le32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void store_le32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

void varnok_scalar_blocks(varnok_direction dir, unsigned char* data, size_t blocks,
                          const uint32_t key[4]) {
  for (size_t i = 0; i < blocks; ++i, data += VARNOK_BLOCK) {
    uint32_t v[2] = {load_le32(data), load_le32(data + 4)};
    if (dir == VARNOK_ENCRYPT) {
      tea_encrypt(v, key);
    } else {
      tea_decrypt(v, key);
    }
    store_le32(data, v[0]);
    store_le32(data + 4, v[1]);
  }
}
