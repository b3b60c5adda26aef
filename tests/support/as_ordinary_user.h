// Runs a scenario as an ordinary user, for tests of permissions: in this
// process, or when it runs as root, which permissions do not bind, in a forked
// child that has given up root (as nobody). The scenario gives "" or what went
// wrong; so does the call, with a note when the child did not end cleanly.
#pragma once

#include <functional>
#include <string>

namespace slotput::test_support {

// `directory` is opened to everyone first, so that the child may work in it.
std::string as_ordinary_user(const std::string& directory,
                             const std::function<std::string()>& scenario);

}  // namespace slotput::test_support
