// Plays whole host sessions decoded from the fuzzer's bytes on QuorlEQ through its CLAP entry (linked in): any
// legal order of activation at any rate and block bounds, processing with generated audio and parameter events
// inside the blocks, flushes, state saves and loads, editor visits without a display, reloads. A fault the
// player finds (non-finite output, an allocation or lock on the audio thread, a state that does not load back,
// ...) is printed and stops the run.

#include "clap/ClapAbi.h"
#include "tests/fuzz/session/ClapSessionPlayer.h"

#include <cstdio>
#include <cstdlib>

extern "C" const clap_plugin_entry_t clap_entry;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Without a display the editor can be created, sized and destroyed but never shown, on every machine alike.
  unsetenv("DISPLAY");
  if (!clap_entry.init("/fuzz/QuorlEQ.clap")) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto& factory =
      *static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  ondrell::fuzz::ClapSessionPlayer player(factory);
  const std::string fault = ondrell::fuzz::PlaySession({data, size}, player);
  if (!fault.empty()) {
    std::fprintf(stderr, "CLAP session fault: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
