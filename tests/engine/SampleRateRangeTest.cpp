#include "engine/BiquadDesign.h"
#include "engine/QuorlEQ.h"
#include "tests/engine/PluginRig.h"
#include "tests/engine/SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using ondrell::QuorlEQ;
using namespace quorl_test;

namespace {

// A second-order recursion y = ... - a1 y1 - a2 y2 is stable when both poles lie inside the unit circle, which
// for real coefficients is the stability triangle |a2| < 1 and |a1| < 1 + a2.
bool Stable(double a1, double a2) { return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2; }

// The rates the plug-in accepts, from the lowest on, and the highest.
constexpr double kRates[] = {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 768000.0};

std::vector<double> Noise(size_t n, double amplitude, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-amplitude, amplitude);
  std::vector<double> x(n);
  for (auto& v : x)
    v = d(rng);
  return x;
}

struct Setting
{
  int param;       // a frequency selector, or -1
  int entry;       // its entry
  int levelParam;  // the band's level, or -1
  double level;
};

// Every band at every entry and at levels from the extremes to the small ones that were enough to make a section
// designed above the Nyquist frequency blow up.
std::vector<Setting> EverySetting()
{
  std::vector<Setting> settings;
  const double levels[] = {-20.0, -2.0, 2.0, 20.0};
  for (int entry = 0; entry < 6; ++entry)
    settings.push_back({QuorlEQ::kHighPassFreq, entry, -1, 0.0});
  const struct
  {
    int freq, level, entries;
  } bands[] = {{QuorlEQ::kLowShelfFreq, QuorlEQ::kLowShelfLevel, 4},
               {QuorlEQ::kMid1Freq, QuorlEQ::kMid1Level, 6},
               {QuorlEQ::kMid2Freq, QuorlEQ::kMid2Level, 7},
               {-1, QuorlEQ::kHighShelfLevel, 1}};
  for (const auto& band : bands)
    for (int entry = 0; entry < band.entries; ++entry)
      for (double level : levels)
        settings.push_back({band.freq, entry, band.level, level});
  return settings;
}

} // namespace

// Designed at or above the Nyquist frequency, every response type would have poles on or outside the unit circle;
// the design moves such a frequency just below it, so every type stays stable at any frequency, Q and level.
TEST(SampleRateRange, SectionsDesignedAboveNyquistStayStable)
{
  for (int type = 0; type <= 8; ++type)
    for (double rate : {8000.0, 22050.0, 48000.0})
      for (double share : {0.3, 0.45, 0.5, 0.75, 1.0, 1.5, 4.0})
        for (double q : {0.5, 0.707, 4.0})
          for (double dB : {-20.0, -2.0, 2.0, 20.0})
          {
            const auto d = ondrell::DesignBiquad(type, q, share * rate, dB, rate);
            ASSERT_TRUE(Stable(d.a1, d.a2)) << "type " << type << ", " << share << " x " << rate << " Hz, Q " << q
                                            << ", " << dB << " dB: a1 " << d.a1 << ", a2 " << d.a2;
            ASSERT_LE(d.w0, 2.0 * kPi * ondrell::biquad_design::kHighestFrequencyPerRate * (1.0 + 1e-15));
          }
  // Below the limit the frequency is designed as given.
  const auto d = ondrell::DesignBiquad(6, 0.707, 12000.0, 6.0, 44100.0);
  EXPECT_EQ(d.w0, ondrell::biquad_design::kTwoPi * 12000.0 / 44100.0);
}

// At every rate the plug-in accepts, every band at every entry and level, with oversampling off and on: noise
// near full scale comes out finite and bounded, and once the input stops the output dies away (an unstable
// section grows instead, a section with poles on the unit circle rings on).
TEST(SampleRateRange, EverySettingIsStableAtEveryAcceptedRate)
{
  const std::vector<double> noise = Noise(3000, 0.9, 5);
  for (double rate : kRates)
  {
    // A tenth of a second of silence after the noise: several time constants of the slowest band.
    std::vector<double> x(noise);
    x.resize(noise.size() + static_cast<size_t>(rate / 10.0), 0.0);
    for (bool oversampling : {false, true})
      for (const Setting& s : EverySetting())
      {
        PluginRig rig;
        if (s.param >= 0)
          rig.Set(s.param, s.entry);
        if (s.levelParam >= 0)
          rig.Set(s.levelParam, s.level);
        rig.Set(QuorlEQ::kOversampling, oversampling ? 1.0 : 0.0);
        rig.Activate(rate, 512);
        const std::vector<double> y = rig.RunMono(x, 512);
        double peak = 0.0;
        for (double v : y)
        {
          ASSERT_TRUE(std::isfinite(v));
          peak = std::max(peak, std::fabs(v));
        }
        double early = 0.0;
        for (size_t i = noise.size() + 100; i < noise.size() + 600; ++i)
          early = std::max(early, std::fabs(y[i]));
        double tail = 0.0;
        for (size_t i = y.size() - 500; i < y.size(); ++i)
          tail = std::max(tail, std::fabs(y[i]));
        const std::string what = std::to_string(rate) + " Hz, oversampling " + (oversampling ? "on" : "off")
                                  + ", parameter " + std::to_string(s.param) + " entry " + std::to_string(s.entry)
                                  + ", level " + std::to_string(s.level);
        // +20 dB on noise: a few tens at most, where an unstable section reaches the largest doubles.
        EXPECT_LT(peak, 100.0) << what;
        EXPECT_LT(tail, 0.5 * early + 1e-12) << what;
      }
  }
}
