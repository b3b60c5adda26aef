// Where the built programs, the build tree and the sources are, found from the test program's own
// place: a copy of the sources and the build tree, in the same layout, tests the copy (script/test
// runs such a copy as an ordinary user). SLOTPUT_BINARY, SLOTPUT_MAKE_DEMO, SLOTPUT_BUILD_DIR and
// SLOTPUT_SOURCE_DIR, defined by tests/CMakeLists.txt, are calls of in_tree.
#pragma once

namespace slotput_e2e {

// `relative`, a path from the folder of the running test program, made absolute.
const char* in_tree(const char* relative);

}  // namespace slotput_e2e
