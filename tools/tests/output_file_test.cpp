// Output files appear under their name only when complete.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "input_error.h"
#include "output_file.h"
#include "replay_test_support.h"

namespace {

using replay_test::ScratchDir;

// Covers both ways an OutputFile can end: destroyed without commit(), which must leave the old
// contents, and committed, which must replace them.
TEST(OutputFile, AppearsOnlyOnCommitAndReplacesTheOldFileWhole) {
  ScratchDir scratch;
  const std::string path = scratch.file("results.csv");
  replay_test::writeText(path, "old\n");
  {
    replay::OutputFile file(path);
    std::fputs("new, half written", file.stream());
    // Flushing moves the text out of the stdio buffer, so the check below would see it if the
    // stream wrote to results.csv itself.
    std::fflush(file.stream());
    EXPECT_EQ(replay_test::readText(path), "old\n");
  } // abandoned: the old file stays, the temporary one goes
  EXPECT_EQ(replay_test::readText(path), "old\n");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"results.csv"});

  {
    replay::OutputFile file(path);
    std::fputs("new\n", file.stream());
    file.commit();
  }
  EXPECT_EQ(replay_test::readText(path), "new\n");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"results.csv"});
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Group read shows that the result did not keep an owner-only mode such as mkstemp gives; the
  // process umask must allow that bit.
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "kept the temporary file's mode";
}

TEST(OutputFile, NamesAFileItCannotCreate) {
  ScratchDir scratch;
  const std::string inMissingDir = scratch.file("no/such/dir.csv");
  try {
    replay::OutputFile file(inMissingDir);
    ADD_FAILURE() << "created " << inMissingDir;
  } catch (const replay::InputError &error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot write " + inMissingDir + ": No such file or directory");
  }
}

TEST(OutputFile, WritesDevicesDirectly) {
  // A rename onto this name would replace the device node with a regular file, which is why a
  // device needs a case of its own.
  replay::OutputFile file("/dev/null");
  std::fputs("discarded\n", file.stream());
  EXPECT_NO_THROW(file.commit());
}

} // namespace
