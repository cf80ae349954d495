#pragma once
// The script of a host session: what a host does with a plug-in, step by step, decoded from a fuzzer's bytes
// (SessionReader) or written for seeds (SessionWriter). Each step is an action byte and its arguments; bytes
// missing at the end read as zero, so every byte string is a script. A step says what the host wants (activate
// at this rate, process these blocks, load that state); which calls a format makes for it, in a legal order, is
// up to that format's player (SessionPlayer.h).
// Threads: one thread at a time; the reader only reads the bytes it was given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ondrell::fuzz {

// The plug-in's parameters as a script names them (indices at and above kParamCount are invalid on purpose).
inline constexpr uint32_t kParamCount = 10;
inline constexpr uint32_t kParamOversampling = 9;

// Activate (re-activating when active) at a sample rate with the host's bounds for the frames of one call.
struct Activation {
  double sampleRate = 48000.0;
  uint32_t minFrames = 1;
  uint32_t maxFrames = 512;
};

struct Deactivation {};
struct StartProcessing {};
struct StopProcessing {};
struct ResetProcessing {};

// How the frame counts of consecutive blocks are chosen; the player keeps them inside the activated bounds.
enum class BlockPattern : uint8_t {
  kFixed,       // always `frames`
  kMinimum,     // the lower bound
  kMaximum,     // the upper bound
  kRandom,      // anything within the bounds
  kAlternate,   // lower and upper bound in turn
  kTableMix,    // sizes hosts like (64, 441, 512, ...) in random order
};

enum class SignalKind : uint8_t { kSilence, kNoise, kSine, kImpulses, kNyquist, kDc, kSteps, kCount };

// Values mixed into the generated audio at random places (bits of Signal::specials).
enum SignalSpecial : uint8_t {
  kSpecialNaN = 1,
  kSpecialInfinity = 2,
  kSpecialNegativeInfinity = 4,
  kSpecialDenormal = 8,
  kSpecialHuge = 16,
};

struct Signal {
  SignalKind kind = SignalKind::kNoise;
  double level = 0.5;
  uint8_t specials = 0;
};

// Blocks of generated audio, with parameter changes at random frames inside each block (where the format has
// no such thing, the player splits the block there).
struct ProcessRun {
  uint32_t blocks = 1;
  BlockPattern pattern = BlockPattern::kMaximum;
  uint32_t frames = 0;  // for kFixed
  Signal signal;
  bool wide = false;        // 64-bit buffers
  bool inPlace = false;     // one buffer for input and output, where the format allows it
  bool accumulate = false;  // the format's accumulating call, where it has one (never in place)
  bool notes = false;       // a MIDI message per block as well
  uint8_t eventsPerBlock = 0;
  uint32_t eventParam = kParamCount + 1;  // the only parameter the events change; above kParamCount: any
  uint32_t seed = 0;
};

// A parameter change from the host outside the blocks (a control moved while stopped or between blocks), as a
// normalised value that may lie outside 0..1 or be no number at all.
struct ParamChange {
  uint32_t index = 0;
  double normalised = 0.0;
};

// A value typed into the host's field for a parameter.
struct ParamText {
  uint32_t index = 0;
  std::string text;
};

// Saving the state: the host saves, loads what it saved at once and saves again; it keeps the state.
struct SaveState {};
// Loading the state the host kept (nothing when it kept none).
struct LoadSavedState {};
// A state made of one value per parameter, in the parameters' own units, framed as `framing` picks.
struct LoadValues {
  std::array<double, kParamCount> values{};
  uint8_t framing = 0;
};
// Any bytes as a state, framed as `framing` picks.
struct LoadBytes {
  std::vector<uint8_t> bytes;
  uint8_t framing = 0;
};

// What the host does with the editor, without a display to show it on (bits of EditorVisit::steps).
enum EditorStep : uint8_t {
  kEditorCreate = 1,
  kEditorQuery = 2,
  kEditorResize = 4,
  kEditorAttach = 8,
  kEditorShow = 16,
  kEditorHide = 32,
  kEditorDestroy = 64,
  kEditorOtherApi = 128,
};
struct EditorVisit {
  uint8_t steps = 0;
  double scale = 1.0;
  uint32_t width = 664, height = 215;
  uint32_t window = 0;
};

struct RenderMode {
  bool offline = false;
};
struct ChannelLayout {
  uint32_t channels = 2;
};
// The host's main thread between other work: callbacks and timers the plug-in asked for, and the questions a
// host asks to draw its own controls.
struct Idle {
  uint32_t rounds = 1;
};
// Closing the project and opening it again: a fresh instance, which loads the state the host kept.
struct Reload {};

using SessionStep = std::variant<Activation, Deactivation, StartProcessing, StopProcessing, ResetProcessing,
                                 ProcessRun, ParamChange, ParamText, SaveState, LoadSavedState, LoadValues,
                                 LoadBytes, EditorVisit, RenderMode, ChannelLayout, Idle, Reload>;

// The step's name in reports.
const char* StepName(const SessionStep& step);

class SessionReader {
 public:
  explicit SessionReader(std::span<const uint8_t> bytes) : mBytes(bytes) {}
  // The next step; false at the end of the bytes.
  bool Next(SessionStep& step);

 private:
  uint8_t Byte();
  uint16_t Word();
  uint32_t Long();
  double Double();
  double Rate();
  uint32_t Frames(const uint32_t* table, size_t count);
  double Normalised();
  double Plain();
  double Level();
  std::string Text();

  std::span<const uint8_t> mBytes;
  size_t mPos = 0;
};

// Writes steps in the reader's encoding. Values are written exactly (as raw numbers where no table entry is the
// same), so a script reads back as it was written.
class SessionWriter {
 public:
  SessionWriter& Add(const SessionStep& step);
  const std::vector<uint8_t>& Bytes() const { return mBytes; }

 private:
  void Byte(uint8_t value);
  void Word(uint16_t value);
  void Long(uint32_t value);
  void Double(double value);
  void Rate(double rate);
  void Frames(uint32_t frames, const uint32_t* table, size_t count);
  void Normalised(double value);
  void Plain(double value);
  void Level(double value);
  void Text(const std::string& text);

  std::vector<uint8_t> mBytes;
};

}  // namespace ondrell::fuzz
