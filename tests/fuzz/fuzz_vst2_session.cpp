// Plays whole host sessions decoded from the fuzzer's bytes on QuorlEQ through its VST2 effect, made as the
// plug-in file's VSTPluginMain makes it (with its idle thread): any legal order of suspend and resume at any
// rate and block size, processing in 32 or 64 bits, in place or not, with parameter changes splitting the
// blocks, chunks saved and loaded, the editor's rectangle without a display, reloads. A fault the player finds is
// printed and stops the run.

#include "engine/QuorlEQ.h"
#include "tests/fuzz/session/Vst2SessionPlayer.h"
#include "vst2/VstEntry.h"

#include <cstdio>
#include <cstdlib>

namespace {

// VSTPluginMain's body; the plug-in file's own function cannot be linked in, as it is exported as main too.
ondrell::vst::VstEffect* MakeEffect(ondrell::vst::VstHostCallback host) {
  return ondrell::CreateVstPlugin<ondrell::QuorlEQ>(host);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Without a display the editor never opens, on every machine alike.
  unsetenv("DISPLAY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ondrell::fuzz::Vst2SessionPlayer player(&MakeEffect);
  const std::string fault = ondrell::fuzz::PlaySession({data, size}, player);
  if (!fault.empty()) {
    std::fprintf(stderr, "VST2 session fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
