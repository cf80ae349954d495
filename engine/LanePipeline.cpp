#include "engine/LanePipeline.h"

#include "engine/CoefficientMath.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

// The kernels take and return vectors by value but are always inlined into code of their own instruction set,
// so the calling convention GCC warns about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace ondrell {

void LanePipelineState::Clear()
{
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

#if QUORL_HAS_WIDE_TARGETS
QUORL_BEGIN_TARGET_AVX2
namespace lanes_avx2 {
constexpr int kWidth = 4;
#include "engine/LanePipelineKernels.inc"
} // namespace lanes_avx2
QUORL_END_TARGET

QUORL_BEGIN_TARGET_AVX512
namespace lanes_avx512 {
constexpr int kWidth = 8;
#include "engine/LanePipelineKernels.inc"
} // namespace lanes_avx512
QUORL_END_TARGET

namespace {

template <template <int, bool, bool> class Kernel, int R, bool Top>
LanePipelineRun Variant(bool highPass)
{
  return highPass ? &Kernel<R, Top, true>::Run : &Kernel<R, Top, false>::Run;
}

} // namespace
#endif

LanePipelineRun SelectLanePipeline(int sections, bool highPass, WideKernels kernels)
{
#if QUORL_HAS_WIDE_TARGETS
  if (kernels == WideKernels::Avx2 || kernels == WideKernels::Avx512)
  {
    const bool avx512 = kernels == WideKernels::Avx512;
    switch (sections)
    {
    // Two sections in a 256-bit vector, a third in a 128-bit one on top.
    case 2: return Variant<lanes_avx2::LaneKernel, 1, false>(highPass);
    case 3: return Variant<lanes_avx2::LaneKernel, 1, true>(highPass);
    // Four in one 512-bit vector or two 256-bit ones, a fifth on top.
    case 4:
      return avx512 ? Variant<lanes_avx512::LaneKernel, 1, false>(highPass)
                    : Variant<lanes_avx2::LaneKernel, 2, false>(highPass);
    case 5:
      return avx512 ? Variant<lanes_avx512::LaneKernel, 1, true>(highPass)
                    : Variant<lanes_avx2::LaneKernel, 2, true>(highPass);
    default: break;
    }
  }
#endif
  (void)sections;
  (void)highPass;
  (void)kernels;
  return nullptr;
}

} // namespace ondrell
