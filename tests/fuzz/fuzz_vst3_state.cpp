// Fuzzes QuorlEQ's VST 3 component state: arbitrary bytes behind an arbitrary host header, read in arbitrary
// pieces, through the component's setState and the controller's setComponentState. Whatever is refused leaves the
// state as it was; whatever is taken was read exactly to the end of a state and saves back as one of finite values.

#include "tests/fuzz/Vst3FuzzPlugin.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ondrell::vst3;
  using ondrell::test::MemoryStream;
  auto& plugin = ondrell::fuzz::Vst3FuzzPlugin::Get();
  if (size < 2) return 0;
  const size_t prefix = data[0] % 64;
  const int32_t readStep = data[1] % 16;
  const bool viaController = data[1] & 0x80;
  std::vector<uint8_t> bytes(prefix, 0x5A);
  bytes.insert(bytes.end(), data + 2, data + size);

  MemoryStream before;
  if (plugin.component->getState(&before) != kResultOk) std::abort();
  MemoryStream stream(bytes, prefix);
  stream.readStep = readStep;
  const tresult result =
      viaController ? plugin.controller->setComponentState(&stream) : plugin.component->setState(&stream);
  MemoryStream after;
  if (plugin.component->getState(&after) != kResultOk) std::abort();
  if (result != kResultOk) {
    if (after.data != before.data) std::abort();
    return 0;
  }
  // Taken: the stream was read exactly to the end of the state, and every value saved now is finite.
  if (after.data.size() != before.data.size() || stream.pos != prefix + after.data.size()) std::abort();
  for (size_t at = 0; at + 8 <= after.data.size(); at += 8) {
    double v = 0.0;
    std::memcpy(&v, after.data.data() + at, 8);
    if (!std::isfinite(v)) std::abort();
  }
  return 0;
}
