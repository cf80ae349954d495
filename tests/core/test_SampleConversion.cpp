#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/SampleConversion.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define TEST_HAS_MXCSR 1
#endif

using namespace ondrell;

namespace {

// Samples that test the conversions' edges: exact zeros of both signs, numbers between floats (rounded by the
// mode), beyond the float range (overflowing to infinity), below it (denormal or flushed floats), double
// denormals, infinities and NaN, then ordinary audio.
std::vector<double> EdgeSamples(size_t count) {
  std::vector<double> v = {0.0, -0.0, 1.0 + 0x1p-30, -1.0 - 0x1p-25, 3.0e38, -4.0e38, 1.0e-40, -2.0e-44, 1.0e300,
                           3.4028235e38, -3.40282350000001e38,
                           4.9e-324, 1.0e-310, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::nan(""), 0.1, -0.7, 1.0e-30};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> audio(-1.5, 1.5);
  while (v.size() < count) v.push_back(audio(rng));
  v.resize(count);
  return v;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The float range's ends, where conversions saturate (a NaN passes through).
double SaturatedDouble(double x) {
  const double top = std::numeric_limits<float>::max();
  return x > top ? top : x < -top ? -top : x;
}
float SaturatedFloat(float x) {
  const float top = std::numeric_limits<float>::max();
  return x > top ? top : x < -top ? -top : x;
}

// The modes the host's thread may be in: every rounding direction, and flush-to-zero with denormals-are-zero.
struct Mode {
  const char* name;
  int rounding;
  bool flush;
};
const Mode kModes[] = {{"nearest", FE_TONEAREST, false},
                       {"upward", FE_UPWARD, false},
                       {"downward", FE_DOWNWARD, false},
                       {"toward zero", FE_TOWARDZERO, false},
                       {"nearest, flush-to-zero", FE_TONEAREST, true}};

class ModeScope {
 public:
  explicit ModeScope(const Mode& mode) : mRounding(std::fegetround()) {
    std::fesetround(mode.rounding);
#if TEST_HAS_MXCSR
    mCsr = _mm_getcsr();
    if (mode.flush) _mm_setcsr(mCsr | 0x8040);
#endif
  }
  ~ModeScope() {
#if TEST_HAS_MXCSR
    _mm_setcsr(mCsr);
#endif
    std::fesetround(mRounding);
  }

 private:
  int mRounding;
  unsigned mCsr = 0;
};

}  // namespace

// Every length from none to past the widest vector loop, at every offset of the buffers from their alignment, in
// every mode: each sample converts as a plain cast in the same mode does, bit for bit, once saturated to the float
// range (doubles beyond it, infinities and sums that overflow end at its ends; a NaN stays one), and nothing
// beyond the n samples is touched.
TEST(SampleConversion, MatchesPlainCastsInEveryModeAndLength) {
  const std::vector<double> wide = EdgeSamples(80);
  for (const Mode& mode : kModes) {
    const ModeScope scope(mode);
    std::vector<float> narrow(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) narrow[i] = static_cast<float>(wide[i] * 0.75);
    for (int offset = 0; offset < 4; ++offset)
      for (int n = 0; n + offset <= static_cast<int>(wide.size()) - 2; ++n) {
        const size_t at = static_cast<size_t>(offset);
        std::vector<double> toDouble(wide.size() + 2, 7.0);
        ConvertToDouble(narrow.data() + at, toDouble.data() + at, n);
        std::vector<float> toFloat(wide.size() + 2, 7.0f), accumulated(wide.size() + 2, 0.5f);
        ConvertToFloat(wide.data() + at, toFloat.data() + at, n);
        AccumulateAsFloat(wide.data() + at, accumulated.data() + at, n);
        for (size_t i = 0; i < toFloat.size(); ++i) {
          const bool inside = i >= at && i < at + static_cast<size_t>(n);
          const double expectedDouble = inside ? static_cast<double>(narrow[i]) : 7.0;
          ASSERT_EQ(std::memcmp(&toDouble[i], &expectedDouble, sizeof(double)), 0)
              << mode.name << ", " << n << " from " << offset << ", sample " << i;
          volatile float converted = inside ? static_cast<float>(SaturatedDouble(wide[i])) : 7.0f;
          ASSERT_TRUE(SameBits(toFloat[i], converted)) << mode.name << ", " << n << " from " << offset << ", " << i;
          // The host's 0.5 read at run time: a constant sum at a saturated end would be folded in the compiler's
          // rounding, not the mode's.
          volatile float half = 0.5f;
          volatile float sum = inside ? SaturatedFloat(half + static_cast<float>(SaturatedDouble(wide[i]))) : 0.5f;
          ASSERT_TRUE(SameBits(accumulated[i], sum)) << mode.name << ", " << n << " from " << offset << ", " << i;
        }
      }
  }
}
