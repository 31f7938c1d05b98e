/* varnok: scrambles and unscrambles byte buffers in place with the TEA block
 * cipher (32 cycles, each 8-byte block on its own, words little-endian).
 *
 * The obfuscator functions use the key built into the library; the TEA
 * routines take a key from the caller. Every function is stateless and may be
 * called from any thread. */
#ifndef VARNOK_VARNOK_H
#define VARNOK_VARNOK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VARNOK_API __declspec(dllexport)
#else
#define VARNOK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Enciphers one block in place: block[0] is the first word (y), block[1] the
 * second (z), both in host order; key holds k0..k3. Returns block. */
VARNOK_API uint32_t* tea_encrypt(uint32_t* block, const uint32_t* key);

/* Deciphers one block in place; the inverse of tea_encrypt. Returns block. */
VARNOK_API uint32_t* tea_decrypt(uint32_t* block, const uint32_t* key);

/* Enciphers, with the built-in key, every whole 8-byte block among the first
 * size bytes of data. Bytes past the last whole block are left alone; a size
 * below 8 changes nothing. data needs no particular alignment. */
VARNOK_API void obfuscator_obfuscate(void* data, size_t size);

/* Deciphers what obfuscator_obfuscate produced, under the same rules. */
VARNOK_API void obfuscator_deobfuscate(void* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
