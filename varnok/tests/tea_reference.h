/* The TEA routines exactly as Wheeler and Needham published them (1994),
 * with 32-bit words: the yardstick for the library's output and speed. */
#ifndef VARNOK_TEA_REFERENCE_H
#define VARNOK_TEA_REFERENCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void reference_code(uint32_t* v, const uint32_t* k);
void reference_decode(uint32_t* v, const uint32_t* k);

#ifdef __cplusplus
}
#endif

#endif
