/*
 * Plays a session script against a VST2 effect made by the entry function. Open creates the
 * effect, stores the player in its user field so the static host callback can answer for it, and
 * checks its shape. mResumed, mProcessing and mWide record what the effect has been told; Suspend,
 * Resume and EnsureProcessing keep the order precision, then rate and block size, then mains on,
 * then start. Process runs generate audio, split each block at its parameter events and check
 * every output sample. State steps save and load chunks and compare parameter values and bytes.
 * The main-thread steps ask for texts and check their terminators. A failure goes to Fail, and
 * Failed stops a run early.
 */
#include "tests/fuzz/session/Vst2SessionPlayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ondrell::fuzz {

using namespace vst;

namespace {

// The header in front of a chunk: magic and format version.
constexpr int32_t kChunkMagic = 0x70666674;  // "tffp" as little-endian bytes
// LoadChecked writes this after the magic when framing bit 2 is set; otherwise the header carries
// 1.
constexpr int32_t kChunkVersion = 0x00010000;
// Text buffers as large as hosts make them, so a plug-in that writes more than the interface allows is caught by
// the sanitizers only when it writes far more.
constexpr size_t kTextBuffer = 256;

// Nine significant digits write a float exactly; used for the sample rate and parameter values in
// reports.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// Only the first kTextBuffer bytes are searched; the buffers are zeroed before each call, so a
// zero here means the plug-in left a terminator.
bool Terminated(const char* text) { return std::memchr(text, 0, kTextBuffer) != nullptr; }

}  // namespace

// Nothing is created here: the effect exists only after Open, and the Play methods that
// dereference mEffect need it.
Vst2SessionPlayer::Vst2SessionPlayer(VstEntryProc entry) : mEntry(entry) {
}

Vst2SessionPlayer::~Vst2SessionPlayer() {
  // Close suspends before effClose, so a player dropped mid-run still stops processing in order.
  if (mEffect) Close();
}

VstIntPtr Vst2SessionPlayer::HostCallback(VstEffect* effect, int32_t opcode, int32_t, VstIntPtr, void* ptr,
                                          float) {
  // Calls made without an effect record get only the answers that need no player.
  auto* self = effect ? static_cast<Vst2SessionPlayer*>(effect->user) : nullptr;
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterGetProductString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Quorl Session Fuzz Host");
      return 1;
    case audioMasterGetVendorString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Ondrell Audio");
      return 1;
    case audioMasterGetVendorVersion:
      return 10000;
    // Offline when the render mode says so; otherwise realtime only while mOnAudioThread is set.
    case audioMasterGetCurrentProcessLevel:
      if (!self) return kVstProcessLevelUnknown;
      if (self->mOffline) return kVstProcessLevelOffline;
      return self->mOnAudioThread ? kVstProcessLevelRealtime : kVstProcessLevelUser;
    case audioMasterGetSampleRate:
      // The integer return truncates the rate: 44100.5 reports 44100.
      return self ? static_cast<VstIntPtr>(self->mSampleRate.load()) : 0;
    case audioMasterGetBlockSize:
      return self ? self->mBlockSize.load() : 0;
    // These notifications are acknowledged and otherwise ignored.
    case audioMasterIOChanged:
    case audioMasterProcessEvents:
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
      return 1;
    default:
      return 0;  // no time information, no size changes, no other capabilities
  }
}

// Needs mEffect to be set; every Play method that reaches it relies on Open having succeeded.
VstIntPtr Vst2SessionPlayer::Dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
  return mEffect->dispatcher(mEffect, opcode, index, value, ptr, opt);
}

// ---- Lifecycle --------------------------------------------------------------------------------------------------

void Vst2SessionPlayer::Open() {
  mEffect = mEntry(&HostCallback);
  if (!mEffect) return Fail("the entry function made no effect");
  if (mEffect->magic != kEffectMagic) return Fail("the effect record has the wrong magic");
  // The field the interface leaves to the host: how the callback finds its player.
  mEffect->user = this;
  Dispatch(effOpen);
  // The player's buffers and arrays hold two channels and kParamCount values, so any other shape
  // ends the session.
  if (mEffect->numParams != static_cast<int32_t>(kParamCount)) return Fail("not the expected number of parameters");
  if (mEffect->numInputs != 2 || mEffect->numOutputs != 2) return Fail("not two inputs and two outputs");
  if (!mEffect->processReplacing || !mEffect->processDoubleReplacing || !mEffect->process)
    return Fail("a processing function is missing");
  // Kept in step with the 32-bit precision announced next, so EnsureProcessing knows whether a
  // switch is needed.
  mWide = false;
  Dispatch(effSetProcessPrecision, 0, 0);
  // mChannels is not reset here, so after a Reload the fresh instance gets the layout the script
  // last chose.
  ApplyLayout();
}

void Vst2SessionPlayer::Close() {
  // Suspend clears both flags and mEffect becomes null, so a second Close or the destructor does
  // nothing.
  if (!mEffect) return;
  Suspend();
  Dispatch(effClose);
  mEffect = nullptr;
}

void Vst2SessionPlayer::ApplyLayout() {
  VstSpeakerArrangement in{}, out{};
  // One channel is announced as mono and any other count as stereo, with numChannels carrying the
  // count itself.
  in.type = out.type = mChannels == 1 ? kSpeakerArrMono : kSpeakerArrStereo;
  in.numChannels = out.numChannels = static_cast<int32_t>(mChannels);
  // Any answer other than 1 counts as a refusal.
  if (Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out) != 1)
    Fail("effSetSpeakerArrangement refused " + std::to_string(mChannels) + " channels");
}

void Vst2SessionPlayer::Resume() {
  // A second Resume sends nothing, so callers may call it without checking.
  if (!mEffect || mResumed) return;
  // A rate beyond the float range, such as 1e300, is sent as infinity.
  const float rate = ToFloat(mActivation.sampleRate);
  // The block size is an int32: a maximum of 0xFFFFFFFF is sent as INT32_MAX.
  const int32_t block = static_cast<int32_t>(std::min<uint32_t>(mActivation.maxFrames, INT32_MAX));
  // Rate and block size go out while the effect is suspended, before mains are switched on.
  Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
  Dispatch(effSetBlockSize, 0, block);
  // Stored for the host callback's queries and for Describe.
  mSampleRate = rate;
  mBlockSize = block;
  Dispatch(effMainsChanged, 0, 1);
  mResumed = true;
}

void Vst2SessionPlayer::Suspend() {
  // Processing stops before mains go off, and each call is sent only when its flag says it is due.
  if (mProcessing) {
    Dispatch(effStopProcess);
    mProcessing = false;
  }
  if (mResumed) {
    Dispatch(effMainsChanged, 0, 0);
    mResumed = false;
  }
}

void Vst2SessionPlayer::EnsureProcessing(bool wide) {
  // The precision is announced while suspended.
  if (wide != mWide) {
    Suspend();
    Dispatch(effSetProcessPrecision, 0, wide ? 1 : 0);
    mWide = wide;
  }
  Resume();
  if (!mProcessing) {
    Dispatch(effStartProcess);
    mProcessing = true;
  }
}

// Activation reuses the same suspend and resume, so a new rate always passes through mains off;
// processing starts again only on a later start step or process run.
void Vst2SessionPlayer::Play(const Activation& step) {
  Suspend();
  mActivation = step;
  Resume();
}

void Vst2SessionPlayer::Play(const Deactivation&) { Suspend(); }

void Vst2SessionPlayer::Play(const StartProcessing&) {
  // Ignored unless resumed, as effStartProcess needs mains on.
  if (mResumed && !mProcessing) {
    Dispatch(effStartProcess);
    mProcessing = true;
  }
}

void Vst2SessionPlayer::Play(const StopProcessing&) {
  if (!mProcessing) return;
  Dispatch(effStopProcess);
  mProcessing = false;
}

void Vst2SessionPlayer::Play(const ResetProcessing&) {
  // VST2 has no reset of its own: hosts suspend and resume.
  if (!mResumed) return;
  // The processing state is restored after the suspend and resume.
  const bool wasProcessing = mProcessing;
  Suspend();
  Resume();
  if (wasProcessing) Play(StartProcessing{});
}

// ---- Processing -------------------------------------------------------------------------------------------------

void Vst2SessionPlayer::SizeBuffers(uint32_t frames) {
  // Buffers only grow. All eight vectors are resized together, so channel 0's input stands for
  // all; this runs before the block loop, so the loop itself never resizes.
  if (mIn64[0].size() >= frames) return;
  for (size_t c = 0; c < 2; ++c) {
    mIn64[c].resize(frames);
    mOut64[c].resize(frames);
    mIn32[c].resize(frames);
    mOut32[c].resize(frames);
  }
}

void Vst2SessionPlayer::SetParameter(uint32_t index, double normalised) {
  const auto i = static_cast<int32_t>(index);
  // Out-of-range values become infinities and NaN stays NaN, so hostile values reach the plug-in.
  const float value = ToFloat(normalised);
  // While resumed, the call goes through OnAudioThread like the processing calls; while suspended
  // it is made directly.
  if (mResumed)
    OnAudioThread("setParameter", [&] { mEffect->setParameter(mEffect, i, value); });
  else
    mEffect->setParameter(mEffect, i, value);
}

void Vst2SessionPlayer::ProcessSegment(const ProcessRun& run, uint32_t offset, uint32_t frames) {
  // Skips empty segments, which arise from an event at frame 0 or two events on one frame.
  if (frames == 0) return;
  const bool accumulate = run.accumulate && !run.wide;
  const bool inPlace = run.inPlace && !accumulate;
  // Each segment starts at its offset inside the block's buffers.
  float* in32[2] = {mIn32[0].data() + offset, mIn32[1].data() + offset};
  float* out32[2] = {mOut32[0].data() + offset, mOut32[1].data() + offset};
  double* in64[2] = {mIn64[0].data() + offset, mIn64[1].data() + offset};
  double* out64[2] = {mOut64[0].data() + offset, mOut64[1].data() + offset};
  const auto n = static_cast<int32_t>(frames);
  // In place, the input arrays are passed as outputs as well.
  OnAudioThread(run.wide ? "processDoubleReplacing" : accumulate ? "process" : "processReplacing", [&] {
    if (run.wide)
      mEffect->processDoubleReplacing(mEffect, in64, inPlace ? in64 : out64, n);
    else if (accumulate)
      mEffect->process(mEffect, in32, out32, n);
    else
      mEffect->processReplacing(mEffect, in32, inPlace ? in32 : out32, n);
  });
}

void Vst2SessionPlayer::Play(const ProcessRun& run) {
  if (!mEffect) return;
  EnsureProcessing(run.wide);
  // Block sizes stay inside the activated bounds and never exceed kLongestBlock.
  BlockSizer sizes(run, mActivation.minFrames, mActivation.maxFrames, kLongestBlock);
  SizeBuffers(sizes.Longest());
  EventPlanner planner(run);
  // Each channel gets its own seed: run seed 17 gives 35 and 36, so the channels differ.
  SignalGenerator signals[2] = {{run.signal, run.seed * 2ull + 1}, {run.signal, run.seed * 2ull + 2}};
  // The accumulating call adds to what the output holds: it only ever gets outputs of its own (in place it would
  // add the plug-in's result to the host's input).
  const bool accumulate = run.accumulate && !run.wide;
  const bool inPlace = run.inPlace && !accumulate;
  // Stops at the first failure, including one raised by an earlier block's check.
  for (uint32_t block = 0; block < run.blocks && !Failed(); ++block) {
    const uint32_t frames = sizes.Next();
    // A false answer from TakeFrames ends the run.
    if (!TakeFrames(frames)) return;
    for (uint32_t c = 0; c < 2; ++c) {
      signals[c].Fill(mIn64[c].data(), frames);
      // Both precisions get the same signal; the 32-bit copy turns samples beyond the float range
      // into infinities.
      for (uint32_t i = 0; i < frames; ++i) mIn32[c][i] = ToFloat(mIn64[c][i]);
      if (run.wide)
        NoteInput(mIn64[c].data(), frames);
      else
        NoteInput(mIn32[c].data(), frames);
      // Replacing calls must write every output sample (NaN catches one left out); the accumulating call adds
      // to what is there.
      std::fill_n(mOut64[c].begin(), frames, std::numeric_limits<double>::quiet_NaN());
      std::fill_n(mOut32[c].begin(), frames, accumulate ? 0.25f : std::numeric_limits<float>::quiet_NaN());
    }
    // Plan and NoteFrame draw from the same planner sequence, so this order fixes which frames a
    // seed gives.
    const auto planned = planner.Plan(frames);
    if (run.notes) {
      VstMidiEvent note{};
      note.type = kVstMidiType;
      note.byteSize = sizeof note;
      note.deltaFrames = static_cast<int32_t>(planner.NoteFrame(frames));
      // Even blocks send note on (0x90), odd blocks note off (0x80), for key 60 at velocity 100.
      note.midiData[0] = static_cast<char>(block % 2 ? 0x80 : 0x90);
      note.midiData[1] = 60;
      note.midiData[2] = 100;
      VstEvents list{};
      list.numEvents = 1;
      list.events[0] = reinterpret_cast<VstEvent*>(&note);
      OnAudioThread("effProcessEvents", [&] { Dispatch(effProcessEvents, 0, 0, &list); });
    }
    // VST2 has no changes inside a block: the host splits the block at each change.
    uint32_t done = 0;
    for (const ParamEvent& e : planned) {
      // Events are sorted, so e.frame - done never wraps: 512 frames with events at 100, 100 and
      // 300 give segments 100, 0 (skipped) and 200, then 212 after the loop.
      ProcessSegment(run, done, e.frame - done);
      done = e.frame;
      SetParameter(e.index, e.normalised);
    }
    ProcessSegment(run, done, frames - done);
    // Only the active channels are checked; in mono, channel 1 is processed but not inspected.
    for (uint32_t c = 0; c < mChannels; ++c) {
      // In place, the result lies in the input buffers.
      const double* out64 = inPlace ? mIn64[c].data() : mOut64[c].data();
      const float* out32 = inPlace ? mIn32[c].data() : mOut32[c].data();
      // A negative answer means every sample passed.
      const int64_t at = run.wide ? FirstBadOutput(out64, frames) : FirstBadOutput(out32, frames);
      if (at < 0) continue;
      const double value = run.wide ? out64[at] : out32[at];
      return Fail(BadOutput(value) + " at frame " + std::to_string(at) + " of block " +
                  std::to_string(block) + " (" + std::to_string(frames) + " frames, channel " + std::to_string(c) +
                  ", " + (run.wide ? "64" : "32") + "-bit" + (inPlace ? ", in place" : "") +
                  (accumulate ? ", accumulating" : "") + "); " + Describe());
    }
  }
}

// Goes straight to setParameter, whether or not the effect is resumed.
void Vst2SessionPlayer::Play(const ParamChange& step) { SetParameter(step.index, step.normalised); }

void Vst2SessionPlayer::Play(const ParamText& step) {
  char text[kTextBuffer] = {};
  // The text is cut to 255 bytes, so the zeroed buffer stays terminated: a 300-character entry
  // arrives as its first 255.
  std::memcpy(text, step.text.data(), std::min(step.text.size(), kTextBuffer - 1));
  Dispatch(effString2Parameter, static_cast<int32_t>(step.index), 0, text);
  char display[kTextBuffer] = {};
  Dispatch(effGetParamDisplay, static_cast<int32_t>(step.index), 0, display);
  if (!Terminated(display)) Fail("effGetParamDisplay wrote no terminated text");
}

// ---- State ------------------------------------------------------------------------------------------------------

std::vector<double> Vst2SessionPlayer::Values() {
  // Values are read back as doubles from getParameter so they can be compared exactly.
  std::vector<double> values(kParamCount, 0.0);
  for (uint32_t i = 0; i < kParamCount; ++i) values[i] = mEffect->getParameter(mEffect, static_cast<int32_t>(i));
  return values;
}

std::vector<uint8_t> Vst2SessionPlayer::Chunk(bool program) {
  void* data = nullptr;
  // Index 1 asks for the program and 0 for the bank; the plug-in keeps the memory.
  const VstIntPtr size = Dispatch(effGetChunk, program ? 1 : 0, 0, &data);
  if (size <= 0 || !data) {
    Fail(std::string("effGetChunk handed out no ") + (program ? "program" : "bank"));
    return {};
  }
  // The bytes are copied before any further call to the plug-in.
  return {static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size};
}

// The answer is passed through; callers count only 1 as accepted.
VstIntPtr Vst2SessionPlayer::SetChunk(bool program, std::vector<uint8_t> bytes) {
  // The host's own copy: a plug-in must not keep or change what it is handed.
  return Dispatch(effSetChunk, program ? 1 : 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
}

void Vst2SessionPlayer::Play(const SaveState&) {
  // Both chunks are taken first, then each is loaded back, the values compared and the chunk saved
  // again, expecting identical bytes.
  const std::vector<double> values = Values();
  const std::vector<uint8_t> program = Chunk(true);
  const std::vector<uint8_t> bank = Chunk(false);
  // Catches a failed Chunk before anything is loaded.
  if (Failed()) return;
  if (SetChunk(true, program) != 1) return Fail("the program chunk just saved was refused");
  if (Values() != values) return Fail("loading the program chunk just saved changed parameter values");
  if (Chunk(true) != program) return Fail("saving the program again after the load gave other bytes");
  if (SetChunk(false, bank) != 1) return Fail("the bank chunk just saved was refused");
  if (Values() != values) return Fail("loading the bank chunk just saved changed parameter values");
  if (Chunk(false) != bank) return Fail("saving the bank again after the load gave other bytes");
  // Only the program and its values are kept for LoadSavedState and Reload.
  mSavedProgram = program;
  mSavedValues = values;
  mHaveSaved = true;
}

void Vst2SessionPlayer::Play(const LoadSavedState&) {
  // Does nothing until a save has succeeded.
  if (!mHaveSaved) return;
  if (SetChunk(true, mSavedProgram) != 1) return Fail("a program chunk saved earlier was refused");
  if (Values() != mSavedValues) return Fail("a program chunk saved earlier loaded other parameter values");
}

void Vst2SessionPlayer::LoadChecked(std::vector<uint8_t> bytes, uint8_t framing) {
  // framing: bit 0 a bank (else a program), bit 1 the chunk header in front, bit 2 its version 1.0 (else 1).
  const bool program = !(framing & 1);
  // Framing 6 (2|4) gives a program behind the magic and kChunkVersion; 3 gives a bank with
  // version 1 in the header; 0 gives the raw bytes as a program.
  if (framing & 2) {
    const int32_t header[2] = {kChunkMagic, (framing & 4) ? kChunkVersion : 1};
    const auto* p = reinterpret_cast<const uint8_t*>(header);
    // The eight header bytes are stored in the machine's own byte order.
    bytes.insert(bytes.begin(), p, p + sizeof header);
  }
  // The state before the load, to check that a refusal leaves it untouched.
  const std::vector<double> before = Values();
  const std::vector<uint8_t> programBefore = Chunk(true);
  const VstIntPtr loaded = SetChunk(program, std::move(bytes));
  // Only 0 and 1 are accepted as answers.
  if (loaded != 0 && loaded != 1) return Fail("effSetChunk answered " + std::to_string(loaded));
  // An accepted chunk may change anything; a refused one must leave both the values and the
  // program chunk as they were.
  if (loaded == 0 && (Values() != before || Chunk(true) != programBefore))
    Fail("a refused chunk changed the program");
}

void Vst2SessionPlayer::Play(const LoadValues& step) {
  std::vector<uint8_t> bytes(sizeof step.values);
  // Ten doubles in the machine's representation: 80 bytes.
  std::memcpy(bytes.data(), step.values.data(), bytes.size());
  LoadChecked(std::move(bytes), step.framing);
}

void Vst2SessionPlayer::Play(const LoadBytes& step) { LoadChecked(step.bytes, step.framing); }

void Vst2SessionPlayer::Play(const Reload&) {
  // Close and Open keep mChannels and the stored activation; the fresh instance stays suspended
  // until a later step resumes it.
  Close();
  if (Failed()) return;
  Open();
  // Without a saved state, the fresh instance keeps its defaults.
  if (Failed() || !mHaveSaved) return;
  if (SetChunk(true, mSavedProgram) != 1) return Fail("a fresh instance refused the saved program chunk");
  if (Values() != mSavedValues) return Fail("a fresh instance loaded other values from the saved program chunk");
}

// ---- Main thread ------------------------------------------------------------------------------------------------

void Vst2SessionPlayer::Play(const EditorVisit& step) {
  if (step.steps & kEditorQuery) {
    ERect* rect = nullptr;
    // Only an answer of 1 is checked: a null rectangle or one with no width or height fails.
    if (Dispatch(effEditGetRect, 0, 0, &rect) == 1 && (!rect || rect->right <= rect->left || rect->bottom <= rect->top))
      return Fail("effEditGetRect handed out an empty rectangle");
  }
  if (step.steps & kEditorAttach) {
    // Without a display no editor can open; should one open all the same, the host closes it again.
    void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(step.window));
    // Window 0 is never passed to effEditOpen.
    if (window && Dispatch(effEditOpen, 0, 0, window) == 1) {
      Dispatch(effEditIdle);
      Dispatch(effEditClose);
    }
  }
}

// Only the flag changes; the host callback reports it as the process level.
void Vst2SessionPlayer::Play(const RenderMode& step) { mOffline = step.offline; }

void Vst2SessionPlayer::Play(const ChannelLayout& step) {
  // The same count changes nothing and sends nothing.
  if (step.channels == mChannels) return;
  // Both states are restored after the new arrangement is applied while suspended.
  const bool wasResumed = mResumed, wasProcessing = mProcessing;
  Suspend();
  mChannels = step.channels;
  ApplyLayout();
  if (wasResumed) Resume();
  if (wasProcessing) Play(StartProcessing{});
}

void Vst2SessionPlayer::Play(const Idle&) {
  // What a host asks to draw its own controls and lists.
  char text[kTextBuffer];
  for (int32_t i = 0; i < static_cast<int32_t>(kParamCount); ++i) {
    for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
      // Zeroed before each call, so Terminated judges only what the plug-in wrote.
      std::memset(text, 0, sizeof text);
      Dispatch(opcode, i, 0, text);
      if (!Terminated(text)) return Fail("a parameter text is not terminated");
    }
    VstParameterProperties properties{};
    // The answers to the properties and automation questions are not checked.
    Dispatch(effGetParameterProperties, i, 0, &properties);
    Dispatch(effCanBeAutomated, i);
  }
  std::memset(text, 0, sizeof text);
  Dispatch(effGetProgramName, 0, 0, text);
  if (!Terminated(text)) return Fail("the program name is not terminated");
  Dispatch(effGetTailSize);
  // Checked last, after the plug-in has answered all the questions above.
  if (mEffect->initialDelay < 0) Fail("initialDelay is negative");
}

void Vst2SessionPlayer::CheckInvariants() {
  if (!mEffect) return;
  for (uint32_t i = 0; i < kParamCount; ++i) {
    const float v = mEffect->getParameter(mEffect, static_cast<int32_t>(i));
    // Every parameter must hold a finite value in 0..1; the first one that does not is reported,
    // for example one holding NaN.
    if (!std::isfinite(v) || v < 0.0f || v > 1.0f) return Fail("parameter " + std::to_string(i) + " holds " + Number(v));
  }
}

std::string Vst2SessionPlayer::Describe() {
  // Rate, block size, layout and mode, then each parameter's name and displayed value, as the
  // plug-in reports them.
  std::string text = Number(mSampleRate.load()) + " Hz, block size " + std::to_string(mBlockSize.load()) +
                     (mChannels == 1 ? ", mono" : ", stereo") + (mOffline ? ", offline" : ", realtime") + "; values:";
  for (int32_t i = 0; i < static_cast<int32_t>(kParamCount); ++i) {
    char name[kTextBuffer] = {}, display[kTextBuffer] = {};
    Dispatch(effGetParamName, i, 0, name);
    Dispatch(effGetParamDisplay, i, 0, display);
    text += std::string(i ? ", " : " ") + name + " " + display;
  }
  return text;
}

}  // namespace ondrell::fuzz
