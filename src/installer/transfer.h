// transfer_icon: copies the body of the open icon file (file 2) byte by byte into
// the open library (file 1) at the slot's position, and for slots 27 and 36 its
// second part again at the companion position.
#pragma once

#include "services/record_files.h"

namespace slotput::installer {

inline constexpr int kLibraryFile = 1;
inline constexpr int kIconFile = 2;

// The fields bound to the one-byte record buffers of the two files.
struct TransferFields {
  services::TextVariable& library;
  services::TextVariable& icon;
};

// Raises 5 "Illegal function call", before anything is written, when the body
// would run past the region of the slot's entry.
void transfer_icon(float s, services::RecordFiles& files, TransferFields fields);

}  // namespace slotput::installer
