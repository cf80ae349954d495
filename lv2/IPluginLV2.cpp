#include "lv2/IPluginLV2.h"

#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <cmath>

#include "core/IParam.h"
#include "lv2/Lv2Features.h"

namespace ondrell {

IPluginLV2::IPluginLV2(const Config& config, const CreationArgs& args)
    : IPluginAPIBase(config, PluginApi::LV2),
      IPluginProcessor(config),
      mPorts{NParams(), std::clamp(args.channels, 1, std::min(NChannels(RouteDirection::Input),
                                                                NChannels(RouteDirection::Output)))} {
  const auto channels = static_cast<size_t>(mPorts.channels);
  mParamPorts.assign(static_cast<size_t>(NParams()), nullptr);
  mAudioIn.assign(channels, nullptr);
  mAudioOut.assign(channels, nullptr);
  mSliceIn.assign(channels, nullptr);
  mSliceOut.assign(channels, nullptr);

  // LV2 tells nothing about the host; the core counts it as an unknown one.
  SetHost("", 0);
  SetSampleRate(args.sampleRate);
  ReadOptions(args.features);
  SetChannelsConnected(RouteDirection::Input, 0, NChannels(RouteDirection::Input), false);
  SetChannelsConnected(RouteDirection::Input, 0, mPorts.channels, true);
  SetChannelsConnected(RouteDirection::Output, 0, NChannels(RouteDirection::Output), false);
  SetChannelsConnected(RouteDirection::Output, 0, mPorts.channels, true);
}

IPluginLV2::~IPluginLV2() = default;

void IPluginLV2::ReadOptions(const LV2_Feature* const* features) {
  int length = 0;
  if (!lv2::ReadIntOption(features, LV2_BUF_SIZE__maxBlockLength, length) || length < 1)
    if (!lv2::ReadIntOption(features, LV2_BUF_SIZE__nominalBlockLength, length) || length < 1)
      length = kDefaultBlockSize;
  SetBlockSize(std::min(length, kMaxBlockSize));
}

void IPluginLV2::ConnectPort(uint32_t port, void* data) {
  if (port >= static_cast<uint32_t>(mPorts.Count())) return;
  const int index = static_cast<int>(port);
  if (index < NParams()) {
    mParamPorts[static_cast<size_t>(index)] = static_cast<const float*>(data);
  } else if (index == mPorts.Latency()) {
    mLatencyPort = static_cast<float*>(data);
  } else if (index == mPorts.Enabled()) {
    mEnabledPort = static_cast<const float*>(data);
  } else if (index == mPorts.FreeWheel()) {
    mFreeWheelPort = static_cast<const float*>(data);
  } else if (index < mPorts.AudioOut(0)) {
    mAudioIn[static_cast<size_t>(index - mPorts.AudioIn(0))] = static_cast<const float*>(data);
  } else {
    mAudioOut[static_cast<size_t>(index - mPorts.AudioOut(0))] = static_cast<float*>(data);
  }
}

void IPluginLV2::Activate() {
  OnActivate(true);
  OnParamsReset(ParamChangeSource::Reset);
  OnReset();
  mTakeOverPorts = true;
}

void IPluginLV2::Deactivate() { OnActivate(false); }

bool IPluginLV2::ReadPort(const float* port, float& value) {
  if (port == nullptr) return false;
  value = *port;
  return std::isfinite(value);
}

void IPluginLV2::ReadControlPorts() {
  bool reset = false;
  float v = 0.f;
  if (ReadPort(mFreeWheelPort, v) && (v > 0.5f) != GetRenderingOffline()) {
    SetRenderingOffline(v > 0.5f);
    reset = true;
  }

  // A port value is clamped (and put on the parameter's steps) as a host value is in the other formats; a value
  // that is not finite leaves the parameter as it is. Only values that change the parameter are announced.
  bool changed = false;
  for (int i = 0; i < NParams(); ++i) {
    if (!ReadPort(mParamPorts[static_cast<size_t>(i)], v)) continue;
    IParam& param = *GetParam(i);
    const double value = param.ClampValue(static_cast<double>(v));
    if (value == param.Value() || !param.SetValue(value)) continue;
    changed = true;
    if (!mTakeOverPorts) OnParamChange(i, ParamChangeSource::Host, 0);
  }
  // The values the host holds when processing starts (a loaded session's) are where the plug-in starts from, as
  // values set before activation are in the other formats: no glide from the defaults. The reset on this thread
  // neither allocates nor locks (the buffers were sized at activation).
  if (mTakeOverPorts && changed) {
    OnParamsReset(ParamChangeSource::Reset);
    reset = true;
  }
  mTakeOverPorts = false;
  if (reset) OnReset();

  mBypassRequested = ReadPort(mEnabledPort, v) && v < 0.5f;
}

void IPluginLV2::ProcessRun(uint32_t frames) {
  bool buffersOk = frames > 0;
  for (int c = 0; buffersOk && c < mPorts.channels; ++c)
    buffersOk = mAudioIn[static_cast<size_t>(c)] != nullptr && mAudioOut[static_cast<size_t>(c)] != nullptr;
  if (buffersOk) {
    // Input and output may be the same buffer: the inputs are converted before anything is written.
    const auto blockSize = static_cast<uint32_t>(std::max(GetBlockSize(), 1));
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(frames - done, blockSize);
      for (size_t c = 0; c < mSliceIn.size(); ++c) {
        mSliceIn[c] = const_cast<float*>(mAudioIn[c]) + done;
        mSliceOut[c] = mAudioOut[c] + done;
      }
      AttachBuffers(RouteDirection::Input, 0, mPorts.channels, mSliceIn.data(), static_cast<int>(n));
      AttachBuffers(RouteDirection::Output, 0, mPorts.channels, mSliceOut.data(), static_cast<int>(n));
      ProcessBuffers32(static_cast<int>(n));
      done += n;
    }
  }
  // An LV2 plug-in has no main-thread tick; the idle hook's work here is the hand-over of a latency change, which
  // takes atomics only, so it runs after each block and the latency port shows the result at once.
  OnIdle();
  if (mLatencyPort != nullptr) *mLatencyPort = static_cast<float>(GetLatency());
}

}  // namespace ondrell
