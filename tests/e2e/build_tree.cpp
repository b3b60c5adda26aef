#include "e2e/build_tree.h"

#include <filesystem>
#include <map>
#include <string>

namespace slotput_e2e {

const char* in_tree(const char* relative) {
  // The paths live as long as the program, so that the callers may keep the pointers.
  static std::map<std::string, std::string> paths;
  auto [place, added] = paths.try_emplace(relative);
  if (added) {
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    place->second = (folder / relative).lexically_normal().string();
  }
  return place->second.c_str();
}

}  // namespace slotput_e2e
