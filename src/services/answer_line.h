// The answer line being typed: its text (at most 255 bytes), the cursor index
// (0 to the length) and the mode, with the edits the line editor's keys make.
// Nothing here draws; the editor rewrites the screen from the changed part.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace slotput::services {

class AnswerLine {
 public:
  static constexpr std::size_t kMaxLength = 255;

  const std::string& text() const { return text_; }
  std::size_t index() const { return index_; }
  bool insert_mode() const { return insert_mode_; }

  // Places characters at the cursor as one group: over the text in overtype
  // mode (lengthening it at its end), between it in insert mode. A group that
  // would make the text longer than the limit is refused whole: false.
  bool place(std::string_view group);
  // Backspace: the character before the cursor; at index 0 the one at it.
  void delete_back();
  // Del: the character at the cursor; nothing at the end.
  void delete_at();
  // Ctrl-End: from the cursor to the end.
  void cut_to_end();
  // Esc: the whole text, the cursor back to 0.
  void clear();
  void move_left();
  void move_home() { index_ = 0; }
  void move_end() { index_ = text_.size(); }
  // Right within the text; false at its end, where a blank is entered instead.
  bool move_right();
  void word_left();
  void word_right();
  // The blanks that Tab enters: up to the next multiple of 8 of the index.
  std::size_t tab_width() const { return 8 - index_ % 8; }
  void toggle_mode() { insert_mode_ = !insert_mode_; }
  void overtype() { insert_mode_ = false; }

  // The first index whose character the edits since the last call may have changed (the
  // text before it is as it was), or kUnchanged when no edit changed the text.
  static constexpr std::size_t kUnchanged = std::numeric_limits<std::size_t>::max();
  std::size_t take_first_change();

 private:
  void changed_from(std::size_t index) { first_change_ = std::min(first_change_, index); }

  std::string text_;
  std::size_t first_change_ = kUnchanged;
  std::size_t index_ = 0;
  bool insert_mode_ = false;
};

}  // namespace slotput::services
