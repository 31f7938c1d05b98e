/* An outside host program using the installed library. */
#include <stdio.h>
#include <string.h>
#include <varnok/varnok.h>

int main(void) {
  unsigned char text[20] = "installed varnok ok";
  unsigned char copy[20];
  memcpy(copy, text, sizeof text);
  obfuscator_obfuscate(text, sizeof text);
  /* Two whole blocks and 4 leftover bytes: the first 16 must change, the last 4 must not. */
  if (memcmp(text, copy, 16) == 0 || memcmp(text + 16, copy + 16, 4) != 0) return 1;
  obfuscator_deobfuscate(text, sizeof text);
  if (memcmp(text, copy, sizeof text) != 0) return 1;
  /* The round trip restored the terminator too. */
  puts((const char*)text);
  return 0;
}
