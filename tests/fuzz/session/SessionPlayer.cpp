/*
 * Records each player's first fault, spends its frame budget and checks audio-thread calls, and
 * drives a script through a player. PlaySession opens the player, then reads, plays and checks one
 * step at a time until a fault or the script's end, and calls Close in both cases.
 */
#include "tests/fuzz/session/SessionPlayer.h"

#include <cstdio>
#include <variant>

namespace ondrell::fuzz {

void SessionPlayer::BeginStep(size_t number, const char* name) {
  mStepNumber = number;
  mStepName = name;
}

void SessionPlayer::Fail(const std::string& what) {
  // A later fault never overwrites the first, so the report names the step where things first went
  // wrong.
  if (!mFault.empty()) return;
  mFault = "step " + std::to_string(mStepNumber) + " (" + mStepName + "): " + what;
}

bool SessionPlayer::TakeFrames(uint32_t frames) {
  // All or nothing: a request larger than what is left takes nothing, so the unsigned budget never
  // wraps below zero.
  if (frames > mFramesLeft) return false;
  mFramesLeft -= frames;
  return true;
}

std::string SessionPlayer::BadOutput(double value) const {
  char text[160];
  if (std::isfinite(value))
    std::snprintf(text, sizeof text, "runaway output %.9g (loudest input so far %.9g)", value, mLoudestInput);
  else
    std::snprintf(text, sizeof text, "non-finite output %g", value);
  return text;
}

SessionPlayer::AudioThreadCall::AudioThreadCall(SessionPlayer& player, const char* call)
    : mPlayer(player), mCall(call) {}

// Reads the scope's counts as the object goes out of scope, so everything done between
// construction and the end of the enclosing call is counted.
SessionPlayer::AudioThreadCall::~AudioThreadCall() {
  const int64_t allocations = mScope.allocations();
  const int64_t locks = mScope.locks();
  if (allocations > 0 || locks > 0)
    mPlayer.Fail(std::string(mCall) + " on the audio thread made " + std::to_string(allocations) +
                 " heap allocation(s) and took " + std::to_string(locks) + " lock(s)");
}

std::string PlaySession(std::span<const uint8_t> script, SessionPlayer& player) {
  SessionReader reader(script);
  player.Open();
  if (!player.Failed()) player.CheckInvariants();
  SessionStep step;
  size_t number = 0;
  while (!player.Failed() && reader.Next(step)) {
    player.BeginStep(++number, StepName(step));
    std::visit([&player](const auto& s) { player.Play(s); }, step);
    if (!player.Failed()) player.CheckInvariants();
  }
  // Close gets the number one past the last step played, so a fault during teardown is reported
  // under "close".
  player.BeginStep(number + 1, "close");
  player.Close();
  return player.Fault();
}

}  // namespace ondrell::fuzz
