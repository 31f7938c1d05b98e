#include "picture/image_filters.h"

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace zampora::platform {

void SurfaceDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

namespace {

SurfacePtr newSurface(int width, int height) {
  return SurfacePtr(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 0), std::max(height, 0)));
}

}  // namespace

SurfacePtr copyToARGB32(cairo_surface_t* input) {
  int width = 0;
  int height = 0;
  if (cairo_surface_get_type(input) == CAIRO_SURFACE_TYPE_IMAGE) {
    width = cairo_image_surface_get_width(input);
    height = cairo_image_surface_get_height(input);
  }
  auto out = newSurface(width, height);
  cairo_t* cr = cairo_create(out.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, input, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out.get());
  return out;
}

RGB colorControlsPixel(RGB in, double brightness, double contrast, double saturation) {
  const double luma = 0.2126 * in.r + 0.7152 * in.g + 0.0722 * in.b;
  auto one = [&](double c) {
    c = luma + saturation * (c - luma);
    c += brightness;
    c = (c - 0.5) * contrast + 0.5;
    return std::clamp(c, 0.0, 1.0);
  };
  return {one(in.r), one(in.g), one(in.b)};
}

namespace {

void colorControlsInPlace(cairo_surface_t* surface, double brightness, double contrast,
                          double saturation) {
  if (brightness == 0.0 && contrast == 1.0 && saturation == 1.0) return;
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // The formula on straight colour v = c / a, times a to store it premultiplied again,
  // is a blend of the premultiplied components themselves, clamped to 0...a:
  //   a v' = contrast (luma + saturation (c - luma)) + a (contrast (brightness - 0.5) + 0.5)
  // with c and luma premultiplied. No division, no branch: the loop vectorises.
  const auto keep = static_cast<float>(contrast * saturation);
  const auto grey = static_cast<float>(contrast * (1.0 - saturation));
  const auto lift = static_cast<float>(contrast * (brightness - 0.5) + 0.5);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const auto a = static_cast<float>(p >> 24);
      const auto r = static_cast<float>((p >> 16) & 0xFF);
      const auto g = static_cast<float>((p >> 8) & 0xFF);
      const auto b = static_cast<float>(p & 0xFF);
      const float base = grey * (0.2126f * r + 0.7152f * g + 0.0722f * b) + lift * a;
      auto channel = [&](float c) {
        float v = keep * c + base;
        v = v > 0.0f ? v : 0.0f;
        v = v < a ? v : a;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v + 0.5f));
      };
      row[x] = (p & 0xFF000000u) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
    }
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

SurfacePtr colorControls(cairo_surface_t* input, double brightness, double contrast,
                         double saturation) {
  auto out = copyToARGB32(input);
  colorControlsInPlace(out.get(), brightness, contrast, saturation);
  return out;
}

namespace {

// --- Gaussian blur -------------------------------------------------------------
//
// Separable: along the rows, then along the columns. Each direction works on strips of
// kStrip lines side by side, converted to floats in buffers of one line (positions
// along the line, then the strip's channels), so the arithmetic runs on vectors of
// independent channels; between the two directions the pixels stay in the output
// surface itself. Extra memory is two buffers of one line per thread.
//
// Small sigmas are convolved with the exact (sampled, normalised) Gaussian. Larger ones
// with Deriche's fourth-order recursive approximation (R. Deriche, "Recursively
// implementing the Gaussian and its derivatives", 1993): the Gaussian as a sum of
// complex exponentials, each a one-pole recursion run forwards (the causal half) and
// backwards (the anti-causal half), at the same cost per pixel whatever the sigma.
// Complex one-pole recursions rather than Deriche's fourth-order real ones: with poles
// near 1 (large sigmas) the real coefficients lose in single precision what decides
// the filter's shape; the poles themselves keep it. Pixels outside the picture are
// either clear, which for the recursions means starting from rest at both ends, or
// copies of the edge pixel, which means starting from the state a line of that colour
// running on for ever would have reached.

constexpr int kStrip = 8;           // pixels side by side
constexpr int kLanes = 4 * kStrip;  // floats per position of a strip
// Below this sigma the exact kernel (radius 4 sigma) is cheap, and the recursive
// approximation less faithful.
constexpr double kRecursiveSigma = 2.0;

struct BlurPlan {
  std::vector<float> taps;  // exact kernel: taps[0] for the centre, taps[k] at +-k
  bool recursive = false;
  // Two poles, weight and ratio of each (their conjugates are implied: the result is
  // the real part, and the weights are doubled for it).
  float weightRe[2] = {}, weightIm[2] = {}, ratioRe[2] = {}, ratioIm[2] = {};
  // The states of the forward and backward recursions of each pole after an endless run
  // of ones: w / (1 - r) and r w / (1 - r). Times the edge pixel, they start the
  // recursions when the edges are extended.
  float headRe[2] = {}, headIm[2] = {}, tailRe[2] = {}, tailIm[2] = {};
  int margin = 0;  // positions kept before and after the line (clear or edge copies)
};

BlurPlan planBlur(double sigma) {
  BlurPlan plan;
  if (sigma < kRecursiveSigma) {
    const int radius = static_cast<int>(std::ceil(4.0 * sigma));
    std::vector<double> g(radius + 1);
    double sum = 0;
    for (int k = 0; k <= radius; ++k) {
      g[k] = std::exp(-(k * k) / (2.0 * sigma * sigma));
      sum += k == 0 ? g[k] : 2 * g[k];
    }
    for (double v : g) plan.taps.push_back(static_cast<float>(v / sum));
    plan.margin = radius;
    return plan;
  }
  // exp(-t^2 / 2) for t >= 0 as Re sum alpha_k exp(-lambda_k t), Deriche's fourth-order
  // fit (the conjugate pairs fold into the real part).
  using C = std::complex<double>;
  const C alpha[2] = {{0.84, 1.8675}, {-0.34015, -0.1299}};
  const C lambda[2] = {{1.783, 0.6318}, {1.723, 1.997}};
  C weight[2], ratio[2];
  for (int k = 0; k < 2; ++k) {
    // Rounded to what the recursions will use, so the gain below is theirs.
    const C r = std::exp(-lambda[k] / sigma);
    ratio[k] = {static_cast<float>(r.real()), static_cast<float>(r.imag())};
  }
  // The whole kernel, alpha r^|n| over all n, sums to 2 Re sum alpha (1 + r) / (1 - r);
  // the weights are scaled so that it sums to 1 and a flat picture stays flat.
  C gain = 0;
  for (int k = 0; k < 2; ++k) gain += alpha[k] * (1.0 + ratio[k]) / (1.0 - ratio[k]);
  for (int k = 0; k < 2; ++k) weight[k] = alpha[k] / gain.real();
  plan.recursive = true;
  for (int k = 0; k < 2; ++k) {
    plan.weightRe[k] = static_cast<float>(weight[k].real());
    plan.weightIm[k] = static_cast<float>(weight[k].imag());
    plan.ratioRe[k] = static_cast<float>(ratio[k].real());
    plan.ratioIm[k] = static_cast<float>(ratio[k].imag());
    const C head = weight[k] / (1.0 - ratio[k]);
    const C tail = ratio[k] * head;
    plan.headRe[k] = static_cast<float>(head.real());
    plan.headIm[k] = static_cast<float>(head.imag());
    plan.tailRe[k] = static_cast<float>(tail.real());
    plan.tailIm[k] = static_cast<float>(tail.imag());
  }
  plan.margin = 1;
  return plan;
}

// Where alpha sits among a pixel's four bytes in memory (Cairo keeps a pixel as one
// native-endian 32-bit word 0xAARRGGBB).
constexpr int kAlphaByte = std::endian::native == std::endian::little ? 3 : 0;

// A pixel to its four channels, in memory order.
[[gnu::always_inline]] inline void toLanes(std::uint32_t pixel, float* lanes) {
#if defined(__SSE2__)
  // Widened with zeros and converted once: a handful of instructions, where the generic
  // conversion goes byte by byte.
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(pixel));
  _mm_storeu_ps(lanes, _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
#else
  std::uint8_t bytes[4];
  std::memcpy(bytes, &pixel, 4);
  for (int c = 0; c < 4; ++c) lanes[c] = bytes[c];
#endif
}

// Four blurred channels to a premultiplied pixel; rounding must not leave a colour
// brighter than its alpha allows.
[[gnu::always_inline]] inline std::uint32_t fromLanes(const float* lanes) {
#if defined(__SSE2__)
  const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(lanes), _mm_setzero_ps()), _mm_set1_ps(255));
  const __m128i ints = _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
  // 0...255 fits 16 bits, where SSE2 has a minimum.
  const __m128i shorts = _mm_packs_epi32(ints, ints);
  const __m128i alpha = _mm_shufflelo_epi16(shorts, kAlphaByte * 0x55);
  const __m128i bytes = _mm_packus_epi16(_mm_min_epi16(shorts, alpha), shorts);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
#else
  int v[4];
  for (int c = 0; c < 4; ++c) v[c] = static_cast<int>(std::clamp(lanes[c], 0.0f, 255.0f) + 0.5f);
  std::uint8_t bytes[4];
  for (int c = 0; c < 4; ++c) bytes[c] = static_cast<std::uint8_t>(std::min(v[c], v[kAlphaByte]));
  std::uint32_t pixel;
  std::memcpy(&pixel, bytes, 4);
  return pixel;
#endif
}

[[gnu::always_inline]] inline const float* at(const float* line, int pos) {
  return line + static_cast<std::ptrdiff_t>(pos) * kLanes;
}
[[gnu::always_inline]] inline float* at(float* line, int pos) {
  return line + static_cast<std::ptrdiff_t>(pos) * kLanes;
}

struct Pixels {
  unsigned char* data;
  int width, height, stride;
  std::uint32_t* row(int y) const {
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
  }
};

// The arithmetic runs on GCC vectors of type V. Everything from here to blurStrips is
// inlined into one function per vector type (see blurStripsFor), so the 32-byte vectors
// of the AVX2 build never cross a call and their calling convention does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));

template <typename V>
[[gnu::always_inline]] inline V load(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
[[gnu::always_inline]] inline void store(float* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// Positions [0, n) of `out` from `in` (`taps.size() - 1` zero positions either side).
template <typename V>
[[gnu::always_inline]] inline void exactLine(const float* in, float* out, int n,
                                             const std::vector<float>& taps) {
  constexpr int width = sizeof(V) / sizeof(float);
  const int radius = static_cast<int>(taps.size()) - 1;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < kLanes; j += width) {
      const float* centre = at(in, i) + j;
      V acc = taps[0] * load<V>(centre);
      for (int k = 1; k <= radius; ++k) {
        acc += taps[k] * (load<V>(at(centre, -k)) + load<V>(at(centre, k)));
      }
      store(at(out, i) + j, acc);
    }
  }
}

// Positions [0, n) of `out` from `in` (one position after the line: clear, or a copy of
// the last one with `extend`): for each pole s[i] = w x[i] + r s[i - 1] forwards, then
// t[i] = r (w x[i + 1] + t[i + 1]) backwards, and out = Re (s + t) summed over the
// poles. With `extend` both start where a run of the edge pixel would have left them.
// The vectors of a position go through the recursions side by side: one alone would
// wait on its own latency at every step.
template <typename V>
[[gnu::always_inline]] inline void recursiveLine(const float* in, float* out, int n,
                                                 const BlurPlan& plan, bool extend) {
  constexpr int width = sizeof(V) / sizeof(float);
  constexpr int group = kLanes / width;
  const V w0r = V{} + plan.weightRe[0], w0i = V{} + plan.weightIm[0];
  const V r0r = V{} + plan.ratioRe[0], r0i = V{} + plan.ratioIm[0];
  const V w1r = V{} + plan.weightRe[1], w1i = V{} + plan.weightIm[1];
  const V r1r = V{} + plan.ratioRe[1], r1i = V{} + plan.ratioIm[1];
  V s0r[group] = {}, s0i[group] = {}, s1r[group] = {}, s1i[group] = {};
  if (extend) {
    for (int g = 0; g < group; ++g) {
      const V x = load<V>(at(in, 0) + g * width);
      s0r[g] = plan.headRe[0] * x, s0i[g] = plan.headIm[0] * x;
      s1r[g] = plan.headRe[1] * x, s1i[g] = plan.headIm[1] * x;
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int g = 0; g < group; ++g) {
      const V x = load<V>(at(in, i) + g * width);
      const V n0r = w0r * x + r0r * s0r[g] - r0i * s0i[g];
      const V n0i = w0i * x + r0r * s0i[g] + r0i * s0r[g];
      const V n1r = w1r * x + r1r * s1r[g] - r1i * s1i[g];
      const V n1i = w1i * x + r1r * s1i[g] + r1i * s1r[g];
      s0r[g] = n0r, s0i[g] = n0i, s1r[g] = n1r, s1i[g] = n1i;
      store(at(out, i) + g * width, n0r + n1r);
    }
  }
  // s now serves as t.
  for (int g = 0; g < group; ++g) {
    if (extend) {
      const V x = load<V>(at(in, n - 1) + g * width);
      s0r[g] = plan.tailRe[0] * x, s0i[g] = plan.tailIm[0] * x;
      s1r[g] = plan.tailRe[1] * x, s1i[g] = plan.tailIm[1] * x;
    } else {
      s0r[g] = s0i[g] = s1r[g] = s1i[g] = V{};
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int g = 0; g < group; ++g) {
      const V x = load<V>(at(in, i + 1) + g * width);
      const V u0r = w0r * x + s0r[g], u0i = w0i * x + s0i[g];
      const V u1r = w1r * x + s1r[g], u1i = w1i * x + s1i[g];
      s0r[g] = r0r * u0r - r0i * u0i, s0i[g] = r0r * u0i + r0i * u0r;
      s1r[g] = r1r * u1r - r1i * u1i, s1i[g] = r1r * u1i + r1i * u1r;
      float* o = at(out, i) + g * width;
      store(o, load<V>(o) + s0r[g] + s1r[g]);
    }
  }
}

// Blurs strips along one direction, taking them from `next` so that the threads share
// them out. Lanes of lines past the picture's end stay clear.
template <typename V>
[[gnu::always_inline]] inline void blurStrips(const Pixels& px, bool alongRows,
                                              const BlurPlan& plan, bool extend,
                                              std::atomic<int>& next) {
  const int n = alongRows ? px.width : px.height;
  const int lines = alongRows ? px.height : px.width;
  // Each buffer: `margin` zero positions, the line, `margin` zero positions.
  const int length = n + 2 * plan.margin;
  std::vector<float> buffers(2 * static_cast<std::size_t>(length) * kLanes, 0.0f);
  float* line = at(buffers.data(), plan.margin);
  float* out = at(line, length);
  const int strips = (lines + kStrip - 1) / kStrip;
  for (int s = next++; s < strips; s = next++) {
    const int first = s * kStrip;
    const int count = std::min(kStrip, lines - first);
    std::uint32_t* rows[kStrip] = {};
    if (alongRows) {
      for (int q = 0; q < count; ++q) rows[q] = px.row(first + q);
      for (int x = 0; x < n; ++x) {
        for (int q = 0; q < kStrip; ++q) toLanes(q < count ? rows[q][x] : 0u, at(line, x) + 4 * q);
      }
    } else {
      for (int y = 0; y < n; ++y) {
        const std::uint32_t* row = px.row(y) + first;
        for (int q = 0; q < kStrip; ++q) toLanes(q < count ? row[q] : 0u, at(line, y) + 4 * q);
      }
    }
    if (extend) {
      // The positions around the line repeat its end pixels.
      for (int m = 1; m <= plan.margin; ++m) {
        std::memcpy(at(line, -m), at(line, 0), kLanes * sizeof(float));
        std::memcpy(at(line, n - 1 + m), at(line, n - 1), kLanes * sizeof(float));
      }
    }
    if (plan.recursive) {
      recursiveLine<V>(line, out, n, plan, extend);
    } else {
      exactLine<V>(line, out, n, plan.taps);
    }
    if (alongRows) {
      for (int x = 0; x < n; ++x) {
        for (int q = 0; q < count; ++q) rows[q][x] = fromLanes(at(out, x) + 4 * q);
      }
    } else {
      for (int y = 0; y < n; ++y) {
        std::uint32_t* row = px.row(y) + first;
        for (int q = 0; q < count; ++q) row[q] = fromLanes(at(out, y) + 4 * q);
      }
    }
  }
}

#pragma GCC diagnostic pop

void blurStripsBaseline(const Pixels& px, bool alongRows, const BlurPlan& plan, bool extend,
                        std::atomic<int>& next) {
  blurStrips<Float4>(px, alongRows, plan, extend, next);
}

#if defined(__x86_64__)
// The same with 8-wide vectors and fused multiply-adds, for processors that have them:
// the blur takes about 0.6 of the time.
[[gnu::target("avx2,fma")]] void blurStripsAvx2(const Pixels& px, bool alongRows,
                                                const BlurPlan& plan, bool extend,
                                                std::atomic<int>& next) {
  blurStrips<Float8>(px, alongRows, plan, extend, next);
}
#endif

void blurStripsFor(const Pixels& px, bool alongRows, const BlurPlan& plan, bool extend,
                   std::atomic<int>& next) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) return blurStripsAvx2(px, alongRows, plan, extend, next);
#endif
  blurStripsBaseline(px, alongRows, plan, extend, next);
}

// Runs `work` on this thread and, for pictures large enough to gain from it, on helpers.
void onThreads(long long pixels, const std::function<void()>& work) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned helpers = pixels >= 256 * 256 ? std::min(cores, 4u) - 1 : 0;
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

void blurInPlace(cairo_surface_t* surface, double sigma, BlurEdges edges) {
  // NaN, zero and negative sigmas leave the picture as it is.
  if (!(sigma > 0.0)) return;
  const Pixels px{cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                  cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface)};
  if (px.width == 0 || px.height == 0) return;
  // A Gaussian whose standard deviation spans the picture's larger side has already
  // spread every pixel over all of it; wider ones (up to infinity) blur as that one.
  sigma = std::min(sigma, static_cast<double>(std::max(px.width, px.height)));
  const BlurPlan plan = planBlur(sigma);
  cairo_surface_flush(surface);
  for (bool alongRows : {true, false}) {
    std::atomic<int> next{0};
    onThreads(static_cast<long long>(px.width) * px.height,
              [&] { blurStripsFor(px, alongRows, plan, edges == BlurEdges::extended, next); });
  }
  cairo_surface_mark_dirty(surface);
}

}  // namespace

SurfacePtr gaussianBlur(cairo_surface_t* input, double sigma, BlurEdges edges) {
  auto out = copyToARGB32(input);
  blurInPlace(out.get(), sigma, edges);
  return out;
}

SurfacePtr crop(cairo_surface_t* input, int x, int y, int width, int height) {
  const int inW = cairo_image_surface_get_width(input);
  const int inH = cairo_image_surface_get_height(input);
  const int x0 = std::clamp(x, 0, inW);
  const int y0 = std::clamp(y, 0, inH);
  const int x1 = std::clamp(x + std::max(width, 0), 0, inW);
  const int y1 = std::clamp(y + std::max(height, 0), 0, inH);
  auto out = newSurface(x1 - x0, y1 - y0);
  cairo_t* cr = cairo_create(out.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, input, -x0, -y0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out.get());
  return out;
}

SurfacePtr filterPicture(cairo_surface_t* input, double brightness, double contrast,
                         double saturation, double blurSigma) {
  // One copy, changed in place: the blur keeps the picture's extent, so its result is
  // already the crop back to the input's extent.
  auto out = copyToARGB32(input);
  colorControlsInPlace(out.get(), brightness, contrast, saturation);
  // A photograph goes on beyond its frame: its edges are extended, so that they do not
  // fade into the clear surroundings (a light or dark halo over whatever lies behind).
  blurInPlace(out.get(), blurSigma, BlurEdges::extended);
  return out;
}

}  // namespace zampora::platform
