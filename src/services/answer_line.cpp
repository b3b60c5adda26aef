/*
 * Edits the text of an answer line in place, keeping the cursor between 0 and the text's length.
 * Edits lower one shared mark to the index where they begin, so several add up to the earliest one
 * until take_first_change() collects it.
 */
#include "services/answer_line.h"

#include <algorithm>
#include <utility>

namespace slotput::services {
namespace {

bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool AnswerLine::place(std::string_view group) {
  const std::size_t length = text_.size();
  // With 10 characters and the cursor at 8, a group of 4 gives 14 when inserting, 12 when
  // overtyping.
  const std::size_t grown =
      insert_mode_ ? length + group.size() : std::max(length, index_ + group.size());
  // Refused before anything is touched: text, cursor and mark stay as they were.
  if (grown > kMaxLength) return false;
  changed_from(index_);
  if (insert_mode_) {
    text_.insert(index_, group.data(), group.size());
  } else {
    text_.resize(grown);
    text_.replace(index_, group.size(), group.data(), group.size());
  }
  index_ += group.size();
  return true;
}

void AnswerLine::delete_back() {
  if (text_.empty()) return;
  if (index_ > 0) --index_;
  changed_from(index_);
  text_.erase(index_, 1);
}

void AnswerLine::delete_at() {
  if (index_ == text_.size()) return;
  changed_from(index_);
  text_.erase(index_, 1);
}

void AnswerLine::cut_to_end() {
  changed_from(index_);
  text_.resize(index_);
}

void AnswerLine::clear() {
  changed_from(0);
  text_.clear();
  index_ = 0;
}

std::size_t AnswerLine::take_first_change() {
  // kUnchanged is the largest value, so the next edit's index wins the std::min.
  return std::exchange(first_change_, kUnchanged);
}

void AnswerLine::move_left() {
  if (index_ > 0) --index_;
}

bool AnswerLine::move_right() {
  if (index_ == text_.size()) return false;
  ++index_;
  return true;
}

// Passes separators first, then the word: in "ab, cd" from 4 to 0.
void AnswerLine::word_left() {
  while (index_ > 0 && !is_word_char(text_[index_ - 1])) --index_;
  while (index_ > 0 && is_word_char(text_[index_ - 1])) --index_;
}

// The reverse order, ending on the next word's start: from 0 to 4 there.
void AnswerLine::word_right() {
  const std::size_t length = text_.size();
  while (index_ < length && is_word_char(text_[index_])) ++index_;
  while (index_ < length && !is_word_char(text_[index_])) ++index_;
}

}  // namespace slotput::services
