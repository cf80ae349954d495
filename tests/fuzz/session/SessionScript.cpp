/*
 * Turns byte strings into session steps (SessionReader) and steps back into bytes (SessionWriter).
 * Each step is an action byte followed by its fields. Most numeric fields are a one-byte tag into
 * a table of common or edge values, or a tag past the table followed by the raw little-endian
 * value. Reading never fails: bytes past the end read as 0, so any byte string, even a truncated
 * one, yields complete steps.
 */
#include "tests/fuzz/session/SessionScript.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace ondrell::fuzz {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tables of the values hosts use and of the edges; a byte past a table's end is followed by a raw value.
constexpr double kRates[] = {44100,  48000,  8000,   11025,  16000,  22050, 32000, 88200, 96000,
                             176400, 192000, 352800, 384000, 705600, 768000, 1,     2,     100,
                             1000,   4000,   6000,   12000,  23999,  24000, 24001, 1e6,   2822400,
                             1e7,    1e9};
constexpr uint32_t kMinFrames[] = {1, 16, 32, 64, 128, 256, 512, 1024, 4096, 8192};
constexpr uint32_t kMaxFrames[] = {512,   64,      128,     256,       1024, 2048, 4096, 8192,
                                   8193,  16384,   32768,   65536,     1u << 20, 0x7FFFFFFF, 1, 2,
                                   3,     100,     441,     480,       1000, 1023, 4097};
constexpr uint32_t kBlockFrames[] = {1,   2,   3,   7,    16,   31,   32,   33,   64,   100,  128,   255,  256,
                                     441, 480, 512, 1000, 1024, 2047, 2048, 4096, 8192, 8193, 16384, 32768};
constexpr double kLevels[] = {0.5,   1,    0.1,  1e-3, 1e-6,    1e-30, 1e-310, 2,     10,
                              1e3,   1e6,  1e15, 1e30, FLT_MAX, 1e100, 1e300,  DBL_MAX};
constexpr double kNormalisedEdges[] = {-0.0, -0.001, -1.0, 1.001, 2.0,    1e9,     -1e9,
                                       kNaN, kInf,   -kInf, 1e-300, 4.9e-324, 0.9999999999999999};
constexpr double kPlainEdges[] = {-0.0, 0.05, 0.04, 0.5,    2.5,     6.5,  7,    -1,       -21, 21,
                                  100,  -100, 1e300, -1e300, kNaN, kInf, -kInf, 4.9e-324, DBL_MAX};
constexpr double kScales[] = {1, 1.5, 2, 0.5, 3, 0.25, 4, 0, -1, kNaN, kInf, 1e-9, 1e9};
constexpr const char* kTexts[] = {"0",     "6",      "-6",     "2 dB",    "+2",      "-2",      "20",   "-20",
                                  "25",    "-25",    "0.05",   "1e9",     "-1e309",  "nan",     "inf",  "-inf",
                                  "",      " ",      "abc",    "Off",     "30 Hz",   "300 Hz",  "6000 Hz",
                                  "8000 Hz", "2500 Hz", "on",  "off",     "1",       "0.5",     "12 kHz", "-0"};

// The writer's tag for a raw value; it lies past every table, and the reader treats any tag past a
// table the same way.
constexpr uint8_t kRaw = 0xFF;
// Normalised and plain values: tags up to 200 are a grid, then the edges, then raw.
constexpr uint8_t kGridTags = 201;
// Both reader and writer cut raw text to this many bytes, so the length fits the single length
// byte.
constexpr size_t kMaxTextLength = 64;

// The writer stores step.index() as the action byte, so these enumerators must keep the order of
// SessionStep's alternatives; the static_assert checks only their count.
enum class Action : uint8_t {
  kActivation,
  kDeactivation,
  kStartProcessing,
  kStopProcessing,
  kResetProcessing,
  kProcessRun,
  kParamChange,
  kParamText,
  kSaveState,
  kLoadSavedState,
  kLoadValues,
  kLoadBytes,
  kEditorVisit,
  kRenderMode,
  kChannelLayout,
  kIdle,
  kReload,
  kCount
};
static_assert(static_cast<size_t>(Action::kCount) == std::variant_size_v<SessionStep>);

// Same value, NaN included, and the sign of zero told apart: a written script reads back bit for bit.
bool Same(double a, double b) {
  // Any NaN matches any NaN, payload ignored; Same(0.0, -0.0) is false, so -0.0 finds its own
  // table entry instead of matching 0.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// Index of the first entry Same as value, or -1 when none matches.
template <size_t N>
int IndexOf(const double (&table)[N], double value) {
  for (size_t i = 0; i < N; ++i)
    if (Same(table[i], value)) return static_cast<int>(i);
  return -1;
}

template <typename T, size_t N>
constexpr size_t Count(const T (&)[N]) {
  return N;
}

}  // namespace

// Indexed by the variant's alternative index, so the names must follow SessionStep's order.
const char* StepName(const SessionStep& step) {
  static constexpr const char* kNames[] = {
      "activate",       "deactivate",   "start processing", "stop processing", "reset",
      "process",        "set parameter", "type parameter",  "save state",      "load saved state",
      "load values",    "load bytes",   "editor",           "render mode",     "channel layout",
      "idle",           "reload"};
  static_assert(Count(kNames) == std::variant_size_v<SessionStep>);
  return kNames[step.index()];
}

// ---- Reading ------------------------------------------------------------------------------------------------

uint8_t SessionReader::Byte() { return mPos < mBytes.size() ? mBytes[mPos++] : 0; }

// Little-endian, low byte first; the low byte is read in its own statement because the order of
// two Byte calls inside one expression would be unspecified.
uint16_t SessionReader::Word() {
  const uint16_t low = Byte();
  return static_cast<uint16_t>(low | (Byte() << 8));
}

uint32_t SessionReader::Long() {
  const uint32_t low = Word();
  return low | (static_cast<uint32_t>(Word()) << 16);
}

// Copies the eight stored bytes as bits, so -0.0, NaN and subnormals come through unchanged; past
// the end all bits are 0, giving +0.0.
double SessionReader::Double() {
  uint64_t bits = Long();
  bits |= static_cast<uint64_t>(Long()) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Tags 0..28 pick from kRates; every other tag, not only kRaw, is followed by eight raw bytes.
double SessionReader::Rate() {
  const uint8_t tag = Byte();
  return tag < Count(kRates) ? kRates[tag] : Double();
}

uint32_t SessionReader::Frames(const uint32_t* table, size_t count) {
  const uint8_t tag = Byte();
  return tag < count ? table[tag] : Long();
}

// Tags 0..200 are steps of 0.005 over [0, 1] (tag 100 gives 0.5), 201..213 the thirteen edges,
// 214..255 a raw double.
double SessionReader::Normalised() {
  const uint8_t tag = Byte();
  if (tag < kGridTags) return tag / 200.0;
  if (tag - kGridTags < static_cast<int>(Count(kNormalisedEdges))) return kNormalisedEdges[tag - kGridTags];
  return Double();
}

// Tags 0..200 are steps of 0.2 from -20 to +20 (tag 105 gives 1.0), 201..219 the nineteen edges,
// 220..255 a raw double.
double SessionReader::Plain() {
  const uint8_t tag = Byte();
  if (tag < kGridTags) return (tag - 100) / 5.0;
  if (tag - kGridTags < static_cast<int>(Count(kPlainEdges))) return kPlainEdges[tag - kGridTags];
  return Double();
}

double SessionReader::Level() {
  const uint8_t tag = Byte();
  return tag < Count(kLevels) ? kLevels[tag] : Double();
}

// Tags 0..30 pick a table text; any other tag reads a length byte, capped at kMaxTextLength, then
// that many bytes, which may include NUL.
std::string SessionReader::Text() {
  const uint8_t tag = Byte();
  if (tag < Count(kTexts)) return kTexts[tag];
  std::string text(std::min<size_t>(Byte(), kMaxTextLength), '\0');
  for (char& c : text) c = static_cast<char>(Byte());
  return text;
}

// False only when no byte is left for the action; once it is read, missing field bytes read as 0.
bool SessionReader::Next(SessionStep& step) {
  if (mPos >= mBytes.size()) return false;
  // The modulo folds all 256 byte values onto the seventeen actions: 17 and 255 both give
  // kActivation.
  switch (static_cast<Action>(Byte() % static_cast<uint8_t>(Action::kCount))) {
    case Action::kActivation: {
      Activation a;
      a.sampleRate = Rate();
      // minFrames is at least 1 and maxFrames never below it: min tag 8 (4096) with max tag 14 (1)
      // gives maxFrames 4096.
      a.minFrames = std::max<uint32_t>(Frames(kMinFrames, Count(kMinFrames)), 1);
      a.maxFrames = std::max(Frames(kMaxFrames, Count(kMaxFrames)), a.minFrames);
      step = a;
      break;
    }
    case Action::kDeactivation:
      step = Deactivation{};
      break;
    case Action::kStartProcessing:
      step = StartProcessing{};
      break;
    case Action::kStopProcessing:
      step = StopProcessing{};
      break;
    case Action::kResetProcessing:
      step = ResetProcessing{};
      break;
    case Action::kProcessRun: {
      ProcessRun run;
      run.blocks = 1u + Byte();
      // Only kFixed reads a frame-count tag, so the layout of the remaining fields depends on the
      // pattern.
      run.pattern = static_cast<BlockPattern>(Byte() % 6);
      if (run.pattern == BlockPattern::kFixed) run.frames = Frames(kBlockFrames, Count(kBlockFrames));
      run.signal.kind = static_cast<SignalKind>(Byte() % static_cast<uint8_t>(SignalKind::kCount));
      run.signal.level = Level();
      run.signal.specials = Byte();
      const uint8_t flags = Byte();
      run.wide = flags & 1;
      run.inPlace = flags & 2;
      run.accumulate = flags & 4;
      run.notes = flags & 8;
      // Low four bits give 0..15 events per block, high four the focus: focus 1..kParamCount aims
      // at parameter focus-1, anything else gives kParamCount + 1.
      const uint8_t events = Byte();
      run.eventsPerBlock = events & 15;
      const uint32_t focus = events >> 4;
      run.eventParam = focus >= 1 && focus <= kParamCount ? focus - 1 : kParamCount + 1;
      run.seed = Word();
      step = run;
      break;
    }
    case Action::kParamChange: {
      ParamChange change;
      // Indices reach kParamCount + 1, past the parameters; ParamText below stops at kParamCount.
      change.index = Byte() % (kParamCount + 2);
      change.normalised = Normalised();
      step = change;
      break;
    }
    case Action::kParamText: {
      ParamText typed;
      typed.index = Byte() % (kParamCount + 1);
      typed.text = Text();
      step = typed;
      break;
    }
    case Action::kSaveState:
      step = SaveState{};
      break;
    case Action::kLoadSavedState:
      step = LoadSavedState{};
      break;
    case Action::kLoadValues: {
      LoadValues load;
      load.framing = Byte();
      // One Plain value per slot load.values starts with; no count byte is read.
      for (double& v : load.values) v = Plain();
      step = load;
      break;
    }
    case Action::kLoadBytes: {
      LoadBytes load;
      load.framing = Byte();
      // Up to 255 bytes, counted by one byte; the writer cuts longer payloads to match.
      load.bytes.resize(Byte());
      for (uint8_t& b : load.bytes) b = Byte();
      step = load;
      break;
    }
    case Action::kEditorVisit: {
      EditorVisit visit;
      visit.steps = Byte();
      const uint8_t scale = Byte();
      visit.scale = scale < Count(kScales) ? kScales[scale] : Double();
      visit.width = Word();
      visit.height = Word();
      visit.window = Long();
      step = visit;
      break;
    }
    case Action::kRenderMode:
      step = RenderMode{(Byte() & 1) != 0};
      break;
    case Action::kChannelLayout:
      // Any odd byte gives two channels, any even byte one.
      step = ChannelLayout{(Byte() & 1) != 0 ? 2u : 1u};
      break;
    case Action::kIdle:
      step = Idle{1u + Byte() % 4u};
      break;
    case Action::kReload:
    // The modulo never yields kCount; it shares Reload's case so the switch covers every
    // enumerator.
    case Action::kCount:
      step = Reload{};
      break;
  }
  return true;
}

// ---- Writing ------------------------------------------------------------------------------------------------

void SessionWriter::Byte(uint8_t value) { mBytes.push_back(value); }

void SessionWriter::Word(uint16_t value) {
  Byte(static_cast<uint8_t>(value));
  Byte(static_cast<uint8_t>(value >> 8));
}

void SessionWriter::Long(uint32_t value) {
  Word(static_cast<uint16_t>(value));
  Word(static_cast<uint16_t>(value >> 16));
}

void SessionWriter::Double(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Long(static_cast<uint32_t>(bits));
  Long(static_cast<uint32_t>(bits >> 32));
}

void SessionWriter::Rate(double rate) {
  const int index = IndexOf(kRates, rate);
  // Table index, or kRaw followed by the eight bytes of the value.
  Byte(index >= 0 ? static_cast<uint8_t>(index) : kRaw);
  if (index < 0) Double(rate);
}

// Exact match in the given table, else kRaw and four raw bytes; the caller must pass the table the
// reader will use for this field.
void SessionWriter::Frames(uint32_t frames, const uint32_t* table, size_t count) {
  const auto at = std::find(table, table + count, frames);
  Byte(at != table + count ? static_cast<uint8_t>(at - table) : kRaw);
  if (at == table + count) Long(frames);
}

// Uses a grid tag only when tag/200 reproduces the value: 0.25 gives grid 50 and 50/200 is 0.25;
// 0.2501 also truncates to 50 but fails Same and falls through. -0.0 passes the range test, yet
// 0/200 is +0.0, so it takes edge tag 201; NaN fails both comparisons.
void SessionWriter::Normalised(double value) {
  const double grid = value * 200.0;
  if (grid >= 0.0 && grid <= 200.0 && Same(static_cast<uint8_t>(grid) / 200.0, value)) {
    Byte(static_cast<uint8_t>(grid));
    return;
  }
  const int edge = IndexOf(kNormalisedEdges, value);
  Byte(edge >= 0 ? static_cast<uint8_t>(kGridTags + edge) : kRaw);
  if (edge < 0) Double(value);
}

void SessionWriter::Plain(double value) {
  // Inverse of the reader's grid: 1.0 gives 105, tag 105; 0.05 gives 100.25, truncates to 100,
  // which reads back as 0, so it takes edge tag 202; -21 gives -5, outside the grid, edge tag 209.
  const double grid = value * 5.0 + 100.0;
  if (grid >= 0.0 && grid <= 200.0 && Same((static_cast<uint8_t>(grid) - 100) / 5.0, value)) {
    Byte(static_cast<uint8_t>(grid));
    return;
  }
  const int edge = IndexOf(kPlainEdges, value);
  Byte(edge >= 0 ? static_cast<uint8_t>(kGridTags + edge) : kRaw);
  if (edge < 0) Double(value);
}

void SessionWriter::Level(double value) {
  const int index = IndexOf(kLevels, value);
  Byte(index >= 0 ? static_cast<uint8_t>(index) : kRaw);
  if (index < 0) Double(value);
}

// Exact string match against the table, else kRaw, a length byte and the bytes, with text past
// kMaxTextLength dropped.
void SessionWriter::Text(const std::string& text) {
  for (size_t i = 0; i < Count(kTexts); ++i)
    if (text == kTexts[i]) {
      Byte(static_cast<uint8_t>(i));
      return;
    }
  Byte(kRaw);
  const size_t n = std::min(text.size(), kMaxTextLength);
  Byte(static_cast<uint8_t>(n));
  for (size_t i = 0; i < n; ++i) Byte(static_cast<uint8_t>(text[i]));
}

// Writes the fields in the order Next reads them; steps without fields write only the action byte.
SessionWriter& SessionWriter::Add(const SessionStep& step) {
  Byte(static_cast<uint8_t>(step.index()));
  std::visit(
      [this](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Activation>) {
          Rate(s.sampleRate);
          Frames(s.minFrames, kMinFrames, Count(kMinFrames));
          Frames(s.maxFrames, kMaxFrames, Count(kMaxFrames));
        } else if constexpr (std::is_same_v<T, ProcessRun>) {
          // Clamped to 1..256 so that the reader's 1 + Byte() gives back the same count.
          Byte(static_cast<uint8_t>(std::clamp<uint32_t>(s.blocks, 1, 256) - 1));
          Byte(static_cast<uint8_t>(s.pattern));
          if (s.pattern == BlockPattern::kFixed) Frames(s.frames, kBlockFrames, Count(kBlockFrames));
          Byte(static_cast<uint8_t>(s.signal.kind));
          Level(s.signal.level);
          Byte(s.signal.specials);
          Byte(static_cast<uint8_t>((s.wide ? 1 : 0) | (s.inPlace ? 2 : 0) | (s.accumulate ? 4 : 0) |
                                    (s.notes ? 8 : 0)));
          // An eventParam at or past kParamCount is written as focus 0, which the reader turns
          // into kParamCount + 1.
          const uint32_t focus = s.eventParam < kParamCount ? s.eventParam + 1 : 0;
          // eventsPerBlock keeps only its low four bits; 17 is written as 1.
          Byte(static_cast<uint8_t>((s.eventsPerBlock & 15) | (focus << 4)));
          Word(static_cast<uint16_t>(s.seed));
        } else if constexpr (std::is_same_v<T, ParamChange>) {
          Byte(static_cast<uint8_t>(s.index));
          Normalised(s.normalised);
        } else if constexpr (std::is_same_v<T, ParamText>) {
          Byte(static_cast<uint8_t>(s.index));
          Text(s.text);
        } else if constexpr (std::is_same_v<T, LoadValues>) {
          Byte(s.framing);
          for (double v : s.values) Plain(v);
        } else if constexpr (std::is_same_v<T, LoadBytes>) {
          Byte(s.framing);
          // The count must fit the reader's single length byte, so longer payloads lose their
          // tail.
          const size_t n = std::min<size_t>(s.bytes.size(), 255);
          Byte(static_cast<uint8_t>(n));
          mBytes.insert(mBytes.end(), s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        } else if constexpr (std::is_same_v<T, EditorVisit>) {
          Byte(s.steps);
          const int scale = IndexOf(kScales, s.scale);
          Byte(scale >= 0 ? static_cast<uint8_t>(scale) : kRaw);
          if (scale < 0) Double(s.scale);
          // Width and height keep only their low sixteen bits, as the reader reads one Word each.
          Word(static_cast<uint16_t>(s.width));
          Word(static_cast<uint16_t>(s.height));
          Long(s.window);
        } else if constexpr (std::is_same_v<T, RenderMode>) {
          Byte(s.offline ? 1 : 0);
        } else if constexpr (std::is_same_v<T, ChannelLayout>) {
          // Any channel count other than 2 is written as one channel.
          Byte(s.channels == 2 ? 1 : 0);
        } else if constexpr (std::is_same_v<T, Idle>) {
          Byte(static_cast<uint8_t>((std::clamp<uint32_t>(s.rounds, 1, 4) - 1)));
        }
      },
      step);
  return *this;
}

}  // namespace ondrell::fuzz
