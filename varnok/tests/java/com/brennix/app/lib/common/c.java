package com.brennix.app.lib.common;

/** The host's view of the native scrambler in libvarnok. */
public final class c {
  static {
    System.loadLibrary("varnok");
  }

  private c() {}

  /** Scrambles the first min(data.length, count) bytes of data in place. */
  public static native void init(byte[] data, int count);

  /** Unscrambles the first min(data.length, count) bytes of data in place. */
  public static native void initMobile(byte[] data, int count);
}
