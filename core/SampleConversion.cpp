/*
 * Converts sample buffers between float and double and adds double samples into float buffers,
 * saturating every narrowing to the float range. On x86-64 GCC or Clang builds, each public
 * function picks, at every call, the widest vector form the CPU supports (AVX-512, then AVX, then
 * SSE2). Other x86-64 builds use SSE2, and other architectures a scalar loop. Each vector loop
 * hands the samples it leaves to the next narrower form or to the scalar tail.
 */
#include "core/SampleConversion.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
// Set for every x86-64 compiler: SSE2 is part of that architecture, so its forms need no check at
// run time.
#define ONDRELL_X86_64 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The AVX and AVX-512 forms rely on the per-function target attribute and __builtin_cpu_supports
// of GCC and Clang, so they are built only with those compilers.
#define ONDRELL_WIDE_CONVERSIONS 1
#endif

namespace ondrell {

namespace {

// Doubles beyond the float range are saturated to its ends, so a loud output never becomes an infinity in a 32-bit
// host buffer (a plain cast would give one, and is undefined there); within the range, the plain cast. The vector
// forms take the bound as the first operand of min and max, so a NaN passes through as in the scalar form.
constexpr double kFloatMax = 3.4028234663852886e38;
constexpr float kFloatMaxF = 3.4028234663852886e38f;
// A NaN fails both comparisons and comes back unchanged. Example: 1e39 becomes kFloatMax, -1e39
// becomes -kFloatMax, and 0.5 stays 0.5.
inline double Saturate(double x) { return x > kFloatMax ? kFloatMax : (x < -kFloatMax ? -kFloatMax : x); }
// Needed after the float addition of accumulation, because two in-range floats can still sum
// beyond the range: 3e38 + 3e38 overflows to infinity, which this turns back into kFloatMaxF.
inline float SaturateF(float x) { return x > kFloatMaxF ? kFloatMaxF : (x < -kFloatMaxF ? -kFloatMaxF : x); }

// What the vector loops leave, one at a time.
void ToDoubleTail(const float* in, double* out, int from, int n) {
  // Does nothing when from already equals n, as when n is a multiple of the vector width.
  for (int i = from; i < n; ++i) out[i] = in[i];
}
void ToFloatTail(const double* in, float* out, int from, int n) {
  for (int i = from; i < n; ++i) out[i] = static_cast<float>(Saturate(in[i]));
}
void AccumulateTail(const double* in, float* out, int from, int n) {
  for (int i = from; i < n; ++i) out[i] = SaturateF(out[i] + static_cast<float>(Saturate(in[i])));
}

#if ONDRELL_X86_64
// SSE2, the x86-64 baseline: four samples at a time.
void ToDoubleSse2(const float* in, double* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(in + i);
    _mm_storeu_pd(out + i, _mm_cvtps_pd(x));
    // _mm_cvtps_pd converts only the low two floats, so _mm_movehl_ps first moves the high two
    // down.
    _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
  }
  ToDoubleTail(in, out, i, n);
}

__m128d Saturate2(__m128d x) {
  const __m128d top = _mm_set1_pd(kFloatMax);
  // minpd and maxpd return their second operand when a lane holds a NaN, which is why x goes
  // second.
  return _mm_max_pd(_mm_set1_pd(-kFloatMax), _mm_min_pd(top, x));
}

__m128 SaturateF4(__m128 x) {
  return _mm_max_ps(_mm_set1_ps(-kFloatMaxF), _mm_min_ps(_mm_set1_ps(kFloatMaxF), x));
}

__m128 ToFloat4(const double* in) {
  // Each _mm_cvtpd_ps yields two floats in the low half; _mm_movelh_ps joins the two halves into
  // four floats in input order.
  return _mm_movelh_ps(_mm_cvtpd_ps(Saturate2(_mm_loadu_pd(in))), _mm_cvtpd_ps(Saturate2(_mm_loadu_pd(in + 2))));
}

void ToFloatSse2(const double* in, float* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, ToFloat4(in + i));
  ToFloatTail(in, out, i, n);
}

void AccumulateSse2(const double* in, float* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(out + i, SaturateF4(_mm_add_ps(_mm_loadu_ps(out + i), ToFloat4(in + i))));
  AccumulateTail(in, out, i, n);
}
#endif

#if ONDRELL_WIDE_CONVERSIONS
// AVX: eight samples at a time; AVX-512: sixteen (its conversions written with a full mask: the unmasked forms read
// an undefined operand).
constexpr unsigned char kAll = 0xFF;

__attribute__((target("avx"))) void ToDoubleAvx(const float* in, double* out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    // A 128-bit load of four floats widens into four doubles in one 256-bit register.
    _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm_loadu_ps(in + i)));
    _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm_loadu_ps(in + i + 4)));
  }
  ToDoubleTail(in, out, i, n);
}

__attribute__((target("avx"))) __m128 ToFloat4Avx(const double* in) {
  const __m256d x = _mm256_loadu_pd(in);
  return _mm256_cvtpd_ps(_mm256_max_pd(_mm256_set1_pd(-kFloatMax), _mm256_min_pd(_mm256_set1_pd(kFloatMax), x)));
}

__attribute__((target("avx"))) __m128 SaturateF4Avx(__m128 x) {
  return _mm_max_ps(_mm_set1_ps(-kFloatMaxF), _mm_min_ps(_mm_set1_ps(kFloatMaxF), x));
}

__attribute__((target("avx"))) void ToFloatAvx(const double* in, float* out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_ps(out + i, ToFloat4Avx(in + i));
    _mm_storeu_ps(out + i + 4, ToFloat4Avx(in + i + 4));
  }
  ToFloatTail(in, out, i, n);
}

__attribute__((target("avx"))) void AccumulateAvx(const double* in, float* out, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_ps(out + i, SaturateF4Avx(_mm_add_ps(_mm_loadu_ps(out + i), ToFloat4Avx(in + i))));
    _mm_storeu_ps(out + i + 4, SaturateF4Avx(_mm_add_ps(_mm_loadu_ps(out + i + 4), ToFloat4Avx(in + i + 4))));
  }
  AccumulateTail(in, out, i, n);
}

__attribute__((target("avx512f"))) void ToDoubleAvx512(const float* in, double* out, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm512_storeu_pd(out + i, _mm512_maskz_cvtps_pd(kAll, _mm256_loadu_ps(in + i)));
    _mm512_storeu_pd(out + i + 8, _mm512_maskz_cvtps_pd(kAll, _mm256_loadu_ps(in + i + 8)));
  }
  // The fewer than 16 samples left go through the AVX form, whose own leftovers fall to the scalar
  // tail.
  ToDoubleAvx(in + i, out + i, n - i);
}

__attribute__((target("avx512f"))) __m256 ToFloat8Avx512(const double* in) {
  // Min and max with a full mask: GCC's unmasked forms read an undefined operand (and warn of it).
  const __m512d x = _mm512_loadu_pd(in);
  const __m512d high = _mm512_set1_pd(kFloatMax);
  const __m512d low = _mm512_set1_pd(-kFloatMax);
  // The bound comes first, as in the SSE2 form, so a NaN lane keeps its NaN.
  const __m512d lowered = _mm512_mask_min_pd(high, kAll, high, x);
  const __m512d saturated = _mm512_mask_max_pd(low, kAll, low, lowered);
  return _mm512_maskz_cvtpd_ps(kAll, saturated);
}

__attribute__((target("avx512f"))) __m256 SaturateF8Avx512(__m256 x) {
  return _mm256_max_ps(_mm256_set1_ps(-kFloatMaxF), _mm256_min_ps(_mm256_set1_ps(kFloatMaxF), x));
}

__attribute__((target("avx512f"))) void ToFloatAvx512(const double* in, float* out, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_ps(out + i, ToFloat8Avx512(in + i));
    _mm256_storeu_ps(out + i + 8, ToFloat8Avx512(in + i + 8));
  }
  ToFloatAvx(in + i, out + i, n - i);
}

__attribute__((target("avx512f"))) void AccumulateAvx512(const double* in, float* out, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_ps(out + i, SaturateF8Avx512(_mm256_add_ps(_mm256_loadu_ps(out + i), ToFloat8Avx512(in + i))));
    _mm256_storeu_ps(out + i + 8,
                     SaturateF8Avx512(_mm256_add_ps(_mm256_loadu_ps(out + i + 8), ToFloat8Avx512(in + i + 8))));
  }
  AccumulateAvx(in + i, out + i, n - i);
}

enum class Width { Sse2, Avx, Avx512 };

Width WidestHere() {
  // Queried on every conversion call. The widest form is checked first, so a CPU reporting
  // AVX-512F never reaches the AVX check.
  if (__builtin_cpu_supports("avx512f")) return Width::Avx512;
  if (__builtin_cpu_supports("avx")) return Width::Avx;
  return Width::Sse2;
}
#endif

}  // namespace

void ConvertToDouble(const float* in, double* out, int n) {
#if ONDRELL_WIDE_CONVERSIONS
  switch (WidestHere()) {
    // Returning the void call leaves the function; only the Sse2 case falls through to the SSE2
    // loop below.
    case Width::Avx512: return ToDoubleAvx512(in, out, n);
    case Width::Avx: return ToDoubleAvx(in, out, n);
    case Width::Sse2: break;
  }
#endif
#if ONDRELL_X86_64
  ToDoubleSse2(in, out, n);
#else
  // Other architectures: the scalar loop converts the whole buffer, starting at index 0.
  ToDoubleTail(in, out, 0, n);
#endif
}

void ConvertToFloat(const double* in, float* out, int n) {
#if ONDRELL_WIDE_CONVERSIONS
  switch (WidestHere()) {
    case Width::Avx512: return ToFloatAvx512(in, out, n);
    case Width::Avx: return ToFloatAvx(in, out, n);
    case Width::Sse2: break;
  }
#endif
#if ONDRELL_X86_64
  ToFloatSse2(in, out, n);
#else
  ToFloatTail(in, out, 0, n);
#endif
}

void AccumulateAsFloat(const double* in, float* out, int n) {
#if ONDRELL_WIDE_CONVERSIONS
  switch (WidestHere()) {
    case Width::Avx512: return AccumulateAvx512(in, out, n);
    case Width::Avx: return AccumulateAvx(in, out, n);
    case Width::Sse2: break;
  }
#endif
#if ONDRELL_X86_64
  AccumulateSse2(in, out, n);
#else
  AccumulateTail(in, out, 0, n);
#endif
}

}  // namespace ondrell
