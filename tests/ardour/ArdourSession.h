#pragma once
// What the Ardour tests share: Ardour 7's programs, running them and reading the facts the Lua scripts print, and a
// test folder whose home Ardour uses instead of the user's.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorl_ardour {

inline constexpr const char* kLua = "/usr/bin/ardour7-lua";
inline constexpr const char* kArdourLibs = "/usr/lib/ardour7";

// The four frequency selectors: parameter index and number of entries.
extern const std::map<int, int> kSelectors;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

CommandResult RunCommand(const std::string& command);

std::string Quoted(const std::filesystem::path& path);

// The lines of the output that start with tag, split into words after it.
std::vector<std::vector<std::string>> Facts(const std::string& output, const std::string& tag);

// A fresh folder <temp>/<name>-<pid> with a home/ that HOME and the XDG configuration and cache folders point
// into, so that Ardour's configuration, scan log and scan cache never touch the user's. Returns the folder.
std::filesystem::path MakeIsolatedRoot(const std::string& name);

// ardour7-lua running `script` in `mode` on the session in root/session with the plug-in name "quorl", then
// `extra` arguments, limited to `seconds`.
CommandResult RunLua(int seconds, const std::string& script, const std::string& mode,
                     const std::filesystem::path& root, const std::string& extra = "");

}  // namespace quorl_ardour
