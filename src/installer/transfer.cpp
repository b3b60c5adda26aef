#include "installer/transfer.h"

#include <cstdint>

#include "installer/call_sites.h"
#include "installer/slot_table.h"
#include "services/error_catalogue.h"

namespace slotput::installer {
namespace {

constexpr std::int32_t kHeadLength = 33;
constexpr std::int32_t kTailLength = 8;
// The companion pass copies the body from its 585th byte on.
constexpr std::int32_t kCompanionStart = 585;

struct Pass {
  std::uint16_t length_site, read_site, copy_site, write_site;
};
constexpr Pass kFirstPass{site::kBodyLength, site::kReadBodyByte, site::kCopyBodyByte,
                          site::kWriteBodyByte};
constexpr Pass kCompanionPass{site::kCompanionLength, site::kReadCompanionByte,
                              site::kCopyCompanionByte, site::kWriteCompanionByte};

std::int32_t body_length(services::RecordFiles& files, std::uint16_t call_site) {
  return at(call_site, [&] { return files.record_file_length(kIconFile); }) - kHeadLength -
         kTailLength;
}

// Copies body bytes first..n to the library from position `start` on, one byte
// read, copied and written before the next is read.
void copy_body(const Pass& pass, std::int32_t first, std::int32_t n, std::int32_t start,
               services::RecordFiles& files, TransferFields fields) {
  for (std::int32_t i = first; i <= n; ++i) {
    at(pass.read_site, [&] { files.read_record(kIconFile, i + kHeadLength); });
    at(pass.copy_site, [&] { files.set_record_field(fields.library, fields.icon.value()); });
    at(pass.write_site, [&] { files.write_record(kLibraryFile, start + i - first); });
  }
}

}  // namespace

void transfer_icon(float s, services::RecordFiles& files, TransferFields fields) {
  const std::int32_t n = body_length(files, kFirstPass.length_site);
  const int entry = at(site::kSlotEntry, [&] { return slot_entry(s); });
  const auto position = static_cast<std::int32_t>(slot_position(s));
  const auto companion = companion_position(s);

  // A body that would reach the next slot's region is refused before a byte is
  // written. The ends are worked out in 64 bits: a body near 2 GiB must not wrap.
  const std::int64_t end = region_end(entry);
  const bool first_fits = n < 1 || std::int64_t{position} + n - 1 < end;
  // A body too short to reach the companion start passes by itself: the companion
  // lies inside the slot's region.
  const bool companion_fits =
      !companion || static_cast<std::int64_t>(*companion) + n - kCompanionStart < end;
  if (!first_fits || !companion_fits) {
    at(site::kRegionCheck, [] { raise_error(error::kIllegalFunctionCall); });
  }

  copy_body(kFirstPass, 1, n, position, files, fields);
  if (companion) {
    // The length is taken again, and a body that grew since is refused before
    // a companion byte would leave the region.
    const std::int32_t again = body_length(files, kCompanionPass.length_site);
    if (static_cast<std::int64_t>(*companion) + again - kCompanionStart >= end) {
      at(kCompanionPass.length_site, [] { raise_error(error::kIllegalFunctionCall); });
    }
    copy_body(kCompanionPass, kCompanionStart, again, static_cast<std::int32_t>(*companion), files,
              fields);
  }
  at(site::kCommitLibrary, [&] { files.commit_record_file(kLibraryFile); });
}

}  // namespace slotput::installer
