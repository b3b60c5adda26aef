#include "services/error_catalogue.h"

#include <array>

#include "platform/failures.h"

namespace slotput::services {
namespace {

constexpr std::string_view kUnprintable = "Unprintable error";

// The message of every code from 0 to 255, looked up by the code.
constexpr std::array<std::string_view, 256> kMessages = [] {
  std::array<std::string_view, 256> messages{};
  messages.fill(kUnprintable);
  for (const Failure& failure : kFailures) messages[failure.code] = failure.message;
  return messages;
}();

}  // namespace

std::string_view error_message(std::uint16_t code) {
  return code < kMessages.size() ? kMessages[code] : kUnprintable;
}

}  // namespace slotput::services
