#pragma once
// The seed corpus of the session fuzzers, written as scripts: host sessions that once went wrong and must stay
// right (low sample rates with bands above the Nyquist frequency, oversampling switched during playback at
// several block sizes) and a session of each kind of step. make_session_seeds writes them into
// tests/fuzz/corpus/<fuzzer>/, where the fuzzers start from them and test_fuzz_sessions replays them.

#include <cstdint>
#include <string>
#include <vector>

namespace ondrell::fuzz {

struct NamedScript {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<NamedScript> SessionSeeds();

// The fuzzers whose corpus folders get the seeds; the scripts are the same for every format.
std::vector<std::string> SessionFuzzers();

}  // namespace ondrell::fuzz
