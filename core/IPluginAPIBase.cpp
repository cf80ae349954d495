/*
 * Copies the configuration record into the shared adapter base and routes parameter values between
 * host, editor and plug-in: host values go through SetParamValueFromHost, editor gestures through
 * ApplyParamValueFromEditor. Each idle tick drains the queues that the host and audio threads fill
 * for the editor, while editor MIDI and SysEx wait in queues an adapter pops on the audio thread.
 * Text a user types is parsed strictly by ReadTypedValue. RestoreState accepts only a chunk shaped
 * exactly like the current serialized state, and rolls values back when unserializing fails part
 * way.
 */
#include "core/IPluginAPIBase.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/Trace.h"

namespace ondrell {

bool SysExBlock::Assign(const SysExMsg& msg) {
  // The size check comes before any field is written, so a refused message leaves the block
  // exactly as it was.
  if (msg.size < 0 || msg.size > kMaxSize) return false;
  offset = msg.offset;
  size = msg.size;
  // When data is copied, bytes past msg.size keep whatever an earlier message left there; only a
  // message without data clears the whole buffer.
  if (msg.data != nullptr && msg.size > 0)
    std::memcpy(data, msg.data, static_cast<size_t>(msg.size));
  else
    std::memset(data, 0, sizeof data);
  return true;
}

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Matching runs from most to least exact: the exact display text first, then the trimmed text
// ignoring case, and only then a number. For example, with label "dB", the text " -7.25 dB " trims
// to "-7.25 dB"; strtod stops before " dB", the rest "dB" matches the label, and ParseText gets
// "-7.25".
bool IPluginAPIBase::ReadTypedValue(const IParam& param, const char* text, double& value) {
  if (text == nullptr) return false;
  for (int i = 0; i < param.DisplayTextCount(); ++i)
    if (std::strcmp(param.GetDisplayTextEntry(i)->text, text) == 0) {
      value = param.GetDisplayTextEntry(i)->value;
      return true;
    }
  const std::string_view typed = Trimmed(text);
  for (int i = 0; i < param.DisplayTextCount(); ++i)
    if (EqualIgnoringCase(param.GetDisplayTextEntry(i)->text, typed)) {
      value = param.GetDisplayTextEntry(i)->value;
      return true;
    }
  // An enumeration or a switch is one of its texts; numbers are no entries of theirs.
  if ((param.GetKind() == ParamKind::Enum || param.GetKind() == ParamKind::Bool) && param.DisplayTextCount() > 0)
    return false;
  const std::string number(typed);
  char* end = nullptr;
  const double parsed = std::strtod(number.c_str(), &end);
  // strtod accepts "nan" and "inf", so the finiteness test is what refuses them; "abc" parses
  // nothing and leaves end at the start.
  if (end == number.c_str() || !std::isfinite(parsed)) return false;
  const std::string_view rest = Trimmed(std::string_view(end));
  // Anything after the number must be the label, so "1.5junk" fails here while "1.5" and "1.5 db"
  // pass.
  if (!rest.empty() && !EqualIgnoringCase(rest, param.GetLabel())) return false;
  // Only the numeric prefix reaches ParseText, so the label never has to be understood by the
  // parameter's own parser.
  const double v = param.ParseText(number.substr(0, static_cast<size_t>(end - number.c_str())).c_str());
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

IPluginAPIBase::IPluginAPIBase(const Config& config, PluginApi api)
    : IPluginBase(config.nParams, config.nPresets), mApi(api) {
  mUniqueId = config.uniqueId;
  mMakerId = config.makerId;
  mVersion = config.version;
  mPluginName = config.pluginName;
  mProductName = config.productName;
  mMakerName = config.makerName;
  mHasEditor = config.hasEditor;
  mStateChunks = config.stateChunks;
  SetEditorSize(config.editorWidth, config.editorHeight);
  SetEditorSizeLimits(config.editorWidthLimits[0], config.editorWidthLimits[1], config.editorHeightLimits[0],
                      config.editorHeightLimits[1]);
  mBundleId = config.bundleId;
  mAppGroupId = config.appGroupId;
  mParamDisplayText.clear();
}

IPluginAPIBase::~IPluginAPIBase() { StopIdleTimer(); }

// The value is converted to the parameter's own units on the producer side, which is why the idle
// tick passes false when it forwards it. The second finiteness check covers a conversion that
// yields NaN or infinity.
bool IPluginAPIBase::QueueParamValueForEditor(int paramIdx, double value, bool normalised) {
  const IParam* param = GetParam(paramIdx);
  if (param == nullptr || !std::isfinite(value)) return false;
  if (normalised) value = param->FromNormalised(value);
  if (!std::isfinite(value)) return false;
  return mParamChangesForEditor.Push(ParamChange{paramIdx, value});
}

bool IPluginAPIBase::GetMidiNoteText(int /*note*/, std::string& text) const {
  text.clear();
  return false;
}

// The value is checked here as well as inside ApplyParamValueFromEditor, so an unknown index or a
// non-finite value reaches neither the host nor the IEditorDelegate handling.
void IPluginAPIBase::SetParamValueFromEditor(int paramIdx, double normalised) {
  if (GetParam(paramIdx) == nullptr || !std::isfinite(normalised)) return;
  ApplyParamValueFromEditor(paramIdx, normalised);
  IEditorDelegate::SetParamValueFromEditor(paramIdx, normalised);
}

// Without needsHostResize the request is reported as done without asking the adapter.
bool IPluginAPIBase::ResizeEditorFromEditor(int width, int height, bool needsHostResize) {
  return needsHostResize ? RequestEditorResize(width, height) : true;
}

void IPluginAPIBase::SendArbitraryMsgFromEditor(int messageTag, int controlTag, int dataSize, const void* data) {
  OnMessage(messageTag, controlTag, dataSize, data);
}

void IPluginAPIBase::QueueMidiMsgForProcessor(const MidiMsg& msg) { mMidiFromEditor.Push(msg); }

// A message over kMaxSize bytes fails Assign and is dropped without any signal, just as a push
// into a full queue is.
void IPluginAPIBase::QueueSysExForProcessor(const SysExMsg& msg) {
  SysExBlock block;
  if (block.Assign(msg)) mSysExFromEditor.Push(block);
}

bool IPluginAPIBase::QueueSysExForEditor(const SysExMsg& msg) {
  SysExBlock block;
  return block.Assign(msg) && mSysExForEditor.Push(block);
}

// A null name becomes the empty string, so IdentifyHost, the trace and later readers of mHostName
// always get a valid string. OnHostSpecificSetup runs before OnHostKnown.
void IPluginAPIBase::SetHost(const char* name, int version) {
  mHostName = name != nullptr ? name : "";
  mHostId = IdentifyHost(mHostName.c_str());
  mHostVersion = version;
  ONDRELL_TRACE("ondrell::IPluginAPIBase::SetHost", "host \"%s\" id %d version %d", mHostName.c_str(),
                static_cast<int>(mHostId), version);
  OnHostSpecificSetup();
  OnHostKnown();
}

HostId IPluginAPIBase::IdentifyHost(const char* name) { return IdentifyHostName(name != nullptr ? name : ""); }

// The old timer is stopped before the assignment replaces and destroys it, so it cannot tick while
// it is torn down.
void IPluginAPIBase::StartIdleTimer(Timer::Drive drive) {
  StopIdleTimer();
  mIdleTimer = Timer::Create([this](Timer& timer) { OnIdleTimer(timer); }, kIdleTimerPeriodMs, drive);
}

void IPluginAPIBase::StopIdleTimer() {
  if (mIdleTimer) mIdleTimer->Stop();
}

// Each tick drains every queue completely. Without an editor nothing is popped, so those queues
// fill up and later pushes are dropped. SysEx is popped into the member block, which keeps the
// bytes that AsMsg points to alive for the whole SendSysExToEditor call.
void IPluginAPIBase::OnIdleTimer(Timer& /*timer*/) {
  if (HasEditor()) {
    ParamChange change;
    while (mParamChangesForEditor.Pop(change)) SendParamValueToEditor(change.index, change.value, false);
    MidiMsg msg;
    while (mMidiForEditor.Pop(msg)) SendMidiMsgToEditor(msg);
    while (mSysExForEditor.Pop(mSysExScratch)) SendSysExToEditor(mSysExScratch.AsMsg());
  }
  OnIdle();
  OnIdleTickEnd();
}

// The order is: store the value, tell the host, then announce it. The -1 offset marks a change
// that is not tied to a sample.
void IPluginAPIBase::ApplyParamValueFromEditor(int paramIdx, double normalised) {
  IParam* param = GetParam(paramIdx);
  if (param == nullptr || !std::isfinite(normalised)) return;
  param->SetNormalised(normalised);
  InformHostOfParamValue(paramIdx, normalised);
  OnParamChange(paramIdx, ParamChangeSource::UI, -1);
}

bool IPluginAPIBase::SetParamValueFromHost(int paramIdx, double value, int sampleOffset) {
  IParam* param = GetParam(paramIdx);
  // A NaN or infinite value would poison the parameter and everything computed from it.
  if (param == nullptr || !std::isfinite(value) || !param->SetValue(value)) return false;
  // The editor gets the value as stored, so a value that SetValue constrained (for example one
  // clamped into range) reaches the editor in its stored form.
  QueueParamValueForEditor(paramIdx, param->Value(), false);
  OnParamChange(paramIdx, ParamChangeSource::Host, sampleOffset);
  return true;
}

// Serializes the current values only to measure them; a failed serialization reports 0.
int IPluginAPIBase::StateSize() const {
  ByteChunk chunk;
  return SerializeState(chunk) ? chunk.Size() : 0;
}

bool IPluginAPIBase::RestoreState(const ByteChunk& chunk) {
  // The state is exactly what SerializeState writes for the current values; anything else is refused before a
  // single parameter changes.
  ByteChunk expected;
  // The reference chunk is serialized from the current values, so only a chunk of that exact size
  // can be accepted.
  if (!SerializeState(expected) || chunk.Size() == 0 || chunk.Size() != expected.Size()) return false;
  // When the size equals one double per parameter, the chunk is taken to hold plain values and
  // each one is checked before any is applied. For example, 3 parameters give 24 bytes, read at
  // offsets 0, 8 and 16.
  if (expected.Size() == NParams() * static_cast<int>(sizeof(double))) {
    for (int i = 0; i < NParams(); ++i) {
      double v = 0.0;
      chunk.Read(v, i * static_cast<int>(sizeof(double)));
      if (!std::isfinite(v)) return false;
    }
  }
  // The snapshot lets a failed unserialization undo whatever it had already set.
  std::vector<double> before(static_cast<size_t>(NParams()));
  for (int i = 0; i < NParams(); ++i) before[static_cast<size_t>(i)] = GetParam(i)->Value();
  const int pos = UnserializeState(chunk, 0);
  // A negative position or unread trailing bytes both count as failure.
  if (pos < 0 || pos != chunk.Size()) {
    // Only a state format other than the plain parameter values can get here: put every value back.
    for (int i = 0; i < NParams(); ++i) GetParam(i)->SetValue(before[static_cast<size_t>(i)]);
    // Some parameters may have changed and then been put back, so every parameter is announced
    // again as a preset change.
    OnParamsReset(ParamChangeSource::Preset);
    return false;
  }
  OnStateRestored();
  return true;
}

}  // namespace ondrell
