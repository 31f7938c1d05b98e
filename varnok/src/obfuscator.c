/* The exported block walk under the key built into the library. The key's
 * words come from the build (VARNOK_KEY), never from the host. */
#include "varnok/varnok.h"
#include "varnok_internal.h"

#if !defined(VARNOK_KEY0) || !defined(VARNOK_KEY1) || !defined(VARNOK_KEY2) || !defined(VARNOK_KEY3)
#error "the build must define VARNOK_KEY0..VARNOK_KEY3 (set by the VARNOK_KEY build setting)"
#endif

static const uint32_t builtin_key[4] = {VARNOK_KEY0, VARNOK_KEY1, VARNOK_KEY2, VARNOK_KEY3};

void obfuscator_obfuscate(void* data, size_t size) {
  varnok_transform(varnok_best_path(), VARNOK_ENCRYPT, data, size, builtin_key);
}

void obfuscator_deobfuscate(void* data, size_t size) {
  varnok_transform(varnok_best_path(), VARNOK_DECRYPT, data, size, builtin_key);
}
