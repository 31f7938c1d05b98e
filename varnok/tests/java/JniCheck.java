import com.brennix.app.lib.common.c;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

/**
 * Loads the built library into a real JVM and checks init and initMobile on
 * Java byte arrays against an independent TEA written here.
 *
 * <p>usage: java -Djava.library.path=... JniCheck k0,k1,k2,k3
 */
public final class JniCheck {
  private static int[] key;
  private static final List<String> failures = new ArrayList<>();

  private static void check(boolean ok, String what) {
    if (!ok) failures.add(what);
  }

  private static int le32(byte[] b, int o) {
    return (b[o] & 0xff) | (b[o + 1] & 0xff) << 8 | (b[o + 2] & 0xff) << 16 | (b[o + 3] & 0xff) << 24;
  }

  private static void putLe32(byte[] b, int o, int v) {
    for (int i = 0; i < 4; i++) b[o + i] = (byte) (v >>> (8 * i));
  }

  /** What the library must produce, on a copy. */
  private static byte[] expected(byte[] in, int count, boolean encrypt) {
    byte[] out = in.clone();
    int n = Math.min(Math.max(count, 0), out.length);
    for (int o = 0; o + 8 <= n; o += 8) {
      int y = le32(out, o), z = le32(out, o + 4);
      final int delta = 0x9E3779B9;
      if (encrypt) {
        int sum = 0;
        for (int r = 0; r < 32; r++) {
          sum += delta;
          y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >>> 5) + key[1]);
          z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >>> 5) + key[3]);
        }
      } else {
        int sum = 0xC6EF3720;
        for (int r = 0; r < 32; r++) {
          z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >>> 5) + key[3]);
          y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >>> 5) + key[1]);
          sum -= delta;
        }
      }
      putLe32(out, o, y);
      putLe32(out, o + 4, z);
    }
    return out;
  }

  private static byte[] random(int n, long seed) {
    byte[] b = new byte[n];
    new Random(seed).nextBytes(b);
    return b;
  }

  /** init then initMobile (and the reverse) on an array of the given length. */
  private static void region(int length, int count, int changed) {
    String what = "length " + length + ", count " + count;
    byte[] original = random(length, 31L * length + count);
    byte[] data = original.clone();
    c.init(data, count);
    check(Arrays.equals(data, expected(original, count, true)), what + ": init result");
    check(Arrays.equals(Arrays.copyOfRange(data, changed, length),
              Arrays.copyOfRange(original, changed, length)),
        what + ": bytes from " + changed + " on must stay");
    if (changed > 0) {
      check(!Arrays.equals(Arrays.copyOf(data, changed), Arrays.copyOf(original, changed)),
          what + ": the first " + changed + " bytes must change");
    }
    c.initMobile(data, count);
    check(Arrays.equals(data, original), what + ": init then initMobile");
    c.initMobile(data, count);
    check(Arrays.equals(data, expected(original, count, false)), what + ": initMobile result");
    c.init(data, count);
    check(Arrays.equals(data, original), what + ": initMobile then init");
  }

  public static void main(String[] args) throws Exception {
    if (args.length != 1) {
      System.err.println("usage: JniCheck k0,k1,k2,k3");
      System.exit(2);
    }
    String[] words = args[0].split(",");
    key = new int[4];
    for (int i = 0; i < 4; i++) key[i] = (int) Long.parseLong(words[i].trim().substring(2), 16);

    region(16, 0, 0);
    region(7, 7, 0);
    region(7, 100, 0);
    region(0, 8, 0);
    region(16, 7, 0);
    region(20, 20, 16);
    region(16, 12, 8);
    region(16, 100, 16);
    region(16, Integer.MAX_VALUE, 16);
    region(16, -1, 0);
    region(16, Integer.MIN_VALUE, 0);
    region(1 << 20, (1 << 20) - 3, (1 << 20) - 8);

    // No chaining: the same block scrambles the same at every position.
    byte[] block = "brennix!".getBytes("US-ASCII");
    byte[] alone = block.clone();
    c.init(alone, 8);
    byte[] many = random(8 * 100, 5);
    for (int at = 0; at < 100; at += 9) System.arraycopy(block, 0, many, 8 * at, 8);
    c.init(many, many.length);
    for (int at = 0; at < 100; at += 9) {
      check(Arrays.equals(Arrays.copyOfRange(many, 8 * at, 8 * at + 8), alone),
          "block " + at + " must scramble like the block alone");
    }

    // A null array is ignored rather than crashing the JVM.
    c.init(null, 16);
    c.initMobile(null, 16);

    // Different arrays on several threads at once.
    byte[] shared = random(256 * 1024 + 3, 17);
    byte[] want = expected(shared, shared.length, true);
    List<byte[]> results = new ArrayList<>();
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < 4; t++) {
      byte[] mine = shared.clone();
      results.add(mine);
      threads.add(new Thread(() -> c.init(mine, mine.length)));
    }
    for (Thread t : threads) t.start();
    for (Thread t : threads) t.join();
    for (byte[] r : results) check(Arrays.equals(r, want), "threaded init result");

    if (!failures.isEmpty()) {
      for (String f : failures) System.err.println("FAIL: " + f);
      System.exit(1);
    }
    System.out.println("JNI checks passed");
  }
}
