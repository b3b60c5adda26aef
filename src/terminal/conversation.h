// The program's conversation with its terminal: the questions asked in the first
// write (the cursor style, mode 1036), the fence after them (Primary Device
// Attributes, which every terminal in use answers, and in the order asked, so
// that once its reply is in every answer is in), the replies awaited and what
// each one reported. The key decoder hands it the replies it finds among the
// keys; the keyboard asks it how long a reply cut short may take; the display
// sends the questions and takes what was reported; the way out waits for it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/description.h"

namespace slotput::terminal {

// What the terminal's replies reported so far.
struct Reports {
  std::optional<int> cursor_style;  // the DECSCUSR style it has
  std::optional<int> meta_mode;     // mode 1036 as DECRQM reports it: 1 set, 2 reset, 0 unknown
  friend bool operator==(const Reports&, const Reports&) = default;
};

class Conversation {
 public:
  // Monotonic milliseconds.
  using Clock = std::function<long long()>;
  // How long after the questions their replies are held, however slowly they come.
  static constexpr int kReplyBoundMs = 2000;

  // The questions that `description` says the terminal answers, asked only when
  // `replies_come_back` (its replies come among the keys); with none, nothing is
  // asked, not even the fence.
  Conversation(const TerminalDescription& description, bool replies_come_back, Clock clock);

  // The bytes to send in the first write: each question, then the fence; empty
  // when there is nothing to ask.
  const std::string& questions() const { return questions_; }
  // The questions went out just now: their replies are awaited from here on.
  void asked();
  // Whether the fence's reply is still to come within the bound.
  bool awaiting() const;
  // When the bound passes; meaningful once asked.
  long long deadline() const { return deadline_ms_; }
  // The time on the clock that the deadline is measured by.
  long long now() const { return clock_(); }
  // Whether `bytes`, the start of a sequence, may still become a reply that is
  // awaited: then it is held however long its rest takes, up to the deadline.
  bool may_be_reply(std::string_view bytes) const;
  // Takes `sequence`, a whole escape sequence or control string, when it is
  // the reply to a question asked (or the fence's); false for anything else.
  bool take(std::string_view sequence);

  const Reports& reports() const { return reports_; }
  // Called whenever something changed: the questions went out, a reply was
  // taken.
  void on_change(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

 private:
  // The questions asked, in the order sent, the fence last (indexes into the
  // table of questions); whether each reply came.
  struct Asked {
    std::size_t question;
    bool answered = false;
  };
  void changed() const;

  Clock clock_;
  std::string questions_;
  std::vector<Asked> asked_;
  bool sent_ = false;
  long long deadline_ms_ = 0;
  Reports reports_;
  std::vector<std::function<void()>> listeners_;
};

// Whether `bytes` is wholly `form` (Match::whole), only its start (Match::start),
// or neither. In a form "#" stands for one or more digits, "%" for any run of
// digits and semicolons, "*" for any run of bytes other than ESC; every other
// byte stands for itself.
enum class Match { none, start, whole };
Match match_form(std::string_view form, std::string_view bytes);

}  // namespace slotput::terminal
