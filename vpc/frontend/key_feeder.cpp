#include "vpc/frontend/key_feeder.h"

#include <utility>

namespace qvn::vpc::frontend {

KeyFeeder::KeyFeeder(std::function<void()> on_dump, double settle_seconds)
    : on_dump_(std::move(on_dump)), settle_seconds_(settle_seconds) {}

void KeyFeeder::append(const std::vector<ScriptAction>& actions) {
  pending_.insert(pending_.end(), actions.begin(), actions.end());
}

void KeyFeeder::append(const ScriptAction& action) { pending_.push_back(action); }

void KeyFeeder::mark(const KeyboardTarget& target) {
  waits_mark_ = target.key_waits();
  time_mark_ = target.virtual_seconds();
}

bool KeyFeeder::guest_waits(const KeyboardTarget& target) const {
  if (target.stopped()) return true;
  if (!target.keyboard_idle()) return false;
  return target.key_waits() > waits_mark_ || target.shell_waiting();
}

// Whether the current state is over, so that the next action may start.
bool KeyFeeder::due(const KeyboardTarget& target) const {
  switch (state_) {
    case State::kReady:
      return true;
    case State::kAwaitTake:
      return target.keyboard_idle() || target.stopped();
    case State::kAwaitAsk:
      return guest_waits(target) || target.virtual_seconds() - time_mark_ >= settle_seconds_;
    case State::kWaiting:
      return target.virtual_seconds() >= wait_until_ || target.stopped();
    case State::kAwaitPrompt:
      return (target.keyboard_idle() && target.shell_waiting()) || target.stopped();
  }
  return false;
}

bool KeyFeeder::wants_service(const KeyboardTarget& target) const {
  if (state_ == State::kReady) return !pending_.empty();
  return due(target);
}

void KeyFeeder::service(KeyboardTarget& target) {
  while (due(target)) {
    switch (state_) {
      case State::kAwaitTake:
        mark(target);
        state_ = State::kAwaitAsk;
        continue;
      case State::kWaiting:
        mark(target);
        state_ = State::kReady;
        break;
      case State::kAwaitAsk:
      case State::kAwaitPrompt:
        state_ = State::kReady;
        break;
      case State::kReady:
        break;
    }
    if (pending_.empty()) return;
    if (target.stopped()) {
      // Nobody is left to type to; a dump still shows the last screen.
      for (const auto& a : pending_) {
        if (a.kind == ScriptAction::Kind::kDump && on_dump_) on_dump_();
      }
      pending_.clear();
      return;
    }
    const ScriptAction action = pending_.front();
    pending_.pop_front();
    switch (action.kind) {
      case ScriptAction::Kind::kKey:
        for (const auto& e : scan_events(action.stroke)) target.send(e);
        ++keys_pressed_;
        state_ = State::kAwaitTake;
        break;
      case ScriptAction::Kind::kWait:
        wait_until_ = target.virtual_seconds() + action.seconds;
        state_ = State::kWaiting;
        break;
      case ScriptAction::Kind::kDump:
        if (on_dump_) on_dump_();
        break;
      case ScriptAction::Kind::kAwaitPrompt:
        state_ = State::kAwaitPrompt;
        break;
    }
  }
}

}  // namespace qvn::vpc::frontend
