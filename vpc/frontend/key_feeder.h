// Plays key-script actions into a machine at the pace a program takes them.
//
// A keystroke is pressed only once the one before it has left the keyboard
// (the BIOS buffer and the controller are empty: taken, or never put there,
// as with a hotkey a resident program swallows) and the guest has since asked
// the BIOS for a key and found none: then the program has dealt with the key
// and waits for the next. A program that never asks (it reads the ports
// itself, or works on) gets the next key a settle time after it took the last.
// {wait} and {dump} wait for the same moment, so that a dump shows the screen
// after the program has handled the keys before it.
//
// Only asks seen after the feeder found the key taken count: a program that
// took the key and asked again within one slice is caught at its next ask,
// which comes soon, since a waiting program asks again and again.
//
// The feeder is driven between slices of the machine's run: service() acts on
// whatever is due, and wants_service() tells the run loop to stop its slices.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "vpc/frontend/key_script.h"
#include "vpc/frontend/keys.h"

namespace qvn::vpc::frontend {

// What the feeder needs of a machine (MachineKeyboard adapts the real one).
class KeyboardTarget {
 public:
  virtual ~KeyboardTarget() = default;
  virtual void send(const ScanEvent& event) = 0;
  virtual bool keyboard_idle() const = 0;
  virtual std::uint64_t key_waits() const = 0;
  // The shell's prompt waits for a command line and nothing is typed yet.
  virtual bool shell_waiting() const = 0;
  virtual bool stopped() const = 0;
  virtual double virtual_seconds() const = 0;
};

class KeyFeeder {
 public:
  static constexpr double kDefaultSettleSeconds = 1.0;

  explicit KeyFeeder(std::function<void()> on_dump = {}, double settle_seconds = kDefaultSettleSeconds);

  void append(const std::vector<ScriptAction>& actions);
  void append(const ScriptAction& action);

  // Carries out every action that is due now.
  void service(KeyboardTarget& target);
  // service() would act now, or the feeder has just become finished.
  bool wants_service(const KeyboardTarget& target) const;

  // Every action is done and the guest has dealt with the last key.
  bool finished() const { return pending_.empty() && state_ == State::kReady; }
  // Since the last key was taken (or the last wait ended) the guest has asked
  // for a key and found none, or sits at the shell prompt, or has stopped.
  bool guest_waits(const KeyboardTarget& target) const;

  std::uint64_t keys_pressed() const { return keys_pressed_; }

 private:
  enum class State { kReady, kAwaitTake, kAwaitAsk, kWaiting, kAwaitPrompt };

  bool due(const KeyboardTarget& target) const;
  void mark(const KeyboardTarget& target);

  std::function<void()> on_dump_;
  double settle_seconds_;
  std::deque<ScriptAction> pending_;
  State state_ = State::kReady;
  std::uint64_t waits_mark_ = 0;
  double time_mark_ = 0;
  double wait_until_ = 0;
  std::uint64_t keys_pressed_ = 0;
};

}  // namespace qvn::vpc::frontend
