// Fuzzes QuorlEQ's VST 3 processing with arbitrary parameter-change queues: any parameter IDs (the plug-in's, the
// bypass, unknown ones), any number of points with any offsets and values (NaN, infinities, outside 0..1), any
// frame count (0, and beyond the announced maximum), 32- or 64-bit buffers, buses with or without channels.
// Silence in must give finite audio out, and every parameter must stay inside 0..1.

#include "tests/fuzz/Vst3FuzzPlugin.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ondrell::vst3;
  auto& plugin = ondrell::fuzz::Vst3FuzzPlugin::Get();
  if (size < 3) return 0;
  const bool wide = data[0] & 1;
  const bool noInput = data[0] & 2;
  const bool noOutput = data[0] & 4;
  const int32_t frames = data[1] * 2;  // up to 510: beyond the announced 64
  const int32_t channels = 1 + (data[2] & 1);
  size_t pos = 3;

  static const ParamID ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x42797073, 10, 11, 0x7FFFFFFF, 0xFFFFFFFF};
  ondrell::test::ParameterChanges changes(64);
  while (pos + 2 <= size && changes.queues.size() < 32) {
    const ParamID id = ids[data[pos] % (sizeof ids / sizeof ids[0])];
    const size_t points = data[pos + 1];
    pos += 2;
    for (size_t k = 0; k < points && pos + 10 <= size; ++k, pos += 10) {
      int16_t offset = 0;
      double value = 0.0;
      std::memcpy(&offset, data + pos, 2);
      std::memcpy(&value, data + pos + 2, 8);
      changes.Add(id, offset, value);
    }
  }

  const size_t n = static_cast<size_t>(frames) + 1;
  std::vector<float> f32[2] = {std::vector<float>(n), std::vector<float>(n)};
  std::vector<double> f64[2] = {std::vector<double>(n), std::vector<double>(n)};
  float* p32[] = {f32[0].data(), f32[1].data()};
  double* p64[] = {f64[0].data(), f64[1].data()};
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = channels;
  if (wide) {
    in.channelBuffers64 = p64;
    out.channelBuffers64 = p64;
  } else {
    in.channelBuffers32 = p32;
    out.channelBuffers32 = p32;
  }
  ondrell::test::EventList events;
  ProcessData process{};
  process.symbolicSampleSize = wide ? kSample64 : kSample32;
  process.numSamples = frames;
  process.numInputs = noInput ? 0 : 1;
  process.numOutputs = noOutput ? 0 : 1;
  process.inputs = noInput ? nullptr : &in;
  process.outputs = noOutput ? nullptr : &out;
  process.inputParameterChanges = &changes;
  process.inputEvents = process.outputEvents = &events;
  if (plugin.processor->process(&process) != kResultOk) std::abort();
  for (int c = 0; c < channels; ++c)
    for (int32_t i = 0; i < frames; ++i)
      if (!std::isfinite(wide ? f64[c][static_cast<size_t>(i)] : f32[c][static_cast<size_t>(i)])) std::abort();
  for (int32_t i = 0; i < plugin.controller->getParameterCount(); ++i) {
    ParameterInfo info{};
    plugin.controller->getParameterInfo(i, &info);
    const double v = plugin.controller->getParamNormalized(info.id);
    if (!(v >= 0.0 && v <= 1.0)) std::abort();
  }
  return 0;
}
