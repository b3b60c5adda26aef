// A keyboard that plays a script of key presses. Keys are given in bursts: the
// keys of one burst arrive together (a paste, or keys typed ahead), so while
// some of a burst are left a key is waiting; the next burst comes only when the
// program waits for a key. An interruption in the script cuts the wait that
// meets it short, as a resize does. When the script runs out, no more keys can
// come.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keyboard.h"
#include "platform/stop.h"

namespace slotput::test_support {

class ScriptedKeyboard : public platform::Keyboard {
 public:
  using Burst = std::vector<platform::PcKey>;

  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::vector<Burst> bursts)
      : bursts_(std::make_move_iterator(bursts.begin()), std::make_move_iterator(bursts.end())) {}

  void add(Burst burst) { bursts_.push_back(std::move(burst)); }
  // The next wait for a key is interrupted instead of given the next burst.
  void interrupt() { bursts_.push_back(std::nullopt); }
  // One burst of character keys.
  void type(std::string_view text) {
    Burst burst;
    for (const char c : text) burst.push_back({static_cast<std::uint8_t>(c), 0});
    add(std::move(burst));
  }
  // Each character its own burst, as typed one at a time.
  void type_slowly(std::string_view text) {
    for (const char c : text) add({{static_cast<std::uint8_t>(c), 0}});
  }
  void press(platform::PcKey key) { add({key}); }

  // Called each time the program waits for the next burst, the last time too.
  void on_wait(std::function<void()> hook) { on_wait_ = std::move(hook); }

  std::optional<platform::PcKey> read_key() override {
    if (!key_waiting()) {
      if (on_wait_) on_wait_();
      if (bursts_.empty()) raise_error(62);
      if (take_interruption()) return std::nullopt;
      ++waits_;
      current_ = std::move(*bursts_.front());
      next_ = 0;
      bursts_.pop_front();
      if (current_.empty()) return read_key();
    }
    return current_[next_++];
  }
  bool key_waiting() override { return next_ < current_.size(); }
  void discard_waiting_keys() override {
    next_ = current_.size();
    log_ += "discard;";
  }
  void pause_briefly() override { log_ += "pause;"; }
  // Takes no burst; only an interruption at the front of the script.
  platform::Wait wait_for_key() override {
    if (take_interruption()) return platform::Wait::interrupted;
    log_ += "wait;";
    return platform::Wait::ended;
  }

  // How often the program waited for a burst.
  int waits() const { return waits_; }
  const std::string& log() const { return log_; }

 private:
  bool take_interruption() {
    if (bursts_.empty() || bursts_.front()) return false;
    bursts_.pop_front();
    log_ += "interrupted;";
    return true;
  }

  std::deque<std::optional<Burst>> bursts_;  // nullopt: an interruption
  Burst current_;                            // the burst being read, up to next_
  std::size_t next_ = 0;
  int waits_ = 0;
  std::string log_;
  std::function<void()> on_wait_;
};

}  // namespace slotput::test_support
