/*
 * Implements the shaper kernels declared in ShaperBlock.h at three widths: SSE2 on pairs of
 * doubles through simd::Lanes2 and, when QUORL_HAS_WIDE_TARGETS is set, AVX2 on four doubles and
 * AVX-512 on eight, the AVX-512 kernels also on four vectors at once. Each wide kernel handles as
 * many whole vectors as fit, then passes the rest of the block to a narrower kernel through offset
 * pointers and a reduced count. Every such chain ends in the SSE2 kernel, whose scalar loop takes
 * a last odd element. The Select functions map a WideKernels value to one variant of each kernel,
 * with SSE2 for any value without a case and for every value when the wide targets are compiled
 * out.
 */
#include "engine/ShaperBlock.h"

#include "engine/ShaperSine.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#if QUORL_HAS_WIDE_TARGETS
#include <immintrin.h>
#endif

namespace ondrell {

namespace {

// Pairs of elements go through the two-lane ShaperSine and an odd last element through the scalar
// one, so the polynomial only ever sees values in [-1, 1]. A count of 0 or less writes nothing.
void ShaperBlockSse2(const double* x, double* s, int count)
{
  using simd::Lanes2;
  const Lanes2 low = Lanes2::Both(-1.0);
  const Lanes2 high = Lanes2::Both(1.0);
  int j = 0;
  for (; j + 2 <= count; j += 2)
    ShaperSine(simd::Min(simd::Max(Lanes2::Load(x + j), low), high)).Store(s + j);
  for (; j < count; ++j)
    s[j] = ShaperSine(std::min(std::max(x[j], -1.0), 1.0));
}

// Non-finite inputs are zeroed before the clamp, so the clamp and the sine only see finite values,
// while the unclamped finite input feeds the gain term. The sum is made finite again because in *
// gain can overflow for large inputs or gains. Each pair is loaded before it is stored, so out may
// equal x. Example: weight 0.5, gain 2 and x 0.25 give 0.5 * ShaperSine(0.25) + 0.5.
void OutputStageSse2(const double* x, double* out, int count, double weight, double gain)
{
  using simd::Lanes2;
  const Lanes2 low = Lanes2::Both(-1.0);
  const Lanes2 high = Lanes2::Both(1.0);
  const Lanes2 w = Lanes2::Both(weight);
  const Lanes2 g = Lanes2::Both(gain);
  int j = 0;
  for (; j + 2 <= count; j += 2)
  {
    const Lanes2 in = simd::FiniteOrZero(Lanes2::Load(x + j));
    const Lanes2 s = ShaperSine(simd::Min(simd::Max(in, low), high));
    simd::FiniteOrZero(w * s + in * g).Store(out + j);
  }
  for (; j < count; ++j)
  {
    const double in = simd::FiniteOrZero(x[j]);
    const double s = ShaperSine(std::min(std::max(in, -1.0), 1.0));
    out[j] = simd::FiniteOrZero(weight * s + in * gain);
  }
}

// Frame i becomes the pair (in0[i], in1[i]) at xs[2i], so channel 0 sits at even indices and
// channel 1 at odd ones; then all 2n values of xs are shaped into ss.
void ShapePlanarSse2(const double* in0, const double* in1, double* xs, double* ss, int n)
{
  for (int i = 0; i < n; ++i)
    simd::FiniteOrZero(simd::Lanes2::Of(in0[i], in1[i])).Store(xs + 2 * i);
  ShaperBlockSse2(xs, ss, 2 * n);
}

// Each frame is loaded before its slot in xs is written, which is what lets frames and xs be the
// same buffer.
void ShapeFramesSse2(const double* frames, double* xs, double* ss, int n)
{
  for (int j = 0; j < 2 * n; j += 2)
    simd::FiniteOrZero(simd::Lanes2::Load(frames + j)).Store(xs + j);
  ShaperBlockSse2(xs, ss, 2 * n);
}

// y is read and overwritten in place, pair by pair; s and y must each hold count values.
void MixOutputSse2(const double* s, double* y, int count, double weight, double gain)
{
  using simd::Lanes2;
  const Lanes2 w = Lanes2::Both(weight);
  const Lanes2 g = Lanes2::Both(gain);
  int j = 0;
  for (; j + 2 <= count; j += 2)
    simd::FiniteOrZero(w * Lanes2::Load(s + j) + Lanes2::Load(y + j) * g).Store(y + j);
  for (; j < count; ++j)
    y[j] = simd::FiniteOrZero(weight * s[j] + y[j] * gain);
}

// Frame i is read from s and y at index 2i, and its lane 0 goes to out0[i] and lane 1 to out1[i];
// y is only read.
void MixSplitSse2(const double* s, const double* y, double* out0, double* out1, int n, double weight, double gain)
{
  using simd::Lanes2;
  const Lanes2 w = Lanes2::Both(weight);
  const Lanes2 g = Lanes2::Both(gain);
  for (int i = 0; i < n; ++i)
  {
    const Lanes2 v = simd::FiniteOrZero(w * Lanes2::Load(s + 2 * i) + Lanes2::Load(y + 2 * i) * g);
    out0[i] = v.Lane0();
    out1[i] = v.Lane1();
  }
}

#if QUORL_HAS_WIDE_TARGETS
// ShaperSine's operations on 4 and on 8 doubles: the same coefficients, the same order.
QUORL_TARGET_AVX2 inline __m256d Sine4(__m256d x)
{
  using namespace shaper_sine;
  // z is x squared; Horner's rule on z builds p(z), and x + x z p(z) gives the odd polynomial x +
  // kC3 x^3 + ... + kC17 x^17.
  const __m256d z = _mm256_mul_pd(x, x);
  __m256d p = _mm256_set1_pd(kC17);
  // The accumulator starts at kC17, and each step multiplies by z and adds the next lower
  // coefficient, down to kC3.
  for (double c : {kC15, kC13, kC11, kC9, kC7, kC5, kC3})
    p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(c));
  return _mm256_add_pd(x, _mm256_mul_pd(_mm256_mul_pd(x, z), p));
}

QUORL_TARGET_AVX512 inline __m512d Sine8(__m512d x)
{
  using namespace shaper_sine;
  // The same steps as Sine4, on eight lanes.
  const __m512d z = _mm512_mul_pd(x, x);
  __m512d p = _mm512_set1_pd(kC17);
  for (double c : {kC15, kC13, kC11, kC9, kC7, kC5, kC3})
    p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(c));
  return _mm512_add_pd(x, _mm512_mul_pd(_mm512_mul_pd(x, z), p));
}

// Sine8 on four vectors at once, their steps interleaved: one vector's Horner steps each wait for the one before,
// and four independent chains keep the multipliers busy while they wait. The same operations per element. (Four
// named vectors rather than an array: the compiler keeps arrays of vectors in memory.)
struct Vectors4
{
  __m512d v0, v1, v2, v3;
};
QUORL_TARGET_AVX512 inline Vectors4 SineJam8(const Vectors4& x)
{
  using namespace shaper_sine;
  // Each vector gets its own z and accumulator, so the four Horner chains do not depend on each
  // other; only the broadcast coefficient is shared.
  const __m512d z0 = _mm512_mul_pd(x.v0, x.v0), z1 = _mm512_mul_pd(x.v1, x.v1);
  const __m512d z2 = _mm512_mul_pd(x.v2, x.v2), z3 = _mm512_mul_pd(x.v3, x.v3);
  __m512d p0 = _mm512_set1_pd(kC17), p1 = p0, p2 = p0, p3 = p0;
  for (double c : {kC15, kC13, kC11, kC9, kC7, kC5, kC3})
  {
    const __m512d term = _mm512_set1_pd(c);
    p0 = _mm512_add_pd(_mm512_mul_pd(p0, z0), term);
    p1 = _mm512_add_pd(_mm512_mul_pd(p1, z1), term);
    p2 = _mm512_add_pd(_mm512_mul_pd(p2, z2), term);
    p3 = _mm512_add_pd(_mm512_mul_pd(p3, z3), term);
  }
  return {_mm512_add_pd(x.v0, _mm512_mul_pd(_mm512_mul_pd(x.v0, z0), p0)),
          _mm512_add_pd(x.v1, _mm512_mul_pd(_mm512_mul_pd(x.v1, z1), p1)),
          _mm512_add_pd(x.v2, _mm512_mul_pd(_mm512_mul_pd(x.v2, z2), p2)),
          _mm512_add_pd(x.v3, _mm512_mul_pd(_mm512_mul_pd(x.v3, z3), p3))};
}

// The four vectors of 8 doubles from p on.
QUORL_TARGET_AVX512 inline Vectors4 Load4(const double* p)
{
  // Unaligned loads of 32 consecutive doubles, so p needs 32 readable values.
  return {_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8), _mm512_loadu_pd(p + 16), _mm512_loadu_pd(p + 24)};
}

QUORL_TARGET_AVX512 inline void Store4(double* p, const Vectors4& x)
{
  _mm512_storeu_pd(p, x.v0);
  _mm512_storeu_pd(p + 8, x.v1);
  _mm512_storeu_pd(p + 16, x.v2);
  _mm512_storeu_pd(p + 24, x.v3);
}

// Clamped to [-1, 1] as by max then min (written with a full mask: the unmasked forms read an undefined operand).
QUORL_TARGET_AVX512 inline __m512d Clamp8(__m512d x)
{
  const __m512d low = _mm512_set1_pd(-1.0);
  const __m512d high = _mm512_set1_pd(1.0);
  // Values below -1 are raised to -1, then values above 1 are lowered to 1; with all eight mask
  // bits set, the pass-through operand x is never used.
  const __m512d raised = _mm512_mask_max_pd(x, static_cast<__mmask8>(0xFF), x, low);
  return _mm512_mask_min_pd(raised, static_cast<__mmask8>(0xFF), raised, high);
}

// As simd::FiniteOrZero: finite elements keep their value, the others become 0.
QUORL_TARGET_AVX2 inline __m256d FiniteOrZero4(__m256d x)
{
  // Clearing the sign bit gives the magnitude. The ordered <= compare against the largest finite
  // double is false for infinities and for NaN, so the AND with its all-ones or all-zero lanes
  // keeps x or gives +0.
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  return _mm256_and_pd(x, _mm256_cmp_pd(magnitude, _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ));
}

QUORL_TARGET_AVX512 inline __m512d FiniteOrZero8(__m512d x)
{
  // The same test as FiniteOrZero4, with the sign bit cleared by an integer AND; the zero-masked
  // move clears every lane whose compare bit is 0.
  const __m512d magnitude = _mm512_castsi512_pd(
    _mm512_and_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)));
  return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(std::numeric_limits<double>::max()),
                                                _CMP_LE_OQ),
                             x);
}

// The output stage's w s + y g, made finite: s the shaped input, y the last section's output (or, with no active
// band, the input itself).
QUORL_TARGET_AVX2 inline __m256d Mix4(__m256d w, __m256d s, __m256d y, __m256d g)
{
  return FiniteOrZero4(_mm256_add_pd(_mm256_mul_pd(w, s), _mm256_mul_pd(y, g)));
}

QUORL_TARGET_AVX512 inline __m512d Mix8(__m512d w, __m512d s, __m512d y, __m512d g)
{
  return FiniteOrZero8(_mm512_add_pd(_mm512_mul_pd(w, s), _mm512_mul_pd(y, g)));
}

// Whole groups of four go through Sine4, and the 0 to 3 left over go to the SSE2 kernel at the
// same offset. Example: count 10 gives two vectors (j = 8) and a tail of 2.
QUORL_TARGET_AVX2 void ShaperBlockAvx2(const double* x, double* s, int count)
{
  const __m256d low = _mm256_set1_pd(-1.0);
  const __m256d high = _mm256_set1_pd(1.0);
  int j = 0;
  for (; j + 4 <= count; j += 4)
    _mm256_storeu_pd(s + j, Sine4(_mm256_min_pd(_mm256_max_pd(_mm256_loadu_pd(x + j), low), high)));
  ShaperBlockSse2(x + j, s + j, count - j);
}

// Blocks of 32 use the four-chain form, then single vectors of 8, then at most 7 elements go
// straight to the SSE2 kernel. Example: count 45 gives one block of 32, one vector of 8 (j = 40)
// and a tail of 5.
QUORL_TARGET_AVX512 void ShaperBlockAvx512(const double* x, double* s, int count)
{
  int j = 0;
  for (; j + 32 <= count; j += 32)
  {
    const Vectors4 in = Load4(x + j);
    Store4(s + j, SineJam8({Clamp8(in.v0), Clamp8(in.v1), Clamp8(in.v2), Clamp8(in.v3)}));
  }
  for (; j + 8 <= count; j += 8)
    _mm512_storeu_pd(s + j, Sine8(Clamp8(_mm512_loadu_pd(x + j))));
  ShaperBlockSse2(x + j, s + j, count - j);
}

// As OutputStageSse2, four at a time, handing it the 0 to 3 elements left.
QUORL_TARGET_AVX2 void OutputStageAvx2(const double* x, double* out, int count, double weight, double gain)
{
  const __m256d low = _mm256_set1_pd(-1.0);
  const __m256d high = _mm256_set1_pd(1.0);
  const __m256d w = _mm256_set1_pd(weight);
  const __m256d g = _mm256_set1_pd(gain);
  int j = 0;
  for (; j + 4 <= count; j += 4)
  {
    const __m256d in = FiniteOrZero4(_mm256_loadu_pd(x + j));
    const __m256d s = Sine4(_mm256_min_pd(_mm256_max_pd(in, low), high));
    _mm256_storeu_pd(out + j, Mix4(w, s, in, g));
  }
  OutputStageSse2(x + j, out + j, count - j, weight, gain);
}

// The same tiers as ShaperBlockAvx512: 32 with the four chains, then 8, then the SSE2 tail. Each
// group is loaded before it is stored, so out may equal x.
QUORL_TARGET_AVX512 void OutputStageAvx512(const double* x, double* out, int count, double weight, double gain)
{
  const __m512d w = _mm512_set1_pd(weight);
  const __m512d g = _mm512_set1_pd(gain);
  int j = 0;
  for (; j + 32 <= count; j += 32)
  {
    const Vectors4 loaded = Load4(x + j);
    const Vectors4 in = {FiniteOrZero8(loaded.v0), FiniteOrZero8(loaded.v1), FiniteOrZero8(loaded.v2),
                         FiniteOrZero8(loaded.v3)};
    const Vectors4 s = SineJam8({Clamp8(in.v0), Clamp8(in.v1), Clamp8(in.v2), Clamp8(in.v3)});
    Store4(out + j, {Mix8(w, s.v0, in.v0, g), Mix8(w, s.v1, in.v1, g), Mix8(w, s.v2, in.v2, g),
                     Mix8(w, s.v3, in.v3, g)});
  }
  for (; j + 8 <= count; j += 8)
  {
    const __m512d in = FiniteOrZero8(_mm512_loadu_pd(x + j));
    const __m512d s = Sine8(Clamp8(in));
    _mm512_storeu_pd(out + j, Mix8(w, s, in, g));
  }
  OutputStageSse2(x + j, out + j, count - j, weight, gain);
}
// Four frames from two planar channels: a0 b0 a1 b1 and a2 b2 a3 b3.
QUORL_TARGET_AVX2 inline void Interleave4(const double* in0, const double* in1, __m256d& low, __m256d& high)
{
  const __m256d a = _mm256_loadu_pd(in0);
  const __m256d b = _mm256_loadu_pd(in1);
  const __m256d even = _mm256_unpacklo_pd(a, b); // a0 b0 a2 b2
  const __m256d odd = _mm256_unpackhi_pd(a, b);  // a1 b1 a3 b3
  // The 0x20 selector joins the low 128-bit halves of even and odd (a0 b0 a1 b1), and 0x31 joins
  // their high halves (a2 b2 a3 b3).
  low = _mm256_permute2f128_pd(even, odd, 0x20);
  high = _mm256_permute2f128_pd(even, odd, 0x31);
}

// Stores the zeroed frames into xs and their clamped sines into ss; xs and ss each need four
// writable doubles.
QUORL_TARGET_AVX2 inline void ShapeStore4(__m256d frames, double* xs, double* ss)
{
  const __m256d x = FiniteOrZero4(frames);
  _mm256_storeu_pd(xs, x);
  _mm256_storeu_pd(ss, Sine4(_mm256_min_pd(_mm256_max_pd(x, _mm256_set1_pd(-1.0)), _mm256_set1_pd(1.0))));
}

// Groups of four frames become eight interleaved doubles at xs + 2i, and the 0 to 3 frames left go
// to the SSE2 version. Example: n 6 handles frames 0 to 3 here and frames 4 and 5 there.
QUORL_TARGET_AVX2 void ShapePlanarAvx2(const double* in0, const double* in1, double* xs, double* ss, int n)
{
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    __m256d low, high;
    Interleave4(in0 + i, in1 + i, low, high);
    ShapeStore4(low, xs + 2 * i, ss + 2 * i);
    ShapeStore4(high, xs + 2 * i + 4, ss + 2 * i + 4);
  }
  ShapePlanarSse2(in0 + i, in1 + i, xs + 2 * i, ss + 2 * i, n - i);
}

QUORL_TARGET_AVX2 void ShapeFramesAvx2(const double* frames, double* xs, double* ss, int n)
{
  int j = 0;
  // j counts doubles, two per frame, so j / 2 frames are done when the loop ends. Example: n 5 has
  // 10 doubles; the loop stops at j = 8, leaving one frame for SSE2.
  for (; j + 4 <= 2 * n; j += 4)
    ShapeStore4(_mm256_loadu_pd(frames + j), xs + j, ss + j);
  ShapeFramesSse2(frames + j, xs + j, ss + j, n - j / 2);
}

QUORL_TARGET_AVX512 inline void ShapeStore8(__m512d frames, double* xs, double* ss)
{
  const __m512d x = FiniteOrZero8(frames);
  _mm512_storeu_pd(xs, x);
  _mm512_storeu_pd(ss, Sine8(Clamp8(x)));
}

// ShapeStore8 on four vectors of frames, stored one after the other.
QUORL_TARGET_AVX512 inline void ShapeStoreJam8(const Vectors4& frames, double* xs, double* ss)
{
  const Vectors4 x = {FiniteOrZero8(frames.v0), FiniteOrZero8(frames.v1), FiniteOrZero8(frames.v2),
                      FiniteOrZero8(frames.v3)};
  Store4(xs, x);
  Store4(ss, SineJam8({Clamp8(x.v0), Clamp8(x.v1), Clamp8(x.v2), Clamp8(x.v3)}));
}

QUORL_TARGET_AVX512 void ShapePlanarAvx512(const double* in0, const double* in1, double* xs, double* ss, int n)
{
  // Indices 0 to 7 pick from the first operand and 8 to 15 from the second, so low yields a0 b0 a1
  // b1 a2 b2 a3 b3 and high the same for frames 4 to 7.
  const __m512i low = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
  const __m512i high = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
  int i = 0;
  // Sixteen frames per pass feed the four-chain form; then eight at a time; the rest goes to
  // ShapePlanarAvx2 and from there to SSE2.
  for (; i + 16 <= n; i += 16)
  {
    const __m512d a0 = _mm512_loadu_pd(in0 + i), b0 = _mm512_loadu_pd(in1 + i);
    const __m512d a1 = _mm512_loadu_pd(in0 + i + 8), b1 = _mm512_loadu_pd(in1 + i + 8);
    ShapeStoreJam8({_mm512_permutex2var_pd(a0, low, b0), _mm512_permutex2var_pd(a0, high, b0),
                    _mm512_permutex2var_pd(a1, low, b1), _mm512_permutex2var_pd(a1, high, b1)},
                   xs + 2 * i, ss + 2 * i);
  }
  for (; i + 8 <= n; i += 8)
  {
    const __m512d a = _mm512_loadu_pd(in0 + i);
    const __m512d b = _mm512_loadu_pd(in1 + i);
    ShapeStore8(_mm512_permutex2var_pd(a, low, b), xs + 2 * i, ss + 2 * i);
    ShapeStore8(_mm512_permutex2var_pd(a, high, b), xs + 2 * i + 8, ss + 2 * i + 8);
  }
  ShapePlanarAvx2(in0 + i, in1 + i, xs + 2 * i, ss + 2 * i, n - i);
}

QUORL_TARGET_AVX512 void ShapeFramesAvx512(const double* frames, double* xs, double* ss, int n)
{
  int j = 0;
  // Tiers of 32 and 8 doubles (16 and 4 frames); j stays a multiple of 8, so j / 2 frames are done
  // when the SSE2 tail is called.
  for (; j + 32 <= 2 * n; j += 32)
    ShapeStoreJam8(Load4(frames + j), xs + j, ss + j);
  for (; j + 8 <= 2 * n; j += 8)
    ShapeStore8(_mm512_loadu_pd(frames + j), xs + j, ss + j);
  ShapeFramesSse2(frames + j, xs + j, ss + j, n - j / 2);
}

QUORL_TARGET_AVX2 void MixOutputAvx2(const double* s, double* y, int count, double weight, double gain)
{
  const __m256d w = _mm256_set1_pd(weight);
  const __m256d g = _mm256_set1_pd(gain);
  int j = 0;
  for (; j + 4 <= count; j += 4)
    _mm256_storeu_pd(y + j, Mix4(w, _mm256_loadu_pd(s + j), _mm256_loadu_pd(y + j), g));
  MixOutputSse2(s + j, y + j, count - j, weight, gain);
}

QUORL_TARGET_AVX512 void MixOutputAvx512(const double* s, double* y, int count, double weight, double gain)
{
  const __m512d w = _mm512_set1_pd(weight);
  const __m512d g = _mm512_set1_pd(gain);
  int j = 0;
  // Eight at a time; up to seven left pass to the AVX2 kernel, which hands at most three to SSE2.
  for (; j + 8 <= count; j += 8)
    _mm512_storeu_pd(y + j, Mix8(w, _mm512_loadu_pd(s + j), _mm512_loadu_pd(y + j), g));
  MixOutputAvx2(s + j, y + j, count - j, weight, gain);
}

QUORL_TARGET_AVX2 void MixSplitAvx2(const double* s, const double* y, double* out0, double* out1, int n,
                                    double weight, double gain)
{
  const __m256d w = _mm256_set1_pd(weight);
  const __m256d g = _mm256_set1_pd(gain);
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    // low: a0 b0 a1 b1, high: a2 b2 a3 b3.
    const __m256d low = Mix4(w, _mm256_loadu_pd(s + 2 * i), _mm256_loadu_pd(y + 2 * i), g);
    const __m256d high = Mix4(w, _mm256_loadu_pd(s + 2 * i + 4), _mm256_loadu_pd(y + 2 * i + 4), g);
    // unpacklo of low and high gives a0 a2 a1 a3, and the 0xD8 permute reorders it to a0 a1 a2 a3
    // for out0; unpackhi on the next line gives the b samples the same way for out1.
    _mm256_storeu_pd(out0 + i, _mm256_permute4x64_pd(_mm256_unpacklo_pd(low, high), 0xD8));
    _mm256_storeu_pd(out1 + i, _mm256_permute4x64_pd(_mm256_unpackhi_pd(low, high), 0xD8));
  }
  MixSplitSse2(s + 2 * i, y + 2 * i, out0 + i, out1 + i, n - i, weight, gain);
}

QUORL_TARGET_AVX512 void MixSplitAvx512(const double* s, const double* y, double* out0, double* out1, int n,
                                        double weight, double gain)
{
  // low and high hold frames i to i + 7 interleaved; taking the even indices of the pair (low,
  // then high) gives channel 0 and the odd indices give channel 1.
  const __m512i first = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i second = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
  const __m512d w = _mm512_set1_pd(weight);
  const __m512d g = _mm512_set1_pd(gain);
  int i = 0;
  for (; i + 8 <= n; i += 8)
  {
    const __m512d low = Mix8(w, _mm512_loadu_pd(s + 2 * i), _mm512_loadu_pd(y + 2 * i), g);
    const __m512d high = Mix8(w, _mm512_loadu_pd(s + 2 * i + 8), _mm512_loadu_pd(y + 2 * i + 8), g);
    _mm512_storeu_pd(out0 + i, _mm512_permutex2var_pd(low, first, high));
    _mm512_storeu_pd(out1 + i, _mm512_permutex2var_pd(low, second, high));
  }
  // Up to seven frames left go to the AVX2 version, which passes at most three to SSE2.
  MixSplitAvx2(s + 2 * i, y + 2 * i, out0 + i, out1 + i, n - i, weight, gain);
}
#endif

} // namespace

// A returned variant may only run on a processor that has its instructions, so the caller must
// pass a level the processor supports.
ShaperBlockFunction SelectShaperBlock(WideKernels kernels)
{
  switch (kernels)
  {
#if QUORL_HAS_WIDE_TARGETS
  case WideKernels::Avx512: return &ShaperBlockAvx512;
  case WideKernels::Avx2: return &ShaperBlockAvx2;
#endif
  default: return &ShaperBlockSse2;
  }
}

// The same mapping as SelectShaperBlock, here and in the Select functions below.
OutputStageFunction SelectOutputStage(WideKernels kernels)
{
  switch (kernels)
  {
#if QUORL_HAS_WIDE_TARGETS
  case WideKernels::Avx512: return &OutputStageAvx512;
  case WideKernels::Avx2: return &OutputStageAvx2;
#endif
  default: return &OutputStageSse2;
  }
}

ShapePlanarFunction SelectShapePlanar(WideKernels kernels)
{
  switch (kernels)
  {
#if QUORL_HAS_WIDE_TARGETS
  case WideKernels::Avx512: return &ShapePlanarAvx512;
  case WideKernels::Avx2: return &ShapePlanarAvx2;
#endif
  default: return &ShapePlanarSse2;
  }
}

ShapeFramesFunction SelectShapeFrames(WideKernels kernels)
{
  switch (kernels)
  {
#if QUORL_HAS_WIDE_TARGETS
  case WideKernels::Avx512: return &ShapeFramesAvx512;
  case WideKernels::Avx2: return &ShapeFramesAvx2;
#endif
  default: return &ShapeFramesSse2;
  }
}

MixSplitFunction SelectMixSplit(WideKernels kernels)
{
  switch (kernels)
  {
#if QUORL_HAS_WIDE_TARGETS
  case WideKernels::Avx512: return &MixSplitAvx512;
  case WideKernels::Avx2: return &MixSplitAvx2;
#endif
  default: return &MixSplitSse2;
  }
}

MixOutputFunction SelectMixOutput(WideKernels kernels)
{
  switch (kernels)
  {
#if QUORL_HAS_WIDE_TARGETS
  case WideKernels::Avx512: return &MixOutputAvx512;
  case WideKernels::Avx2: return &MixOutputAvx2;
#endif
  default: return &MixOutputSse2;
  }
}

} // namespace ondrell
