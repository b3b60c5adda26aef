// What the end-to-end tests look for of the program: the prompts of its dialogue, the key
// prompt's line, and the names and sizes of its files.
#pragma once

#include <cstddef>
#include <string>

namespace slotput_e2e {

inline const std::string kFilePrompt = "*.ICN FILE OR ENTER TO QUIT? ";
inline const std::string kSlotPrompt = "SLOT NUMBER (1-49 Except 24/34/39)? ";
inline const std::string kHitAnyKey = "Hit any key to return to system";

inline const std::string kLibraryName = "VELK.TLB";
inline constexpr std::size_t kIconLength = 1209;  // head 33 + body 1168 + tail 8
inline constexpr std::size_t kBodyLength = 1168;

}  // namespace slotput_e2e
