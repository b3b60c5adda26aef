// A terminal device in memory: keeps every write and the latest exit sequence,
// and reports the size and resizes that a test sets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal_device.h"

namespace slotput::test_support {

class FakeTerminalDevice : public platform::TerminalDevice {
 public:
  void write_all(std::string_view bytes) override {
    if (on_write_) on_write_();
    writes_.emplace_back(bytes);
    events_.push_back("write");
  }
  std::optional<platform::ScreenSize> current_size() override { return size_; }
  bool take_resized() override { return std::exchange(resized_, false); }
  void set_exit_sequence(std::string_view bytes) override {
    exit_sequence_ = bytes;
    events_.push_back("exit sequence");
  }

  // The terminal now has `size` (nullopt: it does not tell) and says it was resized.
  void resize(std::optional<platform::ScreenSize> size) {
    size_ = size;
    resized_ = true;
  }

  // Called at each write, before it is kept: what a signal during the write would find.
  void on_write(std::function<void()> hook) { on_write_ = std::move(hook); }

  const std::vector<std::string>& writes() const { return writes_; }
  // "write" and "exit sequence" in the order they happened.
  const std::vector<std::string>& events() const { return events_; }
  const std::string& exit_sequence() const { return exit_sequence_; }

 private:
  std::vector<std::string> writes_;
  std::vector<std::string> events_;
  std::string exit_sequence_;
  std::optional<platform::ScreenSize> size_;
  bool resized_ = false;
  std::function<void()> on_write_;
};

}  // namespace slotput::test_support
