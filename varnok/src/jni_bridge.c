/* The two native methods of the Java host's class com.brennix.app.lib.common.c:
 *   static native void init(byte[] data, int count);        scrambles
 *   static native void initMobile(byte[] data, int count);  unscrambles
 * Both work on the first min(data.length, count) bytes, in place. */
#include <jni.h>

#include "varnok/varnok.h"

JNIEXPORT void JNICALL Java_com_brennix_app_lib_common_c_init(JNIEnv* env, jobject receiver,
                                                              jbyteArray data, jint count);
JNIEXPORT void JNICALL Java_com_brennix_app_lib_common_c_initMobile(JNIEnv* env, jobject receiver,
                                                                    jbyteArray data, jint count);

static void transform_array(JNIEnv* env, jbyteArray data, jint count,
                            void (*transform)(void*, size_t)) {
  /* A null array or a negative count from the host is treated as nothing to
   * do: there is no way to report it, and touching nothing is the one answer
   * that can lose no data. Counts below one block change nothing either, so
   * the array is not even fetched then. */
  if (data == NULL || count < 8) return;
  const jsize length = (*env)->GetArrayLength(env, data);
  const jsize n = count < length ? count : length;
  if (n < 8) return;
  jbyte* bytes = (*env)->GetByteArrayElements(env, data, NULL);
  /* NULL means the JVM could not provide the bytes (it has then raised
   * OutOfMemoryError for the caller); there is nothing to transform or release. */
  if (bytes == NULL) return;
  transform(bytes, (size_t)n);
  /* Mode 0: copy back if the JVM handed out a copy, then free it. */
  (*env)->ReleaseByteArrayElements(env, data, bytes, 0);
}

JNIEXPORT void JNICALL Java_com_brennix_app_lib_common_c_init(JNIEnv* env, jobject receiver,
                                                              jbyteArray data, jint count) {
  (void)receiver;
  transform_array(env, data, count, obfuscator_obfuscate);
}

JNIEXPORT void JNICALL Java_com_brennix_app_lib_common_c_initMobile(JNIEnv* env, jobject receiver,
                                                                    jbyteArray data, jint count) {
  (void)receiver;
  transform_array(env, data, count, obfuscator_deobfuscate);
}
