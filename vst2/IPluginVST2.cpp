/*
 * Presents the plug-in core to VST 2.4 hosts. The constructor fills the effect record with static
 * trampolines that recover the instance from its object pointer, and every host call then enters
 * through DispatcherProc, the process procs or the parameter procs. Dispatch takes a main-thread
 * gate for most opcodes; an idle thread ticks the core's idle timer only when it can take that
 * gate without waiting, and hands the ticking to the host's idle calls while an editor is open.
 * Processing checks the host's buffers, slices long blocks into block-size pieces and feeds them
 * to the core. State moves through chunks with a magic and version header, and a few
 * vendor-specific requests format and parse parameter values.
 */
#include "vst2/IPluginVST2.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/Trace.h"
#include "graphics/IGraphicsTypes.h"
#include "vst2/VstHostText.h"
#include "vst2/VstKeyCode.h"
#include "vst2/VstTransport.h"

namespace ondrell {

using namespace vst;

namespace {

// Opcodes above this value are answered with 0 before the gate or the instance is touched.
constexpr int32_t kLastDispatcherOpcode = 69;
// Returned by VendorSpecific for every request it answers itself; the others go on to
// OnVendorSpecific.
constexpr VstIntPtr kCockosAnswer = 0xBEEF;
// CanDo's answer to the two extension queries it recognises, in place of the plain 1 given to the
// other queries.
constexpr VstIntPtr kCockosCanDo = 0xBEEF0000;
constexpr int32_t kCockosFormatValue = 7;      // effVendorSpecific: normalised value -> display text
constexpr int32_t kCockosIsSwitch = 8;         // effVendorSpecific: is the parameter a switch
constexpr int32_t kCockosTextToValue = 27;     // effVendorSpecific: display text -> normalised value
// effGetTailSize's answer for a negative tail size.
constexpr VstIntPtr kInfiniteTail = INT_MAX;

// Set while an idle-thread tick runs on this thread: host notifications made by the tick wait until the tick has
// left the main-thread gate.
thread_local bool tInIdleThreadTick = false;

// Only 0, 1 and 2 channels have named arrangements; any larger count, such as 6, is reported as
// user-defined.
int32_t ArrangementType(int nChannels) {
  switch (nChannels) {
    case 0: return kSpeakerArrEmpty;
    case 1: return kSpeakerArrMono;
    case 2: return kSpeakerArrStereo;
    default: return kSpeakerArrUserDefined;
  }
}

// Opcodes the host may call from its audio thread, or that read nothing the idle tick changes: they never wait
// for the main-thread gate.
bool BypassesGate(int32_t opcode) {
  switch (opcode) {
    case effProcessEvents:
    case effIdentify:
    case effGetPlugCategory:
    case effGetVendorVersion:
    case effCanDo:
    case effGetTailSize:
    case effGetVstVersion:
      return true;
    default:
      return false;
  }
}

// An int parameter from a pointer-sized host value; out-of-range values become -1 (an index no list has).
int IntFromHost(VstIntPtr value) {
  // A 64-bit value of 2^32 thus becomes -1 instead of wrapping to 0, which would select the first
  // entry.
  return value < INT_MIN || value > INT_MAX ? -1 : static_cast<int>(value);
}

// The key text for the host's character code: ASCII as one byte, Latin-1 codes as their two-byte UTF-8 form.
void KeyText(int32_t character, char (&text)[3]) {
  // Cleared first, so a code of 0, a negative code, or one of 0x100 and above leaves an empty
  // text.
  text[0] = text[1] = text[2] = '\0';
  if (character > 0 && character < 0x80) {
    text[0] = static_cast<char>(character);
  } else if (character >= 0x80 && character < 0x100) {
    // For example, code 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
    text[0] = static_cast<char>(0xC0 | (character >> 6));
    text[1] = static_cast<char>(0x80 | (character & 0x3F));
  }
}

}  // namespace

// Fills the effect record that the host reads directly, so every field is set here before the
// record is handed out; channel counts, flags and the editor size come from the configuration.
IPluginVST2::IPluginVST2(const Config& config, const CreationArgs& args)
    : IPluginAPIBase(config, PluginApi::VST2), IPluginProcessor(config), mHostCallback(args.hostCallback) {
  const int nIn = NChannels(RouteDirection::Input);
  const int nOut = NChannels(RouteDirection::Output);

  mEffect.magic = kEffectMagic;
  mEffect.dispatcher = &IPluginVST2::DispatcherProc;
  mEffect.process = &IPluginVST2::ProcessAccumulatingProc;
  mEffect.setParameter = &IPluginVST2::SetParameterProc;
  mEffect.getParameter = &IPluginVST2::GetParameterProc;
  mEffect.numPrograms = config.nPresets;
  mEffect.numParams = NParams();
  mEffect.numInputs = nIn;
  mEffect.numOutputs = nOut;
  // Both the 32-bit and 64-bit replacing paths are always offered; the chunk, mono, synth and
  // editor flags depend on the configuration.
  int32_t flags = effFlagsCanDoubleReplacing | effFlagsCanReplacing;
  if (DoesStateChunks()) flags |= effFlagsProgramChunks;
  if (LegalIO(1, -1)) flags |= effFlagsCanMono;
  if (GetPluginKind() == 1) flags |= effFlagsIsSynth;
  if (HasEditor()) flags |= effFlagsHasEditor;
  mEffect.flags = flags;
  // The configured latency serves as the initial delay until SetLatency changes it.
  mEffect.initialDelay = config.latency;
  mEffect.ioRatio = 1.0f;
  // The trampolines recover the instance from this pointer, so it must be set before the host
  // makes any call.
  mEffect.object = this;
  mEffect.uniqueID = GetUniqueId();
  mEffect.version = GetPluginVersion(true);
  mEffect.processReplacing = &IPluginVST2::ProcessReplacingProc;
  mEffect.processDoubleReplacing = &IPluginVST2::ProcessDoubleReplacingProc;

  mInputArrangement.type = ArrangementType(nIn);
  mInputArrangement.numChannels = nIn;
  mOutputArrangement.type = ArrangementType(nOut);
  mOutputArrangement.numChannels = nOut;

  // One pointer slot per channel and direction, sized once here; ProcessHostBlock fills them for
  // each slice, so processing does not resize them.
  for (int dir = 0; dir < 2; ++dir) {
    const int n = NChannels(static_cast<RouteDirection>(dir));
    mSlice32[dir].assign(static_cast<size_t>(n), nullptr);
    mSlice64[dir].assign(static_cast<size_t>(n), nullptr);
  }

  // All channels start connected; SetSpeakerArrangement later disconnects those a host does not
  // use.
  SetChannelsConnected(RouteDirection::Input, 0, nIn, true);
  SetChannelsConnected(RouteDirection::Output, 0, nOut, true);
  // The block size stays 512 until the host sends effSetBlockSize.
  SetBlockSize(512);
  if (HasEditor()) {
    mEditorRect.top = 0;
    mEditorRect.left = 0;
    // The rect holds 16-bit values, so sizes are clamped to 0 .. SHRT_MAX before the cast instead
    // of wrapping.
    mEditorRect.bottom = static_cast<int16_t>(std::clamp(GetEditorHeight(), 0, SHRT_MAX));
    mEditorRect.right = static_cast<int16_t>(std::clamp(GetEditorWidth(), 0, SHRT_MAX));
  }
}

// The idle thread is stopped first, so no tick runs into the object while it is torn down.
IPluginVST2::~IPluginVST2() {
  StopIdleThread();
  StopIdleTimer();
}

// Creates the thread timer at most once; later calls keep the one already running.
void IPluginVST2::StartIdleThread() {
  if (!mIdleThreadTimer)
    mIdleThreadTimer =
        std::make_unique<IdleThreadTimer>([this](Timer& timer) { IdleThreadTick(timer); }, kIdleTimerPeriodMs);
}

void IPluginVST2::StopIdleThread() {
  if (mIdleThreadTimer) mIdleThreadTimer->Stop();
}

void IPluginVST2::IdleThreadTick(Timer& timer) {
  {
    // A busy gate means the host is in the dispatcher right now; this tick is skipped, the next one comes 20 ms
    // later. Ticks never wait for the host's main thread.
    std::unique_lock gate(mMainThreadGate, std::try_to_lock);
    if (!gate.owns_lock() || mEditorOpen) return;
    // The flag tells SetLatency, which the tick may reach, to defer its host notification rather
    // than call the host while the gate is held.
    tInIdleThreadTick = true;
    OnIdleTimer(timer);
    tInIdleThreadTick = false;
  }
  // The deferred notification is sent after the gate is released, so a host that re-enters the
  // dispatcher from inside the call can take the gate.
  if (mIOChangedPending.exchange(false)) HostCall(audioMasterIOChanged);
}

// The order in each branch matters: mEditorOpen is set before the host-driven timer starts and
// cleared only after it stops, so idle-thread ticks, which return while the flag is set, never
// overlap with that timer.
void IPluginVST2::SwitchIdleDrive(bool editorOpen) {
  if (editorOpen) {
    mEditorOpen = true;
    StartIdleTimer(Timer::Drive::HostMainThread);
  } else {
    StopIdleTimer();
    mEditorOpen = false;
  }
}

// Without a host callback every call answers 0, so RequestEditorResize and the MIDI senders then
// report failure.
VstIntPtr IPluginVST2::HostCall(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
  return mHostCallback != nullptr ? mHostCallback(&mEffect, opcode, index, value, ptr, opt) : 0;
}

// ---- Core overrides ------------------------------------------------------------------------------------------

void IPluginVST2::OnHostSpecificSetup() {
  // Set for two identified hosts; four others are restricted to stereo below.
  mControlsFromProperties = GetHostId() == HostId::Ardour || GetHostId() == HostId::Mixbus;
  switch (GetHostId()) {
    case HostId::Forte:
    case HostId::Audition:
    case HostId::Orion:
    case HostId::SAWStudio:
      RestrictToStereo();
      break;
    default:
      break;
  }
  // The counts are re-read after any restriction, so the record and both arrangements match the
  // core for every host.
  mEffect.numInputs = mInputArrangement.numChannels = NChannels(RouteDirection::Input);
  mEffect.numOutputs = mOutputArrangement.numChannels = NChannels(RouteDirection::Output);
}

bool IPluginVST2::RequestEditorResize(int width, int height) {
  // Refuses when there is no editor or the size is unchanged. Otherwise the core and the rect take
  // the new size before the host is asked, and the result is the host's answer.
  if (!HasEditor() || (width == GetEditorWidth() && height == GetEditorHeight())) return false;
  SetEditorSize(width, height);
  mEditorRect.top = 0;
  mEditorRect.left = 0;
  mEditorRect.bottom = static_cast<int16_t>(std::clamp(height, 0, SHRT_MAX));
  mEditorRect.right = static_cast<int16_t>(std::clamp(width, 0, SHRT_MAX));
  return HostCall(audioMasterSizeWindow, width, height) != 0;
}

void IPluginVST2::BeginParamEdit(int paramIdx) { HostCall(audioMasterBeginEdit, paramIdx); }

void IPluginVST2::EndParamEdit(int paramIdx) { HostCall(audioMasterEndEdit, paramIdx); }

void IPluginVST2::InformHostOfParamValue(int paramIdx, double normalised) {
  const IParam* param = GetParam(paramIdx);
  // Under InOwnUnits the host receives the value in the parameter's own unit; otherwise, or for an
  // unknown index, it receives the normalised value as given.
  const double value = param != nullptr && InOwnUnits(*param) ? param->FromNormalised(normalised) : normalised;
  HostCall(audioMasterAutomate, paramIdx, 0, nullptr, static_cast<float>(value));
}

bool IPluginVST2::SendMidiMsg(const MidiMsg& msg) {
  // The event and its one-entry list live on the stack, so the host must take the event during the
  // call; success means the host answered 1.
  VstMidiEvent event{};
  event.type = kVstMidiType;
  event.byteSize = static_cast<int32_t>(sizeof(VstMidiEvent));
  event.deltaFrames = msg.offset;
  event.midiData[0] = static_cast<char>(msg.status);
  event.midiData[1] = static_cast<char>(msg.data1);
  event.midiData[2] = static_cast<char>(msg.data2);
  VstEventList<1> list{};
  list.numEvents = 1;
  list.events[0] = reinterpret_cast<VstEvent*>(&event);
  return HostCall(audioMasterProcessEvents, 0, 0, &list) == 1;
}

bool IPluginVST2::SendSysEx(const SysExMsg& msg) {
  VstMidiSysexEvent event{};
  event.type = kVstSysExType;
  event.byteSize = static_cast<int32_t>(sizeof(VstMidiSysexEvent));
  event.deltaFrames = msg.offset;
  event.dumpBytes = msg.size;
  // The host only reads the dump; the interface's field is not const.
  event.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(msg.data));
  VstEventList<1> list{};
  list.numEvents = 1;
  list.events[0] = reinterpret_cast<VstEvent*>(&event);
  return HostCall(audioMasterProcessEvents, 0, 0, &list) == 1;
}

void IPluginVST2::SetLatency(int samples) {
  // Hosts read initialDelay from any thread; the store is atomic so no reader sees a torn value.
  std::atomic_ref<int32_t>(mEffect.initialDelay).store(samples);
  IPluginProcessor::SetLatency(samples);
  // Inside an idle tick the gate is held, so the notification is only flagged and IdleThreadTick
  // sends it after releasing the gate; elsewhere the host is told at once.
  if (tInIdleThreadTick)
    mIOChangedPending.store(true);
  else
    HostCall(audioMasterIOChanged);
}

// ---- Effect record functions ---------------------------------------------------------------------------------

VstIntPtr IPluginVST2::DispatcherProc(VstEffect* effect, int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                      float opt) {
  // A null record or object, or an opcode above the last known one, is answered with 0 without
  // touching the gate.
  IPluginVST2* plugin = effect != nullptr ? static_cast<IPluginVST2*>(effect->object) : nullptr;
  if (plugin == nullptr || opcode > kLastDispatcherOpcode) return 0;
  if (opcode == effClose) {
    // The idle thread may be inside a host call that re-enters the dispatcher, so it is stopped before anything
    // is locked; after that the object, and the effect record inside it, are gone.
    plugin->StopIdleThread();
    delete plugin;
    return 0;
  }
  try {
    return plugin->Dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;  // nothing may unwind into the host
  }
}

// The process trampolines do not check the record; all three reach ProcessHostBlock, differing
// only in sample type and in whether output is added to or replaced.
void IPluginVST2::ProcessAccumulatingProc(VstEffect* effect, float** inputs, float** outputs, int32_t frames) {
  static_cast<IPluginVST2*>(effect->object)->ProcessHostBlock(inputs, outputs, frames, ProcessKind::Accumulating32);
}

void IPluginVST2::ProcessReplacingProc(VstEffect* effect, float** inputs, float** outputs, int32_t frames) {
  static_cast<IPluginVST2*>(effect->object)->ProcessHostBlock(inputs, outputs, frames, ProcessKind::Replacing32);
}

void IPluginVST2::ProcessDoubleReplacingProc(VstEffect* effect, double** inputs, double** outputs, int32_t frames) {
  static_cast<IPluginVST2*>(effect->object)->ProcessHostBlock(inputs, outputs, frames, ProcessKind::Replacing64);
}

void IPluginVST2::SetParameterProc(VstEffect* effect, int32_t index, float value) {
  static_cast<IPluginVST2*>(effect->object)->SetParameter(index, value);
}

float IPluginVST2::GetParameterProc(VstEffect* effect, int32_t index) {
  return static_cast<const IPluginVST2*>(effect->object)->GetParameter(index);
}

// ---- Dispatcher ----------------------------------------------------------------------------------------------

VstIntPtr IPluginVST2::Dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
  // Opcodes in BypassesGate run without the gate, so calls such as effProcessEvents never wait on
  // an idle tick.
  std::unique_lock gate(mMainThreadGate, std::defer_lock);
  if (!BypassesGate(opcode)) gate.lock();

  auto* text = static_cast<char*>(ptr);
  // Looked up for every opcode but used only by the parameter opcodes, each of which checks for
  // null before use.
  const IParam* param = GetParam(index);

  switch (opcode) {
    case effOpen:
      IdentifyHostAtOpen();
      OnParamsReset(ParamChangeSource::Reset);
      return 0;
    case effSetProgram:
      if (!DoesStateChunks()) ModifyCurrentPreset(nullptr);
      // The program number goes through IntFromHost, so a value outside int range becomes -1.
      RecallPreset(IntFromHost(value));
      return 0;
    case effGetProgram:
      return GetCurrentPresetIndex();
    case effSetProgramName:
      if (text != nullptr) {
        const std::string name(TextFromHost(text));
        ModifyCurrentPreset(name.c_str());
        OnPresetListChanged();
      }
      return 0;
    case effGetProgramName:
      if (text != nullptr) CopyTextToHost(text, GetPresetName(GetCurrentPresetIndex()), kHostProgramNameChars);
      return 0;
    case effGetParamLabel:
      if (param != nullptr && text != nullptr) CopyTextToHost(text, param->DisplayLabel(), kHostParamTextChars);
      return 0;
    case effGetParamDisplay:
      if (param != nullptr && text != nullptr) {
        // Formats the current value in its own unit and copies at most kHostParamTextChars of the
        // text to the host.
        param->FormatValue(param->Value(), false, mParamDisplayText, true);
        CopyTextToHost(text, mParamDisplayText, kHostParamTextChars);
      }
      return 0;
    case effGetParamName:
      if (param != nullptr && text != nullptr) CopyTextToHost(text, param->GetName(), kHostParamTextChars);
      return 0;
    case effSetSampleRate:
      // A rate outside the supported range (or not a number) is refused: the previous rate stays.
      if (IsSupportedSampleRate(static_cast<double>(opt))) {
        SetSampleRate(static_cast<double>(opt));
        OnReset();
      }
      return 0;
    case effSetBlockSize:
      // Block sizes below 1 are refused (processing could never advance); larger ones than the buffers are
      // sized for are capped, and longer host blocks processed in slices.
      if (value >= 1) {
        SetBlockSize(static_cast<int>(std::min<VstIntPtr>(value, kMaxBlockSize)));
        OnReset();
      }
      return 0;
    case effMainsChanged:
      // On resume the process level is taken before OnActivate, so offline set-up happens in the
      // reset it may trigger; on suspend the core is reset after deactivation.
      if (value != 0) {
        TakeProcessLevelAtResume();
        OnActivate(true);
      } else {
        OnActivate(false);
        OnReset();
      }
      return 0;
    case effEditGetRect:
      // Answers 0 when there is no pointer or no editor.
      if (ptr == nullptr || !HasEditor()) return 0;
      // The host receives a pointer to the member rect, refreshed from the current size, which
      // stays valid as long as the instance does.
      mEditorRect.top = 0;
      mEditorRect.left = 0;
      mEditorRect.bottom = static_cast<int16_t>(std::clamp(GetEditorHeight(), 0, SHRT_MAX));
      mEditorRect.right = static_cast<int16_t>(std::clamp(GetEditorWidth(), 0, SHRT_MAX));
      *static_cast<ERect**>(ptr) = &mEditorRect;
      return 1;
    case effEditOpen:
      // The editor is made inside the host's window; without one there is nothing to open it in.
      if (ptr == nullptr || OpenWindow(ptr) == nullptr) return 0;
      SwitchIdleDrive(true);
      return 1;
    case effEditClose:
      if (!HasEditor()) return 0;
      CloseWindow();
      SwitchIdleDrive(false);
      return 1;
    case effEditIdle:
      // While a view is open the host's idle calls drive every main-thread timer (the idle tick among them).
      if (mEditorOpen) Timer::PumpMainThreadTimers();
      return 0;
    case effIdentify:
      return kEffectIdentify;
    case effGetChunk:
      // A non-zero index selects a program chunk, and zero selects the bank.
      return GetChunk(index != 0, static_cast<void**>(ptr));
    case effSetChunk:
      return SetChunk(index != 0, ptr, value);
    case effProcessEvents:
      return ProcessEvents(static_cast<const VstEvents*>(ptr));
    case effCanBeAutomated:
      return param != nullptr && !param->HasFlag(IParam::FlagNoAutomation) ? 1 : 0;
    case effString2Parameter:
      return String2Parameter(index, text);
    case effGetProgramNameIndexed: {
      if (text == nullptr) return 0;
      const char* name = GetPresetName(index);
      CopyTextToHost(text, name, kHostProgramNameChars);
      // The copied name is always written, but only a non-empty name answers 1.
      return name[0] != '\0' ? 1 : 0;
    }
    case effGetInputProperties:
      return PinProperties(RouteDirection::Input, index, static_cast<VstPinProperties*>(ptr));
    case effGetOutputProperties:
      return PinProperties(RouteDirection::Output, index, static_cast<VstPinProperties*>(ptr));
    case effGetPlugCategory:
      return GetPluginKind() == 1 ? kPlugCategSynth : kPlugCategEffect;
    case effSetSpeakerArrangement:
      // value carries the input arrangement pointer and ptr the output one.
      return SetSpeakerArrangement(reinterpret_cast<const VstSpeakerArrangement*>(value),
                                   static_cast<const VstSpeakerArrangement*>(ptr));
    case effGetEffectName:
      if (text == nullptr) return 0;
      CopyTextToHost(text, GetPluginName(), kHostEffectNameChars);
      return 1;
    case effGetVendorString:
      if (text == nullptr) return 0;
      CopyTextToHost(text, GetMakerName(), kHostVendorTextChars);
      return 1;
    case effGetProductString:
      if (text == nullptr) return 0;
      CopyTextToHost(text, GetProductName(), kHostVendorTextChars);
      return 1;
    case effGetVendorVersion:
      return GetPluginVersion(true);
    case effVendorSpecific:
      return VendorSpecific(index, value, ptr, opt);
    case effCanDo:
      return CanDo(text);
    case effGetTailSize: {
      const int tail = GetTailSize();
      // An empty tail is reported as 1, because 0 is what every unhandled opcode answers. A
      // negative size becomes kInfiniteTail, and a size such as 4800 is passed on unchanged.
      if (tail == 0) return 1;
      return tail < 0 ? kInfiniteTail : tail;
    }
    case effGetParameterProperties:
      return ParameterProperties(index, static_cast<VstParameterProperties*>(ptr));
    case effGetVstVersion:
      return kVstVersion;
    case effEditKeyDown:
      return KeyEvent(true, index, value, opt);
    case effEditKeyUp:
      return KeyEvent(false, index, value, opt);
    case effGetMidiKeyName: {
      auto* key = static_cast<MidiKeyName*>(ptr);
      if (key == nullptr) return 0;
      // The name is cleared first, so a refused key leaves an empty text.
      key->keyName[0] = '\0';
      std::string name;
      if (!GetMidiNoteText(key->thisKeyNumber, name)) return 0;
      CopyTextToHost(key->keyName, name, kHostRecordLabelChars);
      return 1;
    }
    case effGetSpeakerArrangement:
      // Both out-pointers are optional; each one given receives a member arrangement, and the
      // answer is 1 even when neither is given.
      if (value != 0) *reinterpret_cast<VstSpeakerArrangement**>(value) = &mInputArrangement;
      if (ptr != nullptr) *static_cast<VstSpeakerArrangement**>(ptr) = &mOutputArrangement;
      return 1;
    default:
      return 0;
  }
}

// Asks the host only while it is still unidentified, so later opens keep the first answer.
void IPluginVST2::IdentifyHostAtOpen() {
  if (GetHostId() != HostId::NotIdentified) return;
  // The interface documents 64 bytes for the product string; a larger zeroed buffer leaves room for hosts that
  // write more, and its last byte always stays a terminator.
  char name[256] = {};
  HostCall(audioMasterGetProductString, 0, 0, name);
  name[sizeof name - 1] = '\0';
  int version = 0;
  // The version is asked for only when the host gave a name; otherwise it stays 0.
  if (name[0] != '\0') {
    // The host's version is decimal-coded (major * 10000 + minor * 100 + patch); the core keeps it packed.
    const long long v = std::clamp<long long>(HostCall(audioMasterGetVendorVersion), 0, INT_MAX);
    // For example, 50203 gives 5 × 65536 + 2 × 256 + 3 = 328195; the clamp first keeps negative or
    // oversized answers within 0 .. INT_MAX.
    version = static_cast<int>((v / 10000) * 65536 + ((v % 10000) / 100) * 256 + v % 100);
  }
  SetHost(name, version);
}

// The chunk is a member buffer, one for programs and one for banks, so the pointer handed to the
// host stays valid until the next GetChunk or SetChunk of the same kind. Both kinds start with the
// magic and version header.
VstIntPtr IPluginVST2::GetChunk(bool isProgram, void** data) {
  if (data == nullptr) return 0;
  ByteChunk& chunk = isProgram ? mProgramChunk : mBankChunk;
  chunk.Clear();
  chunk.Append(kChunkMagic);
  chunk.Append(kChunkVersion);
  bool ok;
  if (isProgram) {
    ok = SerializeState(chunk);
  } else {
    ModifyCurrentPreset(nullptr);
    ok = SerializePresets(chunk);
  }
  // A failed or empty serialisation answers 0 and leaves *data untouched.
  if (!ok || chunk.Size() == 0) return 0;
  *data = chunk.Data();
  return chunk.Size();
}

VstIntPtr IPluginVST2::SetChunk(bool isProgram, const void* data, VstIntPtr size) {
  // Sizes outside 0 .. INT_MAX are refused before the cast to int; the bytes are copied into the
  // member chunk, so reading never touches host memory again.
  if (data == nullptr || size < 0 || size > INT_MAX) return 0;
  ByteChunk& chunk = isProgram ? mProgramChunk : mBankChunk;
  chunk.Clear();
  chunk.AppendBytes(data, static_cast<int>(size));
  if (chunk.Size() != size) return 0;

  int pos = 0;
  int32_t version = 0;
  int32_t magic = 0;
  // A chunk that starts with the magic is read from after its version; one without the magic is
  // read from byte 0 with the version left at 0.
  if (chunk.Read(magic, 0) >= 0 && magic == kChunkMagic) pos = chunk.Read(version, 4);  // -1 when cut short
  if (pos < 0) return 0;

  // A load that fails part-way must not leave some parameters (or presets) changed: everything is kept aside
  // first and put back when the chunk turns out to be unreadable.
  ByteChunk savedState;
  ByteChunk savedPresets;
  SerializeState(savedState);
  SerializePresets(savedPresets);

  // Only bank chunks of the current version or later are read as presets; program chunks and older
  // banks are read as one state.
  if (!isProgram && version >= kChunkVersion) {
    pos = UnserializePresets(chunk, pos);
  } else {
    pos = UnserializeState(chunk, pos);
    ModifyCurrentPreset(nullptr);
  }
  // On failure both saved copies are put back, presets first, and the host is answered 0;
  // OnStateRestored runs only after a complete read.
  if (pos < 0) {
    UnserializePresets(savedPresets, 0);
    UnserializeState(savedState, 0);
    return 0;
  }
  OnStateRestored();
  return 1;
}

VstIntPtr IPluginVST2::String2Parameter(int32_t index, char* text) {
  if (text == nullptr) return 1;  // the host asks whether texts are accepted at all
  IParam* param = GetParam(index);
  if (param == nullptr) return 0;
  const std::string typed(TextFromHost(text));
  double v = 0.0;
  // Succeeds only when the text parses as a value and the host-side set accepts it.
  return ReadTypedValue(*param, typed.c_str(), v) && SetParamValueFromHost(index, v, -1) ? 1 : 0;
}

// Walks every event, skipping null entries and any type other than MIDI and SysEx; the answer is 1
// even for an empty list.
VstIntPtr IPluginVST2::ProcessEvents(const VstEvents* events) {
  if (events == nullptr) return 0;
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const VstEvent* event = events->events[i];
    if (event == nullptr) continue;
    if (event->type == kVstMidiType) {
      const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
      MidiMsg msg;
      msg.offset = midi->deltaFrames;
      msg.status = static_cast<uint8_t>(midi->midiData[0]);
      msg.data1 = static_cast<uint8_t>(midi->midiData[1]);
      msg.data2 = static_cast<uint8_t>(midi->midiData[2]);
      ProcessMidiMsg(msg);
      // Each incoming MIDI message is also queued for the editor after the processor has handled
      // it.
      QueueMidiForEditor(msg);
    } else if (event->type == kVstSysExType) {
      const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
      // The SysEx message points into the host's event memory, so the core reads it during the
      // call.
      ProcessSysEx(SysExMsg{sysex->deltaFrames, sysex->dumpBytes, reinterpret_cast<const uint8_t*>(sysex->sysexDump)});
    }
  }
  return 1;
}

// Channels are paired from the start, and an even index with a following channel is marked stereo.
// With 3 channels, 0 is stereo while 1 and 2 are active only; labels count from 1.
VstIntPtr IPluginVST2::PinProperties(RouteDirection direction, int32_t index, VstPinProperties* props) const {
  const int nSlots = NChannels(direction);
  if (props == nullptr || index < 0 || index >= nSlots) return 0;
  props->flags = kVstPinIsActive;
  if (index % 2 == 0 && index < nSlots - 1) props->flags = kVstPinIsActive | kVstPinIsStereo;
  std::snprintf(props->label, sizeof props->label, direction == RouteDirection::Input ? "Input %d" : "Output %d",
                index + 1);
  return 1;
}

VstIntPtr IPluginVST2::SetSpeakerArrangement(const VstSpeakerArrangement* inputs,
                                             const VstSpeakerArrangement* outputs) {
  // A negative channel count is as unusable as one that is too large.
  if (inputs != nullptr) {
    const int n = inputs->numChannels;
    // Checked against the record's channel counts, which OnHostSpecificSetup sets from the core's.
    if (n < 0 || n > mEffect.numInputs) return 0;
    // The first n channels connect and the rest disconnect; for example, 1 of 2 inputs leaves the
    // second input disconnected.
    SetChannelsConnected(RouteDirection::Input, 0, n, true);
    SetChannelsConnected(RouteDirection::Input, n, NChannels(RouteDirection::Input) - n, false);
  }
  // A missing output arrangement accepts the input arrangement alone.
  if (outputs == nullptr) return 1;
  const int n = outputs->numChannels;
  if (n < 0 || n > mEffect.numOutputs) return 0;
  SetChannelsConnected(RouteDirection::Output, 0, n, true);
  SetChannelsConnected(RouteDirection::Output, n, NChannels(RouteDirection::Output) - n, false);
  return 1;
}

VstIntPtr IPluginVST2::ParameterProperties(int32_t index, VstParameterProperties* props) const {
  const IParam* param = GetParam(index);
  if (props == nullptr || param == nullptr) return 0;
  // Booleans become switches, integers and enums become integer ranges stepping by 1, and the
  // remaining kinds use a float step.
  switch (param->GetKind()) {
    case ParamKind::Bool:
      props->flags = kVstParameterIsSwitch;
      break;
    case ParamKind::Int:
    case ParamKind::Enum:
      props->flags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
      props->minInteger = static_cast<int32_t>(param->GetMin());
      props->maxInteger = static_cast<int32_t>(param->GetMax());
      props->stepInteger = 1;
      props->largeStepInteger = 1;
      break;
    case ParamKind::Double:
    case ParamKind::None: {
      // Hosts that build their controls from these properties take the step in the normalised range they
      // control; there the parameter's own step (0.1 dB of 40) would leave only eleven positions.
      const double range = param->GetMax() - param->GetMin();
      // Dividing by the range turns that 0.1 into 0.0025, a 400th of the control; a zero range
      // keeps the step as it is.
      const double step = HostBuildsControlsFromProperties() && range > 0.0 ? param->GetStep() / range
                                                                             : param->GetStep();
      props->flags = kVstParameterUsesFloatStep;
      props->stepFloat = props->smallStepFloat = props->largeStepFloat = static_cast<float>(step);
      break;
    }
  }
  // Hosts that build controls from properties get the name as the label; all others get the
  // display label.
  CopyTextToHost(props->label, HostBuildsControlsFromProperties() ? param->GetName() : param->DisplayLabel(),
                 kHostRecordLabelChars);
  return 1;
}

VstIntPtr IPluginVST2::KeyEvent(bool down, int32_t character, VstIntPtr vstKey, float modifiers) {
  constexpr VstIntPtr kVstKeySpace = 7;
  // Reaper sends its own shortcuts through here; only the space bar is left to the editor there.
  if (GetHostId() == HostId::Reaper && vstKey != kVstKeySpace) return 0;
  // Modifiers arrive as a float; only finite values from 0 to below 256 are read as bits, and
  // anything else counts as none.
  const int bits = std::isfinite(modifiers) && modifiers >= 0.0f && modifiers < 256.0f ? static_cast<int>(modifiers)
                                                                                         : 0;
  char keyText[3];
  KeyText(character, keyText);
  // The host's key code is clamped to -1 .. INT_MAX before being translated together with the
  // character.
  const int vk = WindowsVirtualKeyFromVst(static_cast<int>(std::clamp<VstIntPtr>(vstKey, -1, INT_MAX)), character);
  // Bits 1, 8 and 2 of the modifiers become the key press's three flags, in that order.
  const graphics::IKeyPress key(keyText, vk, (bits & 1) != 0, (bits & 8) != 0, (bits & 2) != 0);
  // The answer is 1 only when the core handled the key.
  return (down ? OnHostKeyDown(key) : OnHostKeyUp(key)) ? 1 : 0;
}

VstIntPtr IPluginVST2::CanDo(const char* query) {
  if (query == nullptr) return 0;
  // Queries are compared in the order below; anything unmatched goes to OnCanDo with the original
  // text.
  const std::string_view q = TextFromHost(query);
  if (q == "receiveVstTimeInfo") return 1;
  if ((q == "receiveVstEvents" || q == "receiveVstMidiEvent") && DoesMidiIn()) return 1;
  if ((q == "sendVstEvents" || q == "sendVstMidiEvent") && DoesMidiOut()) return 1;
  if (q == "hasCockosExtensions") return kCockosCanDo;
  if (q == "hasCockosViewAsConfig") return kCockosCanDo;
  if (q == "wantsChannelCountNotifications") return 1;
  // MPE answers 0 when unsupported rather than falling through to OnCanDo.
  if (q == "MPE") return DoesMPE() ? 1 : 0;
  return OnCanDo(query);
}

VstIntPtr IPluginVST2::VendorSpecific(int32_t index, VstIntPtr value, void* ptr, float opt) {
  auto* text = static_cast<char*>(ptr);
  // For these requests value carries the parameter index, which is read through IntFromHost.
  const IParam* param = GetParam(IntFromHost(value));
  switch (index) {
    case kCockosFormatValue:
      // Without a text buffer the request falls through to OnVendorSpecific; with a buffer but no
      // parameter, it is answered without anything being written.
      if (text == nullptr) break;
      if (param == nullptr) return kCockosAnswer;
      // Formats opt as a normalised value instead of formatting the current value.
      param->FormatValue(static_cast<double>(opt), true, mParamDisplayText, true);
      CopyTextToHost(text, mParamDisplayText, kHostParamTextChars);
      return kCockosAnswer;
    case kCockosIsSwitch:
      if (param == nullptr) break;
      if (param->GetKind() == ParamKind::Bool) return kCockosAnswer;
      // A two-valued integer or enum also counts as a switch: a range of 0 .. 1 is under 1.5, but
      // 0 .. 2 is not.
      if ((param->GetKind() == ParamKind::Int || param->GetKind() == ParamKind::Enum) &&
          param->GetMax() - param->GetMin() < 1.5)
        return kCockosAnswer;
      break;
    case kCockosTextToValue: {
      if (text == nullptr || param == nullptr) break;
      if (text[0] == '\0') return kCockosAnswer;  // the host probes for support
      const std::string typed(TextFromHost(text));
      double typedValue = 0.0;
      if (!ReadTypedValue(*param, typed.c_str(), typedValue)) break;  // not a value: the hook answers 0
      const double normalised = param->ToNormalised(typedValue);
      char number[kHostParamTextChars + 1];
      // The parsed value goes back into the same buffer as normalised text with 17 decimals; for
      // example, the middle of the range becomes 0.50000000000000000.
      std::snprintf(number, sizeof number, "%.17f", normalised);
      CopyTextToHost(text, number, kHostParamTextChars);
      return kCockosAnswer;
    }
    default:
      break;
  }
  // Every request not answered above reaches OnVendorSpecific.
  return OnVendorSpecific(index, value, ptr, opt);
}

// ---- Parameters ----------------------------------------------------------------------------------------------

bool IPluginVST2::InOwnUnits(const IParam& param) const {
  // Integers and enums are exchanged in their own unit only for hosts that build controls from
  // properties; every other case uses normalised values.
  return HostBuildsControlsFromProperties() &&
         (param.GetKind() == ParamKind::Int || param.GetKind() == ParamKind::Enum);
}

void IPluginVST2::SetParameter(int32_t index, float value) {
  IParam* param = GetParam(index);
  // Unknown indices and non-finite values are ignored.
  if (param == nullptr || !std::isfinite(value)) return;
  const double hostValue = static_cast<double>(value);
  SetParamValueFromHost(index, InOwnUnits(*param) ? hostValue : param->FromNormalised(hostValue), -1);
}

float IPluginVST2::GetParameter(int32_t index) const {
  const IParam* param = GetParam(index);
  if (param == nullptr) return 0.0f;
  // Mirrors SetParameter's choice of unit.
  return static_cast<float>(InOwnUnits(*param) ? param->Value() : param->ToNormalised(param->Value()));
}

// ---- Processing ----------------------------------------------------------------------------------------------

void IPluginVST2::PrepareBlock() {
  // When the plug-in takes MIDI, the host is told again before every block that MIDI is wanted.
  if (DoesMidiIn()) HostCall(audioMasterWantMidi, 0, 1);
  // The time info pointer can be null, for instance when there is no host callback;
  // TransportFromVstTimeInfo receives it as given.
  const auto* timeInfo = reinterpret_cast<const VstTimeInfo*>(HostCall(audioMasterGetTime, 0, kTimeInfoRequest));
  const bool offline = HostCall(audioMasterGetCurrentProcessLevel) == kVstProcessLevelOffline;
  SetTransportInfo(TransportFromVstTimeInfo(timeInfo));
  SetRenderingOffline(offline);
  // MIDI queued by the editor is handed to the processor before the block's audio.
  MidiMsg msg;
  while (mMidiFromEditor.Pop(msg)) ProcessMidiMsg(msg);
}

void IPluginVST2::TakeProcessLevelAtResume() {
  // Hosts that render offline say so before they resume the plug-in; taking it now lets the reset set up the
  // offline processing before the first block instead of at the next reset after it. Any other answer is left to
  // the blocks: some hosts answer their main thread's level here even while they render offline.
  if (GetRenderingOffline() || HostCall(audioMasterGetCurrentProcessLevel) != kVstProcessLevelOffline) return;
  SetRenderingOffline(true);
  OnReset();
}

// SysEx queued by the editor is sent to the host one message at a time through the member
// mSysExOut.
void IPluginVST2::SendEditorSysEx() {
  while (mSysExFromEditor.Pop(mSysExOut)) SendSysEx(mSysExOut.AsMsg());
}

// Picks the slot array for the matching sample type at compile time.
template <typename T>
std::vector<T*>& IPluginVST2::Slices(RouteDirection direction) {
  if constexpr (std::is_same_v<T, float>)
    return mSlice32[static_cast<int>(direction)];
  else
    return mSlice64[static_cast<int>(direction)];
}

template <typename T>
void IPluginVST2::ProcessHostBlock(T** inputs, T** outputs, int32_t frames, ProcessKind kind) {
  // Transport, offline state and editor MIDI are taken before the buffers are checked, so they are
  // updated even for blocks that are not processed.
  PrepareBlock();
  const int nIn = CountConnectedChannels(RouteDirection::Input);
  const int nOut = CountConnectedChannels(RouteDirection::Output);
  // A block is processed only with a positive frame count and a non-null pointer for every
  // connected channel; otherwise no audio is touched, though editor SysEx is still sent.
  bool buffersOk = frames > 0 && (nIn == 0 || inputs != nullptr) && (nOut == 0 || outputs != nullptr);
  for (int i = 0; buffersOk && i < nIn; ++i) buffersOk = inputs[i] != nullptr;
  for (int i = 0; buffersOk && i < nOut; ++i) buffersOk = outputs[i] != nullptr;
  if (buffersOk) {
    std::vector<T*>& in = Slices<T>(RouteDirection::Input);
    std::vector<T*>& out = Slices<T>(RouteDirection::Output);
    // Hosts sometimes pass more frames than the block size they announced; the conversion buffers hold one
    // block, so such calls are processed in slices of at most the block size.
    const int blockSize = std::max(GetBlockSize(), 1);
    // For example, 1200 frames at a block size of 512 run as 512, 512 and 176, with each slice's
    // pointers advanced by the frames already done.
    for (int done = 0; done < frames;) {
      const int n = std::min(frames - done, blockSize);
      for (int i = 0; i < nIn; ++i) in[static_cast<size_t>(i)] = inputs[i] + done;
      for (int i = 0; i < nOut; ++i) out[static_cast<size_t>(i)] = outputs[i] + done;
      // 32-bit slices pass their length to AttachBuffers and 64-bit ones do not; the accumulating
      // kind adds to the outputs instead of replacing them.
      if constexpr (std::is_same_v<T, float>) {
        AttachBuffers(RouteDirection::Input, 0, NChannels(RouteDirection::Input), in.data(), n);
        AttachBuffers(RouteDirection::Output, 0, NChannels(RouteDirection::Output), out.data(), n);
        if (kind == ProcessKind::Accumulating32)
          ProcessBuffersAccumulating32(n);
        else
          ProcessBuffers32(n);
      } else {
        AttachBuffers(RouteDirection::Input, 0, NChannels(RouteDirection::Input), in.data());
        AttachBuffers(RouteDirection::Output, 0, NChannels(RouteDirection::Output), out.data());
        ProcessBuffers(n);
      }
      done += n;
    }
  }
  SendEditorSysEx();
}

}  // namespace ondrell
