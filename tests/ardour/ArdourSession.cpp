/*
 * Helpers for the Ardour tests: commands run through a shell with standard error merged in, and
 * their output is scanned for tagged fact lines. The environment is pointed at a per-test home
 * folder before ardour7-lua runs on root/session.
 */
#include "tests/ardour/ArdourSession.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace quorl_ardour {

namespace fs = std::filesystem;

const std::map<int, int> kSelectors = {{0, 6}, {1, 4}, {3, 6}, {5, 7}};

CommandResult RunCommand(const std::string& command) {
  CommandResult run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // If popen fails, status stays -1 and output stays empty.
  if (pipe == nullptr) return run;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  // This is the raw wait status from pclose, zero only for a normal exit with code 0.
  run.status = pclose(pipe);
  return run;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<std::vector<std::string>> Facts(const std::string& output, const std::string& tag) {
  std::vector<std::vector<std::string>> facts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind at position 0 tests for a prefix of the tag plus a space. For example, NAME matches
    // "NAME 3 MF 1 Freq", giving 3, MF, 1, Freq, but not "NAMES 3".
    if (line.rfind(tag + " ", 0) != 0) continue;
    std::vector<std::string> words;
    std::istringstream in(line.substr(tag.size() + 1));
    std::string word;
    while (in >> word) words.push_back(word);
    facts.push_back(words);
  }
  return facts;
}

fs::path MakeIsolatedRoot(const std::string& name) {
  const fs::path root = fs::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()));
  // Removal first clears anything an earlier run with the same pid left behind.
  fs::remove_all(root);
  fs::create_directories(root / "home");
  // These are set in this process so that every later command inherits them.
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "home" / ".cache").c_str(), 1);
  return root;
}

CommandResult RunLua(int seconds, const std::string& script, const std::string& mode, const fs::path& root,
                     const std::string& extra) {
  std::string command = "timeout " + std::to_string(seconds) + " " + kLua + " " + script + " " + mode + " " +
                        Quoted(root / "session") + " quorl";
  if (!extra.empty()) command += " " + extra;
  return RunCommand(command);
}

}  // namespace quorl_ardour
