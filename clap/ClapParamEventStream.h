#pragma once
// The parameter-value events of a CLAP input event list as a stream of timed changes, for sample-accurate
// processing.

#include "clap/ClapAbi.h"
#include "core/TimedParamChange.h"

#include <cstdint>

namespace ondrell {

// Hands out, in list order, the list's parameter-value events that can change something: core event space, a
// record of the full size, a parameter id below paramCount and a finite value (the value stays in the CLAP
// domain). Times above INT32_MAX count as INT32_MAX; the block splitter clamps them into the block. The list is
// read in place, each event once, so thousands of events cost no allocation.
// Threads: the audio thread, during one process call; the list belongs to the host.
class ClapParamEventStream final : public ParamChangeStream {
 public:
  ClapParamEventStream(const clap_input_events_t* events, uint32_t paramCount);
  bool Next(TimedParamChange& change) override;

 private:
  const clap_input_events_t* mEvents;
  uint32_t mParamCount;
  uint32_t mSize = 0;
  uint32_t mAt = 0;
};

}  // namespace ondrell
