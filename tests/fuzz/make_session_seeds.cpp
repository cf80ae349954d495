// Writes the seed corpus of the session fuzzers: make_session_seeds <folder> puts every seed script into
// <folder>/<fuzzer>/<name> for each session fuzzer (the committed corpus is tests/fuzz/corpus).
#include "tests/fuzz/session/SessionSeeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const std::string& fuzzer : ondrell::fuzz::SessionFuzzers()) {
    std::filesystem::create_directories(root / fuzzer);
    for (const auto& seed : ondrell::fuzz::SessionSeeds()) {
      const std::filesystem::path path = root / fuzzer / seed.name;
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
      if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        return 1;
      }
      std::printf("%s (%zu bytes)\n", path.string().c_str(), seed.bytes.size());
    }
  }
  return 0;
}
