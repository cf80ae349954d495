// quorl-host: a command-line host for audio plug-ins (CLAP, VST 2.4 and, on Linux, LV2). Lists plug-ins and parameters, sets parameters,
// renders audio files, saves and loads state, reports latency and measures magnitude responses.

#include "tools/host/AudioFile.h"
#include "tools/host/Bench.h"
#include "tools/host/PluginFormat.h"
#include "tools/host/Render.h"
#include "tools/host/Response.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace ondrell::host;

namespace {

// Printed to stdout for -h/--help and to stderr when fewer than two positional arguments are
// given. The option names and defaults here must stay in step with Parse and with the fallbacks
// that main and WriteSweep use.
const char kUsage[] =
    "usage: quorl-host COMMAND PLUGIN [ARGS] [OPTIONS]\n"
    "  (PLUGIN: a .clap file, a VST2 .so or .dll file, a .vst3 bundle, or an LV2 bundle folder .lv2)\n"
    "\n"
    "commands:\n"
    "  list     PLUGIN                  the plug-ins the file offers\n"
    "  params   PLUGIN                  parameters with values, ranges and value texts\n"
    "  info     PLUGIN                  audio ports, latency and tail after activation\n"
    "  render   PLUGIN IN OUT           render a WAV/FLAC file (OUT: .wav float, .flac 24-bit)\n"
    "  response PLUGIN                  measure the magnitude response, print a table\n"
    "  bench    PLUGIN                  CPU time to process --seconds of stereo noise at --rate\n"
    "  sweep    OUT                     write a test signal: a logarithmic sine sweep 20 Hz .. 20 kHz\n"
    "\n"
    "options:\n"
    "  --plugin ID             which plug-in of the file (default: the first; LV2: the plug-in's URI)\n"
    "  --set NAME=TEXT         set a parameter from its display text (case ignored), e.g. --set \"MF Level 1=6 dB\";\n"
    "                          an unknown name or text stops with what is accepted\n"
    "  --set-value NAME=VALUE  set a parameter to a value in the plug-in's own unit (LV2: NAME may be the symbol)\n"
    "  --load-state FILE       load a saved state before the settings are applied\n"
    "  --save-state FILE       save the state at the end\n"
    "  --block N               block size (default 512)\n"
    "  --offline | --realtime  render mode (default realtime)\n"
    "  --compensate-latency    remove the plug-in's latency from the rendered file\n"
    "  --tail-frames N         render N frames of silence after the input\n"
    "  --64bit                 use 64-bit buffers when the plug-in supports them\n"
    "  --channels N            track channels (response/info; default 2, render: the file's)\n"
    "  --rate HZ               sample rate for response/info (default 48000)\n"
    "  --method sweep|impulse  response measurement (default sweep)\n"
    "  --level DB              test signal level in dBFS (default -20)\n"
    "  --at F1,F2,...          frequencies for the response table\n"
    "  --png FILE              also plot the response as a PNG picture\n"
    "  --points N              points of the plotted curve (default 61)\n"
    "  --seconds S             length of the sweep (default 3) or of the audio bench measures (default 60)\n"
    "  --instances N           bench N instances side by side (e.g. 2 mono instances for stereo)\n";

// Holds everything Parse reads from the command line. Fields left unset keep the defaults below,
// and for the optionals each command chooses its own fallback.
struct Options {
  std::string command, pluginPath, pluginId, in, out;
  // Kept in command-line order and applied in that order by ApplySettings, so a name given twice
  // ends with its last value queued.
  std::vector<std::pair<std::string, std::string>> setTexts, setValues;
  std::string loadState, saveState, png;
  RenderOptions render;
  // Empty means each command chooses: 2 for response, info, bench and sweep, and the input file's
  // channel count for render.
  std::optional<uint32_t> channels;
  double rate = 48000.0;
  ResponseMethod method = ResponseMethod::Sweep;
  double levelDb = -20.0;
  std::vector<double> at;
  int points = 61;
  std::optional<double> seconds;  // per command: sweep 3, bench 60
  uint32_t instances = 1;
};

// Every error path ends here: the message goes to stderr with the tool's name and the process
// exits with status 1, so callers need no return value after a call.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "quorl-host: %s\n", message.c_str());
  std::exit(1);
}

// Accepts only text that strtod consumes completely and whose value is finite; "12abc", an empty
// string and "inf" all stop the command, naming the option given in what.
double Number(const std::string& text, const char* what) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) Fail(std::string("not a number for ") + what + ": " + text);
  return v;
}

// Whole numbers from minimum to 1e9. For example "--block 0" fails the minimum of 1 and "--block
// 256.5" fails the floor check, while "1e3" passes as 1000 because Number accepts exponent
// notation.
uint32_t Count(const std::string& text, const char* what, uint32_t minimum) {
  const double v = Number(text, what);
  if (v < minimum || v > 1e9 || v != std::floor(v)) Fail(std::string("bad value for ") + what + ": " + text);
  return static_cast<uint32_t>(v);
}

// Splits at the first '=', so a value may itself contain '=' ("A=b=c" gives name "A" and value
// "b=c"); an empty name is refused and an empty value is kept.
std::pair<std::string, std::string> Assignment(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) Fail("expected NAME=VALUE, got: " + text);
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// Options and positionals may be interleaved; positionals are collected in order and interpreted
// only once the loop ends.
Options Parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the following argument as this option's value by advancing the loop index, so that
    // value is never seen as an option or a positional.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--plugin") o.pluginId = next();
    else if (a == "--set") o.setTexts.push_back(Assignment(next()));
    else if (a == "--set-value") o.setValues.push_back(Assignment(next()));
    else if (a == "--load-state") o.loadState = next();
    else if (a == "--save-state") o.saveState = next();
    else if (a == "--block") o.render.blockSize = Count(next(), "--block", 1);
    else if (a == "--offline") o.render.offline = true;
    else if (a == "--realtime") o.render.offline = false;
    else if (a == "--compensate-latency") o.render.compensateLatency = true;
    else if (a == "--tail-frames") o.render.extraFrames = Count(next(), "--tail-frames", 0);
    else if (a == "--64bit") o.render.use64 = true;
    else if (a == "--channels") o.channels = Count(next(), "--channels", 1);
    else if (a == "--rate") o.rate = Count(next(), "--rate", 1000);
    else if (a == "--level") o.levelDb = Number(next(), "--level");
    else if (a == "--png") o.png = next();
    else if (a == "--points") o.points = static_cast<int>(Count(next(), "--points", 2));
    else if (a == "--seconds") o.seconds = Number(next(), "--seconds");
    else if (a == "--instances") o.instances = Count(next(), "--instances", 1);
    else if (a == "--method") {
      const std::string m = next();
      if (m == "sweep") o.method = ResponseMethod::Sweep;
      else if (m == "impulse") o.method = ResponseMethod::Impulse;
      else Fail("unknown method: " + m);
    } else if (a == "--at") {
      // Splits at commas, including the last piece: "100,1000" gives 100 and then 1000, and start
      // reaching 9 past the 8-character string ends the loop; "100," ends with an empty piece,
      // which Number refuses.
      std::string list = next();
      size_t start = 0;
      while (start <= list.size()) {
        // A missing comma (npos) is clamped to the string's end so the last piece is taken too.
        const size_t comma = std::min(list.find(',', start), list.size());
        o.at.push_back(Number(list.substr(start, comma - start), "--at"));
        start = comma + 1;
      }
    } else if (a.size() > 1 && a[0] == '-') Fail("unknown option: " + a);
    else positional.push_back(a);
  }
  // With fewer than two positionals the usage goes to stderr and the exit status is 2, unlike the
  // 1 that Fail gives.
  if (positional.size() < 2) {
    std::fputs(kUsage, stderr);
    std::exit(2);
  }
  o.command = positional[0];
  o.pluginPath = positional[1];
  // For sweep the second positional is the output file, not a plug-in; pluginPath holds the same
  // text, but main returns before any library is opened.
  if (o.command == "sweep") {
    if (positional.size() != 2) Fail("sweep needs one output file");
    o.out = positional[1];
  } else if (o.command == "render") {
    if (positional.size() != 4) Fail("render needs an input and an output file");
    o.in = positional[2];
    o.out = positional[3];
  } else if (positional.size() != 2) {
    Fail("unexpected argument: " + positional[2]);
  }
  return o;
}

// Converts through unsigned char so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Tries the exact name, then the name ignoring case, then the symbol, and finally a decimal
// parameter id, so "Gain", "gain" and "3" can all select a parameter. The first match of the
// earliest rule wins, and no match stops the command with every name listed.
const ParamInfo& FindParam(const std::vector<ParamInfo>& params, const std::string& key) {
  for (const auto& p : params)
    if (p.name == key) return p;
  for (const auto& p : params)
    if (Lower(p.name) == Lower(key)) return p;
  for (const auto& p : params)
    if (!p.symbol.empty() && p.symbol == key) return p;
  char* end = nullptr;
  // The id rule applies only when strtoul reads the whole key; "3x" is not taken as an id.
  const unsigned long id = std::strtoul(key.c_str(), &end, 10);
  if (end != key.c_str() && *end == '\0')
    for (const auto& p : params)
      if (p.id == id) return p;
  std::string names;
  for (const auto& p : params) names += (names.empty() ? "" : ", ") + p.name;
  Fail("no parameter named \"" + key + "\"; the parameters are: " + names);
}

// Removes spaces and tabs at both ends; an all-blank string becomes empty.
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Returns false when the file cannot be opened or a read error sets badbit; an empty file gives
// true with no bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

// Truncates any existing file, and the result is the stream's state after the write.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bool(f);
}

// Falls back to "?" when the plug-in gives no text for the value, so printouts and error messages
// always have something to show.
std::string ValueText(HostedPlugin& plugin, uint32_t id, double value) {
  std::string text;
  return plugin.ValueToText(id, value, text) ? text : std::string("?");
}

// The host value of a typed text. A stepped parameter takes one of its entries' texts, matched exactly or else
// ignoring case; any other parameter what the plug-in reads. Anything else stops the command with what is accepted.
double ValueFromText(HostedPlugin& plugin, const ParamInfo& p, const std::string& text) {
  // Stepped parameters are matched only against the texts of their entries; TextToValue is never
  // asked for them.
  if (!p.entryValues.empty()) {
    std::vector<std::string> texts;
    for (double v : p.entryValues) texts.push_back(ValueText(plugin, p.id, v));
    for (size_t k = 0; k < texts.size(); ++k)
      if (texts[k] == text) return p.entryValues[k];
    // The second pass trims the typed text and lowers both sides, so " 6 DB" matches "6 dB". The
    // exact pass runs first so that entries differing only in case still resolve to the one typed.
    for (size_t k = 0; k < texts.size(); ++k)
      if (Lower(texts[k]) == Lower(Trim(text))) return p.entryValues[k];
    std::string accepted;
    for (const auto& t : texts) accepted += (accepted.empty() ? "\"" : ", \"") + t + "\"";
    Fail("\"" + text + "\" is not a value of " + p.name + "; accepted: " + accepted);
  }
  // For other parameters the plug-in parses the text; on refusal, the message shows the range
  // through the plug-in's own texts for its minimum and maximum.
  double value = 0.0;
  if (!plugin.TextToValue(p.id, text, value))
    Fail("\"" + text + "\" is not a value of " + p.name + "; accepted: a number from " +
         ValueText(plugin, p.id, p.minValue) + " to " + ValueText(plugin, p.id, p.maxValue));
  return value;
}

// Loads the state, then applies every --set/--set-value through the plug-in's flush, as a DAW does with values
// changed while the plug-in is not processing.
void ApplySettings(HostedPlugin& plugin, const Options& o) {
  // The state is loaded first so that --set and --set-value override what it holds.
  if (!o.loadState.empty()) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(o.loadState, bytes)) Fail("cannot read " + o.loadState);
    if (!plugin.LoadState(bytes)) Fail("the plug-in refused the state in " + o.loadState);
  }
  // Values are only queued in both loops; they reach the plug-in at FlushParams below.
  const auto params = plugin.Params();
  for (const auto& [name, text] : o.setTexts) {
    const ParamInfo& p = FindParam(params, name);
    plugin.QueueParamValue(p.id, ValueFromText(plugin, p, text));
  }
  for (const auto& [name, text] : o.setValues) {
    const ParamInfo& p = FindParam(params, name);
    const double value = Number(text, p.name.c_str());
    // The range is checked in the plug-in's own unit, the unit of minValue and maxValue; an
    // out-of-range value stops the command instead of being clamped.
    if (value < p.minValue || value > p.maxValue)
      Fail("value " + text + " is outside " + p.name + "'s range " + std::to_string(p.minValue) + " .. " +
           std::to_string(p.maxValue));
    plugin.QueueParamValue(p.id, value);
  }
  plugin.FlushParams();
  plugin.PumpMainThread(0);
}

// Prints one line per parameter with its id, name, value text, raw value, range and default. The
// value is read fresh with GetValue, so it shows what ApplySettings left.
void PrintParams(HostedPlugin& plugin) {
  for (const auto& p : plugin.Params()) {
    double v = 0.0;
    plugin.GetValue(p.id, v);
    std::printf("%3u  %-20s %-14s value %-10.6g range %g .. %g, default %s%s%s\n", p.id, p.name.c_str(),
                ValueText(plugin, p.id, v).c_str(), v, p.minValue, p.maxValue,
                ValueText(plugin, p.id, p.defaultValue).c_str(), p.stepped ? ", stepped" : "",
                p.automatable ? ", automatable" : "");
    // Entry texts are listed only for 2 to 24 entries, which keeps long enumerations from flooding
    // the output.
    if (p.entryValues.size() >= 2 && p.entryValues.size() <= 24) {
      std::string texts;
      for (double x : p.entryValues) texts += (texts.empty() ? "" : " | ") + ValueText(plugin, p.id, x);
      std::printf("     %-20s texts: %s\n", "", texts.c_str());
    }
  }
}

// Counts of the host-side requests the plug-in made, printed after the info command's activation
// cycle.
void PrintRequests(const HostRequests& r) {
  std::printf("host requests: %u restart, %u callback, %u flush, %u latency changed, %u rescan, %u timer ticks\n",
              r.restartRequests, r.callbackRequests, r.flushRequests, r.latencyChanged, r.rescans, r.timerTicks);
}

}  // namespace

// A logarithmic sine sweep from 20 Hz to 20 kHz (or just below Nyquist) at the chosen level.
int WriteSweep(const Options& o) {
  const double seconds = o.seconds.value_or(3.0);
  // Rejects zero or negative lengths and anything over an hour.
  if (!(seconds > 0.0) || seconds > 3600.0) Fail("--seconds must be between 0 and 3600");
  AudioData audio;
  audio.sampleRate = o.rate;
  // At the default 3 s and 48000 Hz this is 144000 frames.
  const size_t frames = static_cast<size_t>(seconds * o.rate);
  // Keeps the top below Nyquist: at 48000 Hz, 0.45 × rate is 21600, so 20 kHz is kept; at 44100 Hz
  // the top becomes 19845 Hz.
  const double f0 = 20.0, f1 = std::min(20000.0, o.rate * 0.45);
  // k is the rate at which the instantaneous frequency f0·e^(kt) grows; with 3 s from 20 Hz to 20
  // kHz, k = ln(1000)/3 ≈ 2.30, reaching f1 exactly at the end. The amplitude turns dBFS into a
  // linear gain, so -20 dB gives 0.1.
  const double k = std::log(f1 / f0) / seconds, amplitude = std::pow(10.0, o.levelDb / 20.0);
  std::vector<double> x(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / o.rate;
    // The phase is the integral of 2π·f0·e^(kt), so the tone follows the exponential sweep without
    // phase jumps.
    x[i] = amplitude * std::sin(2.0 * 3.141592653589793 * f0 * (std::exp(k * t) - 1.0) / k);
  }
  // Every channel gets the same sweep.
  audio.channels.assign(o.channels.value_or(2), x);
  std::string error;
  if (!WriteAudioFile(o.out, audio, error)) Fail(error);
  std::printf("wrote %s: %.1f s sweep %.0f Hz .. %.0f Hz at %.1f dBFS, %zu channels, %.0f Hz\n", o.out.c_str(),
              seconds, f0, f1, o.levelDb, audio.channels.size(), o.rate);
  return 0;
}

// Runs one command: it parses the options, opens the library, creates and configures one instance,
// runs the command and finally saves the state if asked. Any failure exits through Fail.
int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  // The sweep needs no plug-in, so it returns before any library is opened.
  if (o.command == "sweep") return WriteSweep(o);
  std::string error;
  auto library = OpenPluginLibrary(o.pluginPath, error);
  if (!library) Fail(error);
  const auto entries = library->Plugins();
  if (entries.empty()) Fail(o.pluginPath + " offers no plug-in");

  // Prints every entry the library offers and returns before any instance is made, so --save-state
  // has no effect here.
  if (o.command == "list") {
    for (const auto& e : entries) {
      std::string features;
      for (const auto& f : e.features) features += (features.empty() ? "" : ", ") + f;
      std::printf("%s\n  name: %s\n  vendor: %s\n  version: %s\n  description: %s\n  features: %s\n", e.id.c_str(),
                  e.name.c_str(), e.vendor.c_str(), e.version.c_str(), e.description.c_str(), features.c_str());
    }
    return 0;
  }

  // Without --plugin the first entry is used; a given id is not checked against the list, so a
  // wrong one fails in Create.
  std::string id = o.pluginId.empty() ? entries[0].id : o.pluginId;
  AudioData input;
  // Render reads its input first because the file's channel count chooses the instance's channels
  // unless --channels overrides it.
  uint32_t channels = o.channels.value_or(2);
  if (o.command == "render") {
    if (!ReadAudioFile(o.in, input, error)) Fail(error);
    channels = o.channels.value_or(static_cast<uint32_t>(input.channels.size()));
  }
  auto plugin = library->Create(id, channels, error);
  if (!plugin) Fail(error);
  // Settings are applied before every command, params included, so the printed values reflect
  // them.
  ApplySettings(*plugin, o);

  if (o.command == "params") {
    PrintParams(*plugin);
  } else if (o.command == "info") {
    const PortLayout ports = plugin->Ports();
    std::printf("%s (%s)\n  main input: %u channels, main output: %u channels, 64-bit: %s\n", plugin->Name().c_str(),
                plugin->Id().c_str(), ports.inputChannels, ports.outputChannels, ports.supports64 ? "yes" : "no");
    // A refused render mode is reported but not fatal, whereas a refused activation is.
    if (!plugin->SetOffline(o.render.offline)) std::printf("  the plug-in refused the render mode\n");
    if (!plugin->Activate(o.rate, o.render.blockSize)) Fail("the plug-in refused to activate");
    plugin->PumpMainThread(50);
    std::printf("  latency: %u samples at %.0f Hz (%s render mode)\n  tail: %u samples\n", plugin->Latency(), o.rate,
                o.render.offline ? "offline" : "realtime", plugin->Tail());
    // Deactivated before the requests are printed, so the counters include anything the
    // deactivation caused.
    plugin->Deactivate();
    PrintRequests(plugin->Requests());
  } else if (o.command == "render") {
    AudioData output;
    RenderReport report;
    // Render takes block size, mode, latency compensation and tail from o.render; its report feeds
    // the summary lines below.
    if (!Render(*plugin, input, output, o.render, report, error)) Fail(error);
    if (!WriteAudioFile(o.out, output, error)) Fail(error);
    std::printf("rendered %zu frames, %zu -> %zu channels, %.0f Hz, block %u, %s mode%s, %s buffers\n", input.Frames(),
                input.channels.size(), output.channels.size(), input.sampleRate, o.render.blockSize,
                o.render.offline ? "offline" : "realtime", report.renderModeAccepted ? "" : " (refused by the plug-in)",
                report.used64 ? "64-bit" : "32-bit");
    std::printf("latency: %u samples%s\n", report.latency,
                o.render.compensateLatency ? " (compensated)" : " (not compensated)");
    // Restarts are mentioned only when the plug-in asked for any.
    if (report.restarts)
      std::printf("the plug-in asked for %u restart(s); latency after the last one: %u samples\n", report.restarts,
                  report.finalLatency);
  } else if (o.command == "response") {
    ResponseOptions ro;
    ro.method = o.method;
    ro.sampleRate = o.rate;
    ro.channels = channels;
    ro.levelDb = o.levelDb;
    ro.render = o.render;
    std::vector<double> table = o.at;
    // The default table has eleven frequencies from 20 Hz to 20 kHz.
    if (table.empty()) table = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 20000};
    std::vector<ResponsePoint> points;
    if (!MeasureResponse(*plugin, ro, table, points, error)) Fail(error);
    std::printf("%s, %s, %.0f Hz, level %.1f dBFS\n%s", plugin->Name().c_str(),
                o.method == ResponseMethod::Sweep ? "stepped sine sweep" : "impulse", o.rate, o.levelDb,
                FormatResponseTable(points).c_str());
    if (!o.png.empty()) {
      std::vector<ResponsePoint> curve;
      // The plotted curve stops just under Nyquist: at 48000 Hz, 0.999 × 24000 is 23976, so 20 kHz
      // is kept; at 32000 Hz the top is 15984 Hz.
      const double top = std::min(20000.0, o.rate / 2.0 * 0.999);
      // The plot comes from a second measurement on log-spaced points, separate from the table's
      // measurement.
      if (!MeasureResponse(*plugin, ro, LogSpacedFrequencies(20.0, top, o.points), curve, error)) Fail(error);
      if (!WriteResponsePlot(o.png, curve, plugin->Name() + ": magnitude response", error)) Fail(error);
      std::printf("plot written to %s\n", o.png.c_str());
    }
  } else if (o.command == "bench") {
    BenchOptions bo;
    bo.seconds = o.seconds.value_or(60.0);
    bo.sampleRate = o.rate;
    bo.blockSize = o.render.blockSize;
    bo.use64 = o.render.use64;
    // Further instances with the same settings, e.g. two mono instances for a stereo track.
    std::vector<std::unique_ptr<HostedPlugin>> extra;
    // Starts with the first instance and holds raw pointers; the further instances stay owned by
    // extra, which lives until main returns.
    std::vector<HostedPlugin*> all{plugin.get()};
    for (uint32_t k = 1; k < o.instances; ++k) {
      extra.push_back(library->Create(id, channels, error));
      if (!extra.back()) Fail(error);
      // Each further instance also loads --load-state and gets every --set, so all instances run
      // with identical settings.
      ApplySettings(*extra.back(), o);
      all.push_back(extra.back().get());
    }
    BenchResult r;
    if (!BenchPlugins(all, bo, r, error)) Fail(error);
    std::printf("%s x%u: %.1f s of %.0f Hz audio, block %u, %s buffers\n", plugin->Name().c_str(), o.instances,
                r.audioSeconds, o.rate, o.render.blockSize, bo.use64 ? "64-bit" : "32-bit");
    // The percentage divides thread CPU time by audio length; for example, 0.6 s of CPU for 60 s
    // of audio is 1%.
    std::printf("cpu-seconds %.4f (process %.4f, wall %.4f), %.3f%% of one core, output peak %.3f\n",
                r.threadCpuSeconds, r.processCpuSeconds, r.wallSeconds, 100.0 * r.threadCpuSeconds / r.audioSeconds,
                r.peak);
  } else {
    Fail("unknown command: " + o.command);
  }

  // Only the first instance's state is saved, after the command has run, so after render it holds
  // the state the rendering left.
  if (!o.saveState.empty()) {
    std::vector<uint8_t> bytes;
    if (!plugin->SaveState(bytes)) Fail("the plug-in could not save its state");
    if (!WriteFile(o.saveState, bytes)) Fail("cannot write " + o.saveState);
    std::printf("state saved to %s (%zu bytes)\n", o.saveState.c_str(), bytes.size());
  }
  return 0;
}
