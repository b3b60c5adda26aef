// Standard output as the program writes it: what is still held in the program
// is written out when the streams end, as after a fault that ends the run by an
// exception. Each case runs in a child process with its own standard output.
#include "host/posix_standard_streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"
#include "support/wait_status.h"

namespace slotput::host {
namespace {

using test_support::Child;
using test_support::exited;
using test_support::read_all;

TEST(PosixStandardStreams, WhatIsHeldIsWrittenWhenTheStreamsEnd) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  Child child([&]() -> std::string {
    ::close(out[0]);
    if (::dup2(out[1], STDOUT_FILENO) < 0) return "no pipe on standard output";
    ::close(out[1]);
    {
      PosixStandardStreams streams;
      streams.write_output("held to the end");
    }
    return "";
  });
  ::close(out[1]);
  const std::string written = read_all(out[0]);
  ::close(out[0]);
  EXPECT_EQ(child.ending(), exited(0));
  EXPECT_EQ(written, "held to the end");
}

}  // namespace
}  // namespace slotput::host
