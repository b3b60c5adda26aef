/*
 * Opens the library once, then repeats a cycle: list the icon files, ask for a name and a slot,
 * transfer the icon, close its file. Each step runs under its call site, so a stop raised in it
 * leaves with that offset; a stop is also how the endless loop is left.
 */
#include "installer/main_loop.h"

#include <string>

#include "installer/call_sites.h"
#include "installer/slot_table.h"
#include "installer/transfer.h"
#include "services/listing.h"
#include "services/prompted_answers.h"

namespace slotput::installer {
namespace {

constexpr const char* kLibraryName = "VELK.TLB";
constexpr const char* kIconPattern = "*.ICN";
constexpr const char* kIconExtension = ".ICN";
constexpr const char* kFilePrompt = "*.ICN FILE OR ENTER TO QUIT";
constexpr const char* kSlotPrompt = "SLOT NUMBER (1-49 Except 24/34/39)";

}  // namespace

void run_installer(Services svc) {
  // Bound once for the whole run, so it must outlive the cycles, unlike the icon's field.
  services::TextVariable library_field;
  at(site::kStartClearScreen, [&] { svc.console.clear_screen(); });
  at(site::kOpenLibrary, [&] { svc.files.open_record_file(kLibraryName, kLibraryFile, 1); });
  at(site::kBindLibraryField, [&] {
    svc.files.bind_record_field(kLibraryFile, {{1, &library_field}});
  });

  for (;;) {
    at(site::kCycleClearScreen, [&] { svc.console.clear_screen(); });
    at(site::kListIconFiles, [&] { services::list_files(kIconPattern, svc.console, svc.disk); });
    const std::string typed =
        at(site::kAskIconName, [&] { return services::ask_text(kFilePrompt, svc.console); });
    const std::string icon_name = at(site::kJoinIconName, [&] { return typed + kIconExtension; });
    // An empty answer leaves just the extension, which means quit; SUN would give SUN.ICN.
    if (icon_name == kIconExtension) at(site::kQuit, [] { throw Stop{kQuitCode}; });

    float s = 0;
    // Asks again until the slot is accepted: 24 or 50 repeats the question.
    do {
      s = at(site::kAskSlot, [&] { return services::ask_number(kSlotPrompt, svc.console); });
    } while (!slot_accepted(s));

    services::TextVariable icon_field;
    at(site::kOpenIconFile, [&] { svc.files.open_record_file(icon_name, kIconFile, 1); });
    at(site::kBindIconField, [&] { svc.files.bind_record_field(kIconFile, {{1, &icon_field}}); });
    transfer_icon(s, svc.files, {library_field, icon_field});
    // Frees the file number for the next cycle's open; the library stays open.
    at(site::kCloseIconFile, [&] { svc.files.close_record_file({kIconFile}); });
  }
}

}  // namespace slotput::installer
