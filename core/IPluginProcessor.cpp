/*
 * Parses the channel I/O string into per-direction bus lists and sizes one channel slot per
 * channel of the largest configuration. Each slot owns a pointer in the array handed to
 * ProcessBlock. Host buffers are attached in one of two ways: 64-bit buffers are pointed at
 * directly, while 32-bit inputs are converted into each slot's scratch buffer and 32-bit outputs
 * are converted back after processing. ProcessHostBlock lets BlockSplitter cut a block at its
 * parameter changes, and ProcessHostFrames cuts each sub-block again into slices no longer than
 * the block size set by SetBlockSize. The default ProcessBlock passes inputs through to the
 * matching outputs.
 */
#include "core/IPluginProcessor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/BlockSplitter.h"
#include "core/SampleConversion.h"
#include "core/Trace.h"

namespace ondrell {

namespace {

// Index 0 is input and 1 is output, matching how ParseChannelIOStr casts its loop counter to
// RouteDirection.
constexpr int Dir(RouteDirection direction) { return static_cast<int>(direction); }

// Splits text at sep, skipping empty pieces.
template <typename F>
void ForEachPiece(std::string_view text, char sep, F&& f) {
  // The loop runs while start <= size, so a piece that ends at the text's end is still visited.
  // Example: "2..2" with '.' visits "2" and "2" and skips the empty middle piece. An empty text
  // visits nothing.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) f(text.substr(start, end - start));
    start = end + 1;
  }
}

// "*" is a wildcard; otherwise the whole token must be a positive decimal integer that fits an int.
// Anything else counts 0 channels.
int BusTokenChannels(std::string_view token) {
  // Examples: "2" gives 2, "0", "+2" and "2x" give 0, and "*" gives the wildcard.
  if (token == "*") return kWildcardChannels;
  if (token.empty() || token.size() > 10) return 0;
  long value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= INT_MAX ? static_cast<int>(value) : 0;
}

}  // namespace

void ChannelIOConfig::AddBus(RouteDirection direction, int nChannels) {
  mBuses[Dir(direction)].push_back(BusSpec{direction, nChannels});
}

int ChannelIOConfig::NChannelsOnBus(RouteDirection direction, int index) const {
  const auto& buses = Buses(direction);
  return (index >= 0 && index < static_cast<int>(buses.size())) ? buses[static_cast<size_t>(index)].nChannels : 0;
}

int ChannelIOConfig::TotalChannels(RouteDirection direction) const {
  int total = 0;
  for (const BusSpec& bus : Buses(direction)) total += bus.nChannels;
  return total;
}

bool ChannelIOConfig::HasWildcard(RouteDirection direction) const {
  for (const BusSpec& bus : Buses(direction))
    if (bus.nChannels == kWildcardChannels) return true;
  return false;
}

// Every slot's pointerSlot points into mChannelPointers, so these vectors must never be resized
// after construction, or those pointers would dangle.
IPluginProcessor::IPluginProcessor(const Config& config)
    : mPluginKind(config.pluginKind),
      mMidiIn(config.midiIn),
      mMidiOut(config.midiOut),
      mMPE(config.mpe),
      mLatency(config.latency) {
  int totalIn = 0, totalOut = 0, busesIn = 0, busesOut = 0;
  ParseChannelIOStr(config.channelIO.c_str(), mIOConfigs, totalIn, totalOut, busesIn, busesOut);
  const int totals[2] = {totalIn, totalOut};
  for (int d = 0; d < 2; ++d) {
    mChannelPointers[d].assign(static_cast<size_t>(totals[d]), nullptr);
    mSlots[d].resize(static_cast<size_t>(totals[d]));
    mSlicePointers64[d].assign(static_cast<size_t>(totals[d]), nullptr);
    mSlicePointers32[d].assign(static_cast<size_t>(totals[d]), nullptr);
    for (size_t i = 0; i < mSlots[d].size(); ++i) mSlots[d][i].pointerSlot = &mChannelPointers[d][i];
  }
}

IPluginProcessor::~IPluginProcessor() = default;

// Configurations are separated by spaces, the input side comes before the first '-', and buses are
// separated by '.'. Example: "1-1 2.2-2" adds two configurations; the second has input buses 2 and
// 2 (4 channels) and one output bus of 2. The totals become in 4, out 2, input buses 2, output
// buses 1. Results are appended, and each total keeps the larger of its incoming value and the new
// one.
int IPluginProcessor::ParseChannelIOStr(const char* text, std::vector<ChannelIOConfig>& configs, int& totalInChannels,
                                        int& totalOutChannels, int& totalInBuses, int& totalOutBuses) {
  int added = 0;
  ForEachPiece(text != nullptr ? std::string_view(text) : std::string_view(), ' ', [&](std::string_view piece) {
    ChannelIOConfig config;
    int channelSums[2] = {0, 0};
    const size_t dash = piece.find('-');
    const std::string_view sides[2] = {piece.substr(0, dash),
                                       dash == std::string_view::npos ? std::string_view() : piece.substr(dash + 1)};
    for (int d = 0; d < 2; ++d) {
      ForEachPiece(sides[d], '.', [&](std::string_view token) {
        const int channels = BusTokenChannels(token);
        // A token worth 0 channels adds no bus, and a piece without '-' has only inputs.
        if (channels != 0) config.AddBus(static_cast<RouteDirection>(d), channels);
        channelSums[d] += channels;
      });
    }
    // The maximum over all configurations sizes the slot arrays, so any configuration fits.
    totalInChannels = std::max(totalInChannels, channelSums[0]);
    totalOutChannels = std::max(totalOutChannels, channelSums[1]);
    totalInBuses = std::max(totalInBuses, config.NBuses(RouteDirection::Input));
    totalOutBuses = std::max(totalOutBuses, config.NBuses(RouteDirection::Output));
    configs.push_back(std::move(config));
    ++added;
  });
  ONDRELL_TRACE("ondrell::IPluginProcessor::ParseChannelIOStr", "%d configurations", added);
  return added;
}

// Output c gets input c for c below the smaller channel count and silence otherwise. An in-place
// buffer is left alone, and a null output channel is skipped.
void IPluginProcessor::ProcessBlock(sample** inputs, sample** outputs, int nFrames) {
  if (outputs == nullptr || nFrames <= 0) return;
  const int nIn = NChannels(RouteDirection::Input);
  const int nOut = NChannels(RouteDirection::Output);
  const int nCopy = inputs != nullptr ? std::min(nIn, nOut) : 0;
  for (int c = 0; c < nOut; ++c) {
    sample* out = outputs[c];
    if (out == nullptr) continue;
    const sample* in = c < nCopy ? inputs[c] : nullptr;
    if (in == nullptr)
      std::fill_n(out, nFrames, 0.0);
    else if (in != out)
      std::copy_n(in, nFrames, out);
  }
}

void IPluginProcessor::ProcessMidiMsg(const MidiMsg& msg) { SendMidiMsg(msg); }

bool IPluginProcessor::SendMidiMsgs(std::span<const MidiMsg> msgs) {
  bool all = true;
  // The call comes first, so a failed message does not stop the later ones from being sent.
  for (const MidiMsg& msg : msgs) all = SendMidiMsg(msg) && all;
  return all;
}

// Bus indices are zero-based. Example: input bus 1 of 3 is named "Input 1", two input buses are
// named "Main" and "Aux", and outputs are named "Output" or "Output 0", "Output 1" and so on.
std::string IPluginProcessor::MakeBusName(RouteDirection direction, int busIndex, int busCount) const {
  char name[33];
  if (direction == RouteDirection::Input) {
    if (busCount == 1)
      return "Input";
    else if (busCount == 2)
      return busIndex == 0 ? "Main" : "Aux";
    std::snprintf(name, sizeof name, "Input %i", busIndex);
  } else {
    if (busCount == 1) return "Output";
    std::snprintf(name, sizeof name, "Output %i", busIndex);
  }
  return name;
}

void IPluginProcessor::SetLatency(int samples) { mLatency.store(samples, std::memory_order_relaxed); }

void IPluginProcessor::SetTailSize(int samples) { mTailSize.store(samples, std::memory_order_relaxed); }

int IPluginProcessor::CountConnectedChannels(RouteDirection direction) const {
  return static_cast<int>(std::count_if(Slots(direction).begin(), Slots(direction).end(),
                                        [](const ChannelSlot& slot) { return slot.connected; }));
}

bool IPluginProcessor::IsChannelConnected(RouteDirection direction, int index) const {
  // An index outside the slot range counts as not connected rather than being read.
  return index >= 0 && index < NChannels(direction) && Slots(direction)[static_cast<size_t>(index)].connected;
}

const ChannelIOConfig* IPluginProcessor::GetIOConfig(int index) const {
  return (index >= 0 && index < NIOConfigs()) ? &mIOConfigs[static_cast<size_t>(index)] : nullptr;
}

// The >= comparison makes the last configuration with the largest count win ties. Without
// configurations the result is 0, with index 0.
int IPluginProcessor::MaxBusCount(RouteDirection direction, int* configIndex) const {
  int maxCount = 0;
  int maxIndex = 0;
  for (int i = 0; i < NIOConfigs(); ++i) {
    const int count = mIOConfigs[static_cast<size_t>(i)].NBuses(direction);
    if (count >= maxCount) {
      maxCount = count;
      maxIndex = i;
    }
  }
  if (configIndex != nullptr) *configIndex = maxIndex;
  return maxCount;
}

// A negative count matches any configuration, and a wildcard bus matches any count. Example: with
// the single configuration "2-2", LegalIO(2, -1) is true and LegalIO(1, 2) is false.
bool IPluginProcessor::LegalIO(int nInputChannels, int nOutputChannels) const {
  const auto matches = [](const ChannelIOConfig& config, RouteDirection direction, int n) {
    return n < 0 || config.HasWildcard(direction) || config.TotalChannels(direction) == n;
  };
  return std::any_of(mIOConfigs.begin(), mIOConfigs.end(), [&](const ChannelIOConfig& config) {
    return matches(config, RouteDirection::Input, nInputChannels) &&
           matches(config, RouteDirection::Output, nOutputChannels);
  });
}

// Before a block size is set, scratch is empty and the channel pointer becomes null.
void IPluginProcessor::AimAtScratch(ChannelSlot& slot) {
  *slot.pointerSlot = slot.scratch.empty() ? nullptr : slot.scratch.data();
}

void IPluginProcessor::SetChannelsConnected(RouteDirection direction, int start, int count, bool connected) {
  auto& slots = mSlots[Dir(direction)];
  // The end is computed in long so that start + count cannot overflow int. A negative or oversized
  // range is clipped to the existing slots.
  const long end = std::min(static_cast<long>(start) + count, static_cast<long>(slots.size()));
  for (long i = std::max(start, 0); i < end; ++i) {
    ChannelSlot& slot = slots[static_cast<size_t>(i)];
    slot.connected = connected;
    // A disconnected slot points at its own scratch buffer, so ProcessBlock still gets a writable
    // channel, and the cleared hostBuffer keeps ConvertOutputs32 from writing to the host.
    if (!connected) {
      slot.hostBuffer = nullptr;
      AimAtScratch(slot);
    }
  }
}

void IPluginProcessor::AttachBuffers(RouteDirection direction, int start, int count, sample* const* buffers) {
  if (buffers == nullptr) return;
  auto& slots = mSlots[Dir(direction)];
  const long end = std::min(static_cast<long>(start) + count, static_cast<long>(slots.size()));
  int next = 0;
  // Host buffers are consumed only by connected slots. Example: with slot 1 of 4 disconnected,
  // buffers 0, 1 and 2 go to slots 0, 2 and 3.
  for (long i = std::max(start, 0); i < end; ++i) {
    ChannelSlot& slot = slots[static_cast<size_t>(i)];
    if (!slot.connected) continue;
    *slot.pointerSlot = buffers[next++];
    slot.hostBuffer = nullptr;
  }
}

void IPluginProcessor::AttachBuffers(RouteDirection direction, int start, int count, float* const* buffers,
                                     int nFrames) {
  if (buffers == nullptr) return;
  auto& slots = mSlots[Dir(direction)];
  const long end = std::min(static_cast<long>(start) + count, static_cast<long>(slots.size()));
  int next = 0;
  for (long i = std::max(start, 0); i < end; ++i) {
    ChannelSlot& slot = slots[static_cast<size_t>(i)];
    if (!slot.connected) continue;
    float* hostBuffer = buffers[next++];
    // A 32-bit channel is always processed in the slot's double scratch buffer: input bytes are
    // converted into it now, and output slots remember the host buffer for ConvertOutputs32.
    AimAtScratch(slot);
    if (direction == RouteDirection::Input) {
      // Never write past the scratch buffer, even when a caller breaks the block-size contract.
      const int frames = std::min(nFrames, static_cast<int>(slot.scratch.size()));
      if (hostBuffer != nullptr) ConvertToDouble(hostBuffer, slot.scratch.data(), frames);
    } else {
      slot.hostBuffer = hostBuffer;
    }
  }
}

void IPluginProcessor::ProcessBuffers(int nFrames) {
  // With no input channels ProcessBlock gets no input list and writes silence to every output.
  sample** inputs = NChannels(RouteDirection::Input) > 0 ? ChannelPointers(RouteDirection::Input) : nullptr;
  ProcessBlock(inputs, ChannelPointers(RouteDirection::Output), nFrames);
}

void IPluginProcessor::ProcessBuffers32(int nFrames) {
  ProcessBuffers(nFrames);
  ConvertOutputs32(nFrames, false);
}

void IPluginProcessor::ProcessBuffersAccumulating32(int nFrames) {
  ProcessBuffers(nFrames);
  // The processed output is added into the host's buffers instead of replacing their contents.
  ConvertOutputs32(nFrames, true);
}

int IPluginProcessor::ProcessHostBlock(const HostChannelBuffers& buffers, int nFrames, ParamChangeStream& changes,
                                       ParamChangeSink& sink) {
  // Adapts BlockSplitter's sub-blocks to ProcessHostFrames, which lets the same host buffers be
  // read at each sub-block's offset.
  struct HostFrames final : BlockSplitter::Target {
    HostFrames(IPluginProcessor& processor, const HostChannelBuffers& buffers)
        : processor(processor), buffers(buffers) {}
    void ProcessSubBlock(int start, int n) override { processor.ProcessHostFrames(buffers, start, n); }
    IPluginProcessor& processor;
    const HostChannelBuffers& buffers;
  } target(*this, buffers);
  return BlockSplitter::Run(nFrames, changes, sink, target);
}

void IPluginProcessor::ProcessHostFrames(const HostChannelBuffers& buffers, int start, int nFrames) {
  const int blockSize = GetBlockSize();
  if (blockSize <= 0 && nFrames > 0) return;
  // Only as many pointers as there are slots: AttachBuffers takes no more. A missing list attaches nothing.
  const auto advance = [](auto* const* host, int count, int at, auto& slice) {
    if (host == nullptr) return static_cast<decltype(slice.data())>(nullptr);
    const int n = std::clamp(count, 0, static_cast<int>(slice.size()));
    for (int c = 0; c < n; ++c) slice[static_cast<size_t>(c)] = host[c] != nullptr ? host[c] + at : nullptr;
    return slice.data();
  };
  const int nIn = std::max(buffers.nInputs, 0);
  const int nOut = std::max(buffers.nOutputs, 0);
  int done = 0;
  // Example: with a block size of 512, a sub-block starting at 100 with 1200 frames runs slices of
  // 512, 512 and 176 frames at 100, 612 and 1124. A call with 0 frames still runs one empty slice.
  do {
    const int n = std::min(nFrames - done, blockSize);
    const int at = start + done;
    if (buffers.wide) {
      AttachBuffers(RouteDirection::Input, 0, nIn, advance(buffers.inputs64, nIn, at, mSlicePointers64[0]));
      AttachBuffers(RouteDirection::Output, 0, nOut, advance(buffers.outputs64, nOut, at, mSlicePointers64[1]));
      ProcessBuffers(n);
    } else {
      AttachBuffers(RouteDirection::Input, 0, nIn, advance(buffers.inputs32, nIn, at, mSlicePointers32[0]), n);
      AttachBuffers(RouteDirection::Output, 0, nOut, advance(buffers.outputs32, nOut, at, mSlicePointers32[1]), n);
      ProcessBuffers32(n);
    }
    done += n;
  } while (done < nFrames);
}

// The source is what the slot points at after processing, which is the scratch buffer on the
// 32-bit path. Slots attached at 64 bits have no hostBuffer and are skipped.
void IPluginProcessor::ConvertOutputs32(int nFrames, bool accumulate) {
  for (ChannelSlot& slot : mSlots[Dir(RouteDirection::Output)]) {
    const sample* source = *slot.pointerSlot;
    if (!slot.connected || slot.hostBuffer == nullptr || source == nullptr) continue;
    if (accumulate)
      AccumulateAsFloat(source, slot.hostBuffer, nFrames);
    else
      ConvertToFloat(source, slot.hostBuffer, nFrames);
  }
}

void IPluginProcessor::SetBlockSize(int n) {
  // The same size keeps the existing scratch contents, and a negative size is ignored.
  if (n < 0 || n == mBlockSize) return;
  for (auto& slots : mSlots) {
    for (ChannelSlot& slot : slots) {
      const sample* old = slot.scratch.empty() ? nullptr : slot.scratch.data();
      // Reallocation zeroes the scratch buffer and moves its storage. Slots that pointed into the
      // old buffer are re-aimed, while a slot pointing at a host buffer keeps that pointer.
      slot.scratch.assign(static_cast<size_t>(n), 0.0);
      // Whatever pointed at the old scratch buffer would dangle after the reallocation.
      if (!slot.connected || (old != nullptr && *slot.pointerSlot == old)) AimAtScratch(slot);
    }
  }
  mBlockSize = n;
}

// Only the first two channels of each direction are spared. With two or fewer channels the count
// is zero or negative and nothing changes.
void IPluginProcessor::RestrictToStereo() {
  SetChannelsConnected(RouteDirection::Input, 2, NChannels(RouteDirection::Input) - 2, false);
  SetChannelsConnected(RouteDirection::Output, 2, NChannels(RouteDirection::Output) - 2, true);
}

}  // namespace ondrell
