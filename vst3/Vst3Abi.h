/*
 * Every interface class below carries a static Uid, and Is, CopyTo and FromBytes convert between
 * that value and the raw 16-byte TUID buffers that queryInterface and createInstance pass across
 * the boundary. Uid also converts to and from 32-digit hex text, and its constexpr Bytes lets the
 * checks at the end compare a known identifier byte for byte at compile time. The result codes
 * take HRESULT values on Windows and small integers elsewhere, so code must compare against the
 * named constants rather than literal numbers. The enums and string constants supply the flag bits
 * and names the records and interface methods expect, and the layout checks at the end turn any
 * change in a record's size or field offsets into a compile error.
 */
#pragma once
// Our own declarations of the VST 3 binary interface (the 3.7/3.8 ABI): the types, result codes, interface
// identifiers, interfaces, records and constants that the adapter, its tests and the command-line host exchange
// with the other side. An interface is an abstract class of public pure virtual methods in slot order (FUnknown's
// three first, a derived interface continuing its base's numbering), without data and without a destructor slot:
// the class that implements it has the only virtual destructor. Reference parameters of the interface are
// pointers here. Records are plain structs; the static_asserts at the end pin their sizes and field offsets, which
// are the same on x86-64 Linux and Win64. Names are the interface's own, so they read like the standard.
// Calling convention: the Win64 declarations say __stdcall, which the x64 compilers ignore, so none is written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ondrell::vst3 {

// ---- Scalar types -------------------------------------------------------------------------------------------

using tresult = int32_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;  // one UTF-16 unit on both systems (not wchar_t)
using String128 = char16[128];
using FIDString = const char8*;
using TUID = char[16];
using ParamID = uint32_t;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64_t;
using TQuarterNotes = double;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;
using SpeakerArrangement = uint64_t;

// ---- Result codes -------------------------------------------------------------------------------------------

inline constexpr tresult kResultOk = 0;
// kResultTrue has the same value as kResultOk, so a caller cannot tell "ok" from "true";
// kResultFalse is a separate non-error answer.
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
#if defined(_WIN32)
// On Windows these are HRESULT codes with the top bit set, so after the cast each failure is a
// negative tresult.
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// Here only kNoInterface is negative and the other failures are small positive numbers, so the
// sign of a result tells failure apart on Windows only; testing equality with kResultOk is the
// check that works on both systems.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// ---- Identifiers --------------------------------------------------------------------------------------------

// An interface or class identifier, written as four 32-bit words. Linux lays the words out big-endian one after
// the other; Windows as a COM GUID: the first word little-endian, then each half of the second word
// little-endian, then the last two words big-endian. The text form is the words as 32 upper-case hex digits.
struct Uid {
  // The words in the order the text form and brace initializers use; a default Uid is all zero.
  uint32_t l1 = 0, l2 = 0, l3 = 0, l4 = 0;

  // Bytes is constexpr so the static_asserts at the end can check it. Worked example with
  // IComponent::iid (0xE831FF31, 0xF2D54301, ...): on Linux it starts E8 31 FF 31 F2 D5 43 01, and
  // on Windows it starts 31 FF 31 E8 D5 F2 01 43; both end 92 8E BB EE 25 69 78 02.
  constexpr std::array<char, 16> Bytes() const {
    std::array<char, 16> b{};
    const auto big = [&b](size_t at, uint32_t w) {
      // Writes w most significant byte first, shifting by 24, 16, 8 and then 0.
      for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xFF);
    };
#if defined(_WIN32)
    // Windows stores the first word least significant byte first: b[0] gets bits 0 to 7.
    for (size_t i = 0; i < 4; ++i) b[i] = static_cast<char>((l1 >> (8 * i)) & 0xFF);
    // The upper half of l2 goes to b[4..5] and the lower half to b[6..7], each low byte first; for
    // 0xF2D54301 that gives D5 F2 01 43.
    b[4] = static_cast<char>((l2 >> 16) & 0xFF);
    b[5] = static_cast<char>((l2 >> 24) & 0xFF);
    b[6] = static_cast<char>(l2 & 0xFF);
    b[7] = static_cast<char>((l2 >> 8) & 0xFF);
#else
    big(0, l1);
    big(4, l2);
#endif
    // The last two words use the same big-endian order on both systems, so 0x928EBBEE becomes 92
    // 8E BB EE.
    big(8, l3);
    big(12, l4);
    return b;
  }

  // Whether the 16 bytes at tuid are this identifier (false for null).
  bool Is(const void* tuid) const {
    if (tuid == nullptr) return false;
    // Compares against the bytes in this system's order, so tuid must point at 16 readable bytes
    // written in the same order.
    const std::array<char, 16> b = Bytes();
    return std::memcmp(b.data(), tuid, b.size()) == 0;
  }

  // TUID decays to a pointer here, so out must have room for 16 bytes; the bytes are in the same
  // order that Is expects.
  void CopyTo(TUID out) const {
    const std::array<char, 16> b = Bytes();
    std::memcpy(out, b.data(), b.size());
  }

  // The identifier whose 16 bytes, in this system's order, are at tuid.
  static Uid FromBytes(const void* tuid) {
    // Copies into unsigned char so the shifts below see values 0 to 255; with char, which may be
    // signed, a byte like 0xE8 would sign-extend and corrupt the upper bits. tuid must point at 16
    // readable bytes.
    unsigned char b[16];
    std::memcpy(b, tuid, sizeof b);
    const auto big = [&b](size_t at) {
      return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
             static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
    };
#if defined(_WIN32)
    // Undoes the Windows order of Bytes: the first word is rebuilt from four bytes stored low byte
    // first.
    const uint32_t l1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    // b[4..5] hold the upper half of l2 and b[6..7] the lower half, each low byte first, so
    // FromBytes(Bytes()) returns the same words.
    const uint32_t l2 = static_cast<uint32_t>(b[4]) << 16 | static_cast<uint32_t>(b[5]) << 24 |
                        static_cast<uint32_t>(b[6]) | static_cast<uint32_t>(b[7]) << 8;
    return Uid{l1, l2, big(8), big(12)};
#else
    // On Linux all four words are read big-endian, mirroring Bytes.
    return Uid{big(0), big(4), big(8), big(12)};
#endif
  }

  // The 32 upper-case hex digits, NUL-terminated.
  constexpr std::array<char, 33> Text() const {
    // t{} zeroes all 33 characters, and the loop fills only positions 0 to 31, so t[32] stays the
    // terminator.
    std::array<char, 33> t{};
    const uint32_t words[4] = {l1, l2, l3, l4};
    for (size_t w = 0; w < 4; ++w)
      for (size_t i = 0; i < 8; ++i) t[w * 8 + i] = "0123456789ABCDEF"[(words[w] >> (28 - 4 * i)) & 0xF];
    return t;
  }

  // Reads the text form (32 hex digits, either case); false for anything else.
  static constexpr bool FromText(const char* text, Uid& out) {
    // Each word collects exactly eight digits, so no word can overflow.
    uint32_t words[4] = {};
    // The loop returns at the first character that is not a hex digit, including a NUL, so a
    // shorter string fails without reading past its terminator.
    for (size_t i = 0; i < 32; ++i) {
      const char c = text[i];
      uint32_t digit = 0;
      if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<uint32_t>(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<uint32_t>(c - 'a' + 10);
      else
        return false;
      // Shifts four bits per digit; i / 8 moves to the next word after every eight digits, so
      // digit 8 starts words[1].
      words[i / 8] = (words[i / 8] << 4) | digit;
    }
    // Rejects text longer than 32 digits.
    if (text[32] != '\0') return false;
    // out is written only when the whole text parsed, so it is left as it was whenever false is
    // returned.
    out = Uid{words[0], words[1], words[2], words[3]};
    return true;
  }

  // Compares the four words, so two Uids compare equal or unequal the same way on both systems.
  constexpr bool operator==(const Uid&) const = default;
};

// ---- Constants ----------------------------------------------------------------------------------------------

enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
// The values passed as the MediaType and BusDirection arguments of IComponent's bus methods and
// stored in BusInfo.
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
// Bits OR'd together into BusInfo::flags.
enum BusFlags : uint32_t { kDefaultActive = 1, kIsControlVoltage = 2 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
// Values for ProcessSetup::processMode and ProcessData::processMode.
enum ProcessModes : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// Values for symbolicSampleSize; they select which AudioBusBuffers union member holds the channel
// pointers.
enum SymbolicSampleSizes : int32_t { kSample32 = 0, kSample64 = 1 };
// Return values for getTailSamples: zero for no tail, or all bits set for an infinite tail.
inline constexpr uint32_t kNoTail = 0;
inline constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;

// A SpeakerArrangement is a bitmask with one bit per speaker; the empty arrangement has no bits
// set.
inline constexpr SpeakerArrangement kSpeakerArrEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerArrMono = 0x80000;  // speaker M, bit 19
inline constexpr SpeakerArrangement kSpeakerArrStereo = 0x3;    // L bit 0, R bit 1

// Bits OR'd together into ParameterInfo::flags; kIsProgramChange and kIsBypass sit above the low
// flag bits.
enum ParameterFlags : int32_t {
  kNoFlags = 0,
  kCanAutomate = 1,
  kIsReadOnly = 2,
  kIsWrapAround = 4,
  kIsList = 8,
  kIsHidden = 16,
  kIsProgramChange = 0x8000,
  kIsBypass = 0x10000,
};
// The unit identifier for ParameterInfo::unitId when a parameter is not placed in a sub-unit.
inline constexpr UnitID kRootUnitId = 0;
// All bits set, kept apart from real parameter identifiers.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// Each flag is a distinct power of two from 1 to 2048; callers OR them into the flags argument of
// IComponentHandler::restartComponent.
enum RestartFlags : int32_t {
  kReloadComponent = 1,
  kIoChanged = 2,
  kParamValuesChanged = 4,
  kLatencyChanged = 8,
  kParamTitlesChanged = 16,
  kMidiCCAssignmentChanged = 32,
  kNoteExpressionChanged = 64,
  kIoTitlesChanged = 128,
  kPrefetchableSupportChanged = 256,
  kRoutingInfoChanged = 512,
  kKeyswitchChanged = 1024,
  kParamIDMappingChanged = 2048,
};

// Bits of ProcessContext::state. kPlaying, kCycleActive and kRecording describe the transport, and
// each *Valid bit says whether the matching ProcessContext fields carry data.
enum ProcessContextStates : uint32_t {
  kPlaying = 2,
  kCycleActive = 4,
  kRecording = 8,
  kSystemTimeValid = 0x100,
  kProjectTimeMusicValid = 0x200,
  kTempoValid = 0x400,
  kBarPositionValid = 0x800,
  kCycleValid = 0x1000,
  kTimeSigValid = 0x2000,
  kSmpteValid = 0x4000,
  kClockValid = 0x8000,
  kContTimeValid = 0x20000,
  kChordValid = 0x40000,
};

// Bits OR'd together into PFactoryInfo::flags.
enum FactoryFlags : int32_t {
  kNoFactoryFlags = 0,
  kClassesDiscardable = 1,
  kLicenseCheck = 2,
  kComponentNonDiscardable = 8,
  kUnicode = 16,
};
// The cardinality value for a class that allows any number of instances; it is the largest
// int32_t.
inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
// Bits for the classFlags field of PClassInfo2 and PClassInfoW.
enum ComponentFlags : uint32_t { kDistributable = 1, kSimpleModeSupported = 2 };

// The mode argument of IBStream::seek: seek from the start, the current position or the end.
enum SeekModes : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
// The argument of IEditController2::setKnobMode.
enum KnobModes : int32_t { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
// Bits OR'd into the int16_t modifiers argument of IPlugView's key methods.
enum KeyModifiers : int16_t { kShiftKey = 1, kAlternateKey = 2, kCommandKey = 4, kControlKey = 8 };

// Category strings for the category field of the class-info records.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
// The name passed to IEditController::createView to ask for the editor.
inline constexpr const char* kEditorViewType = "editor";
// Platform type strings passed to IPlugView::isPlatformTypeSupported and attached; they say what
// the parent pointer is.
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// ---- Records ------------------------------------------------------------------------------------------------

struct PFactoryInfo {
  // Fixed-size text fields whose sizes set the offsets checked at the end: 64 + 256 + 128 puts
  // flags at 448.
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32_t flags;
};

// cid holds the 16 identifier bytes in this system's order, as Uid::CopyTo writes them.
struct PClassInfo {
  TUID cid;
  int32_t cardinality;
  char8 category[32];
  char8 name[64];
};

// The first four fields match PClassInfo at the same offsets (0, 16, 20, 52), so both records
// begin identically.
struct PClassInfo2 {
  TUID cid;
  int32_t cardinality;
  char8 category[32];
  char8 name[64];
  uint32_t classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

// The same leading fields as PClassInfo2, but name, vendor, version and sdkVersion are UTF-16; 64
// two-byte units push classFlags from 116 to 180.
struct PClassInfoW {
  TUID cid;
  int32_t cardinality;
  char8 category[32];
  char16 name[64];
  uint32_t classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

// name is 128 UTF-16 units (256 bytes) starting at 12, which places busType at 268.
struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32_t channelCount;
  String128 name;
  BusType busType;
  uint32_t flags;
};

// Names one channel of one bus; all three fields are int32_t, 12 bytes in total.
struct RoutingInfo {
  MediaType mediaType;
  int32_t busIndex;
  int32_t channel;
};

// Three int32_t fields end at 12, and sampleRate's 8-byte alignment inserts 4 bytes of padding, so
// it sits at 16.
struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t maxSamplesPerBlock;
  SampleRate sampleRate;
};

// Four bytes of padding after numChannels put silenceFlags at 8; the union at 16 holds either
// float or double channel pointers, as symbolicSampleSize selects.
struct AudioBusBuffers {
  int32_t numChannels;
  uint64_t silenceFlags;
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};

// Four bytes in total: two single bytes followed by a 16-bit mask.
struct Chord {
  uint8_t keyNote;
  uint8_t rootNote;
  int16_t chordMask;
};

struct FrameRate {
  uint32_t framesPerSecond;
  uint32_t flags;
};

// The uint32_t state is followed by 4 bytes of padding so the double sampleRate lands at 8; the
// record ends with 4 bytes of padding after samplesToNextClock, for 112 bytes.
struct ProcessContext {
  uint32_t state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64_t systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  Chord chord;
  int32_t smpteOffsetSubframes;
  FrameRate frameRate;
  int32_t samplesToNextClock;
};

// Declared early so ProcessData can hold pointers to them before the classes are defined below.
class IParameterChanges;
class IEventList;

// Five int32_t fields take 20 bytes, and 4 bytes of padding align the first pointer to 24. inputs
// and outputs point to arrays of numInputs and numOutputs bus buffers.
struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// Three String128 titles of 256 bytes each start at 4, 260 and 516; stepCount at 772 leaves
// defaultNormalizedValue already 8-aligned at 776.
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32_t stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32_t flags;
};

// Edges in pixels; the width is right - left and the height is bottom - top.
struct ViewRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// A note or other event; an effect without event buses only has to accept lists of them.
struct Event {
  // busIndex and sampleOffset fill the first 8 bytes, ppqPosition sits at 8, and flags and type at
  // 16 and 18. The alignas on data skips 4 bytes to reach 24, which with its 24 bytes gives 48 in
  // total.
  int32_t busIndex;
  int32_t sampleOffset;
  TQuarterNotes ppqPosition;
  uint16_t flags;
  uint16_t type;
  alignas(8) unsigned char data[24];  // the union of the event kinds
};

// ---- Interfaces -------------------------------------------------------------------------------------------

class FUnknown {
 public:
  // Each interface's iid is what queryInterface implementations test with Uid::Is against the 16
  // bytes they receive.
  static constexpr Uid iid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32_t addRef() = 0;
  virtual uint32_t release() = 0;

 protected:
  // The protected non-virtual destructor means code holding only an interface pointer cannot
  // delete through it; the object's lifetime is managed through release.
  ~FUnknown() = default;
};

class IBStream : public FUnknown {
 public:
  static constexpr Uid iid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
  // The numBytesRead and numBytesWritten out-parameters report how many bytes were actually moved.
  virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
  // mode takes a SeekModes value; result receives the position after the seek.
  virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
  virtual tresult tell(int64_t* pos) = 0;

 protected:
  ~IBStream() = default;
};

class IPluginBase : public FUnknown {
 public:
  static constexpr Uid iid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;

 protected:
  ~IPluginBase() = default;
};

class IPluginFactory : public FUnknown {
 public:
  // Table slots continue FUnknown's: getFactoryInfo is slot 3 and createInstance is slot 6.
  static constexpr Uid iid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32_t countClasses() = 0;
  virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
  // cid and iid are 16-byte identifiers, not text.
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

 protected:
  ~IPluginFactory() = default;
};

// getClassInfo2 takes slot 7, right after IPluginFactory's createInstance.
class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr Uid iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
  virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;

 protected:
  ~IPluginFactory2() = default;
};

// getClassInfoUnicode takes slot 8 and setHostContext slot 9.
class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr Uid iid{0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931};
  virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;

 protected:
  ~IPluginFactory3() = default;
};

// IComponent's setState and getState have the same signatures as IEditController's, which matters
// to a class that implements both.
class IComponent : public IPluginBase {
 public:
  static constexpr Uid iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
  // classId receives 16 bytes in this system's order, as Uid::CopyTo writes them.
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32_t getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo* bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;

 protected:
  ~IComponent() = default;
};

// IAudioProcessor derives from FUnknown alone, so in an object that also implements IComponent it
// has its own table and is reached only through queryInterface.
class IAudioProcessor : public FUnknown {
 public:
  static constexpr Uid iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
  // inputs and outputs are arrays of numIns and numOuts arrangements, one per bus.
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                     int32_t numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement* arr) = 0;
  // The argument is a SymbolicSampleSizes value.
  virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
  virtual uint32_t getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup* setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData* data) = 0;
  // Returns a tail length in samples, or kNoTail or kInfiniteTail.
  virtual uint32_t getTailSamples() = 0;

 protected:
  ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
 public:
  static constexpr Uid iid{0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0};
  virtual uint32_t getProcessContextRequirements() = 0;

 protected:
  ~IProcessContextRequirements() = default;
};

// Declared early because IEditController's methods name them before their definitions below.
class IComponentHandler;
class IPlugView;

class IEditController : public IPluginBase {
 public:
  static constexpr Uid iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32_t getParameterCount() = 0;
  virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo* info) = 0;
  // The String128 parameter decays to a char16 pointer, so the callee writes into a 128-unit
  // buffer the caller owns.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, char16* string, ParamValue* valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // name is a view type such as kEditorViewType.
  virtual IPlugView* createView(FIDString name) = 0;

 protected:
  ~IEditController() = default;
};

class IEditController2 : public FUnknown {
 public:
  static constexpr Uid iid{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038};
  virtual tresult setKnobMode(int32_t mode) = 0;
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;

 protected:
  ~IEditController2() = default;
};

class IEditControllerHostEditing : public FUnknown {
 public:
  static constexpr Uid iid{0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E};
  virtual tresult beginEditFromHost(ParamID paramID) = 0;
  virtual tresult endEditFromHost(ParamID paramID) = 0;

 protected:
  ~IEditControllerHostEditing() = default;
};

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  static constexpr Uid iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // type is one of the platform type strings, and it tells the view how to read parent.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  // Gives the view the IPlugFrame it calls resizeView on.
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

 protected:
  ~IPlugView() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  static constexpr Uid iid{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};
  // factor scales the view's contents.
  virtual tresult setContentScaleFactor(float factor) = 0;

 protected:
  ~IPlugViewContentScaleSupport() = default;
};

// Linux: a file descriptor became readable (UI thread).
class IEventHandler : public FUnknown {
 public:
  static constexpr Uid iid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};
  virtual void onFDIsSet(int fd) = 0;

 protected:
  ~IEventHandler() = default;
};

// Linux: a repeating timer fired (UI thread).
class ITimerHandler : public FUnknown {
 public:
  static constexpr Uid iid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
  virtual void onTimer() = 0;

 protected:
  ~ITimerHandler() = default;
};

// ---- Host interfaces --------------------------------------------------------------------------------------

class IHostApplication : public FUnknown {
 public:
  // Unlike IPluginFactory::createInstance, which takes FIDString, cid and iid here are TUID and
  // decay to char pointers; both point at 16 identifier bytes.
  static constexpr Uid iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

 protected:
  ~IHostApplication() = default;
};

// The controller reports a user's edit as beginEdit, then any number of performEdit calls, then
// endEdit, all for the same id; restartComponent takes RestartFlags bits.
class IComponentHandler : public FUnknown {
 public:
  static constexpr Uid iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32_t flags) = 0;

 protected:
  ~IComponentHandler() = default;
};

class IPlugFrame : public FUnknown {
 public:
  static constexpr Uid iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

 protected:
  ~IPlugFrame() = default;
};

// Linux: the host's main-thread loop, for a plug-in's timers and file descriptors.
class IRunLoop : public FUnknown {
 public:
  static constexpr Uid iid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
  virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  // milliseconds is the interval between onTimer calls.
  virtual tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

 protected:
  ~IRunLoop() = default;
};

class IParamValueQueue : public FUnknown {
 public:
  // Holds the (sampleOffset, value) points of one parameter within a block; addPoint returns the
  // new point's position through index.
  static constexpr Uid iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
  virtual ParamID getParameterId() = 0;
  virtual int32_t getPointCount() = 0;
  virtual tresult getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) = 0;
  virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) = 0;

 protected:
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
 public:
  // Holds one IParamValueQueue per parameter, indexed from 0 to getParameterCount() - 1.
  static constexpr Uid iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
  virtual int32_t getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32_t index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID* id, int32_t* index) = 0;

 protected:
  ~IParameterChanges() = default;
};

class IEventList : public FUnknown {
 public:
  // getEvent copies an event into the caller's Event record.
  static constexpr Uid iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};
  virtual int32_t getEventCount() = 0;
  virtual tresult getEvent(int32_t index, Event* e) = 0;
  virtual tresult addEvent(Event* e) = 0;

 protected:
  ~IEventList() = default;
};

// ---- Layout checks ----------------------------------------------------------------------------------------

static_assert(sizeof(char16) == 2);
// 64 + 256 + 128 bytes of text put flags at 448, giving 452 bytes.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
// 16 + 4 + 32 + 64 = 116 bytes.
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52);
// 116 + 4 + 128 + 3 * 64 = 440 bytes.
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376);
// The UTF-16 fields double in size: 52 + 128 + 4 + 128 + 3 * 128 = 696 bytes.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);
// 12 + 256 puts busType at 268; adding flags gives 276 bytes.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
// Includes the 4 bytes of padding before sampleRate.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8 && offsetof(ProcessSetup, sampleRate) == 16);
// Includes the 4 bytes of padding after numChannels.
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
// 24 bytes of int32_t fields and padding, then seven 8-byte pointers, gives 80 bytes.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 && offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);
// 4 + 3 * 256 + 4 + 8 + 4 + 4 = 792 bytes.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
              offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(ViewRect) == 16);
// The 4 bytes of padding before data are included, giving 48.
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, ppqPosition) == 8 && offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, data) == 24);
// Includes the padding after state and after samplesToNextClock.
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// One vtable pointer per interface, no data.
static_assert(sizeof(FUnknown) == sizeof(void*) && sizeof(IComponent) == sizeof(void*) &&
              sizeof(IPluginFactory3) == sizeof(void*));

// The identifier example of the interface's documentation, in the byte order of this system.
#if defined(_WIN32)
static_assert(IComponent::iid.Bytes() == std::array<char, 16>{'\x31', '\xFF', '\x31', '\xE8', '\xD5', '\xF2', '\x01',
                                                             '\x43', '\x92', '\x8E', '\xBB', '\xEE', '\x25', '\x69',
                                                             '\x78', '\x02'});
#else
// On Linux the bytes are the words in order, most significant byte first: 0xE831FF31 becomes E8 31
// FF 31.
static_assert(IComponent::iid.Bytes() == std::array<char, 16>{'\xE8', '\x31', '\xFF', '\x31', '\xF2', '\xD5', '\x43',
                                                             '\x01', '\x92', '\x8E', '\xBB', '\xEE', '\x25', '\x69',
                                                             '\x78', '\x02'});
#endif

}  // namespace ondrell::vst3
