/*
 * Walks a host's CLAP input event list in place, index by index, and yields only the well-formed
 * parameter-value events as timed changes. The block splitter pulls them through Next until it
 * returns false.
 */
#include "clap/ClapParamEventStream.h"

#include <algorithm>
#include <cmath>

namespace ondrell {

ClapParamEventStream::ClapParamEventStream(const clap_input_events_t* events, uint32_t paramCount)
    : mEvents(events), mParamCount(paramCount) {
  // A list without size or get leaves mSize at 0, so Next returns false on its first call.
  if (mEvents && mEvents->size && mEvents->get) mSize = mEvents->size(mEvents);
}

bool ClapParamEventStream::Next(TimedParamChange& change) {
  while (mAt < mSize) {
    const clap_event_header_t* header = mEvents->get(mEvents, mAt++);
    if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE ||
        header->size < sizeof(clap_event_param_value_t))
      continue;
    const auto& event = *reinterpret_cast<const clap_event_param_value_t*>(header);
    if (event.param_id >= mParamCount || !std::isfinite(event.value)) continue;
    change.offset = static_cast<int32_t>(std::min<uint32_t>(header->time, INT32_MAX));
    change.paramIdx = static_cast<int32_t>(event.param_id);
    change.value = event.value;
    return true;
  }
  return false;
}

}  // namespace ondrell
