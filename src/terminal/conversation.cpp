#include "terminal/conversation.h"

#include <utility>

#include "terminal/replies.h"

namespace slotput::terminal {

namespace {

// One question: what is sent, the form of its reply, whether the terminal is
// asked it, and what its reply reports.
struct Question {
  std::string_view asked;
  std::string_view reply;
  bool (*applies)(const TerminalDescription&);
  void (*read)(std::string_view reply, Reports&);
};

bool asks_cursor_style(const TerminalDescription& description) {
  return description.reports_cursor_style && description.cursor_style == CursorStyleForm::decscusr;
}

bool asks_meta_mode(const TerminalDescription& description) {
  return description.reports_meta_mode;
}

// "ESC P 1 $ r 2 SP q ESC \": the body between "ESC P" and ST gives the style;
// "ESC P 0 $ r ESC \" (a terminal that has no such setting) gives none.
void read_cursor_style(std::string_view reply, Reports& reports) {
  if (const auto style = cursor_style_reply(reply.substr(2, reply.size() - 4)))
    reports.cursor_style = style;
}

// "ESC [ ? 1036 ; 2 $ y".
void read_meta_mode(std::string_view reply, Reports& reports) {
  if (const auto report =
          mode_report(reply.substr(2, reply.size() - 3), static_cast<std::uint8_t>(reply.back())))
    reports.meta_mode = report->value;
}

void read_nothing(std::string_view, Reports&) {}

// The questions in the order they are sent; the fence is always last.
const Question kQuestions[] = {
    {"\x1bP$q q\x1b\\", "\x1bP#$r*\x1b\\", asks_cursor_style, read_cursor_style},
    {"\x1b[?1036$p", "\x1b[?1036;#$y", asks_meta_mode, read_meta_mode},
};
// Primary Device Attributes: "ESC [ ? 64 ; 1 ; 2 c", whatever the parameters.
const Question kFence = {"\x1b[c", "\x1b[?%c", nullptr, read_nothing};

const Question& question(std::size_t index) {
  return index < std::size(kQuestions) ? kQuestions[index] : kFence;
}

constexpr std::size_t kFenceIndex = std::size(kQuestions);

}  // namespace

Match match_form(std::string_view form, std::string_view bytes) {
  std::size_t at = 0;
  for (const char want : form) {
    if (want == '#' || want == '%' || want == '*') {
      std::size_t run = 0;
      while (at < bytes.size()) {
        const char byte = bytes[at];
        const bool digit = byte >= '0' && byte <= '9';
        const bool fits = want == '*' ? byte != '\x1b' : digit || (want == '%' && byte == ';');
        if (!fits) break;
        ++at;
        ++run;
      }
      if (at == bytes.size()) return Match::start;  // the run may go on
      if (want == '#' && run == 0) return Match::none;
      continue;
    }
    if (at == bytes.size()) return Match::start;
    if (bytes[at] != want) return Match::none;
    ++at;
  }
  return at == bytes.size() ? Match::whole : Match::none;
}

Conversation::Conversation(const TerminalDescription& description, bool replies_come_back,
                           Clock clock)
    : clock_(std::move(clock)) {
  if (!replies_come_back) return;
  for (std::size_t i = 0; i < std::size(kQuestions); ++i) {
    if (!kQuestions[i].applies(description)) continue;
    questions_ += kQuestions[i].asked;
    asked_.push_back({i});
  }
  if (asked_.empty()) return;
  questions_ += kFence.asked;
  asked_.push_back({kFenceIndex});
}

void Conversation::asked() {
  if (asked_.empty() || sent_) return;
  sent_ = true;
  deadline_ms_ = clock_() + kReplyBoundMs;
  changed();
}

bool Conversation::awaiting() const {
  return sent_ && !asked_.back().answered && clock_() < deadline_ms_;
}

bool Conversation::may_be_reply(std::string_view bytes) const {
  if (!awaiting()) return false;
  for (const Asked& each : asked_) {
    if (!each.answered && match_form(question(each.question).reply, bytes) != Match::none)
      return true;
  }
  return false;
}

// Replies come in the order asked: the fence's means that a question still
// unanswered was not understood.
bool Conversation::take(std::string_view sequence) {
  for (Asked& each : asked_) {
    const Question& asked = question(each.question);
    if (match_form(asked.reply, sequence) != Match::whole) continue;
    asked.read(sequence, reports_);
    each.answered = true;
    if (each.question == kFenceIndex) {
      for (Asked& other : asked_) other.answered = true;
    }
    changed();
    return true;
  }
  return false;
}

void Conversation::changed() const {
  for (const auto& listener : listeners_) listener();
}

}  // namespace slotput::terminal
