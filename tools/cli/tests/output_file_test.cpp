// Output files appear under their name only when complete.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_error.h"
#include "output_file.h"
#include "replay_test_support.h"

namespace {

using replay_test::ScratchDir;

// Runs the same path twice, first dropping the OutputFile without a commit and then committing it,
// so that the destructor's cleanup and the rename are both checked against an existing file.
TEST(OutputFile, AppearsOnlyOnCommitAndReplacesTheOldFileWhole) {
  ScratchDir scratch;
  const std::string path = scratch.file("results.csv");
  replay_test::writeText(path, "old\n");
  {
    cli::OutputFile file(path);
    std::fputs("new, half written", file.stream());
    // Pushes the bytes out of the stdio buffer; without this the old content below could merely
    // mean that nothing had been written yet.
    std::fflush(file.stream());
    EXPECT_EQ(replay_test::readText(path), "old\n");
  } // abandoned: the old file stays, the temporary one goes
  EXPECT_EQ(replay_test::readText(path), "old\n");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"results.csv"});

  {
    cli::OutputFile file(path);
    std::fputs("new\n", file.stream());
    file.commit();
  }
  EXPECT_EQ(replay_test::readText(path), "new\n");
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"results.csv"});
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // mkstemps creates the file with mode 0600, so a group-read bit shows that the constructor
  // widened it: umask 022 gives 0644. The check needs a umask that leaves group read on; under 077
  // it would fail.
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "kept the temporary file's mode";
}

TEST(OutputFile, NamesAFileItCannotCreate) {
  ScratchDir scratch;
  // The temporary file goes into the target's own directory, so its creation already fails here
  // with ENOENT, and the message carries the requested path, not the temporary name.
  const std::string inMissingDir = scratch.file("no/such/dir.csv");
  try {
    cli::OutputFile file(inMissingDir);
    ADD_FAILURE() << "created " << inMissingDir;
  } catch (const cli::InputError &error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot write " + inMissingDir + ": No such file or directory");
  }
}

TEST(OutputFile, WritesThroughASymbolicLinkAndKeepsIt) {
  // As /dev/stdout is: a rename would put a plain file in the link's place.
  ScratchDir scratch;
  const std::string target = scratch.file("target.csv");
  replay_test::writeText(target, "old\n");
  // Marks the original file: writing through the link keeps mode 0600, while a file renamed into
  // place would bring 0666 less the umask.
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  const std::string missing = scratch.file("missing.csv");
  // The second round has a dangling link: lstat still finds the link itself, so the path is taken
  // in place and fopen creates missing.csv through it.
  for (const std::string &to : {target, missing}) {
    SCOPED_TRACE(to);
    const std::string link = scratch.file("link.csv");
    // create_symlink fails on an existing name, so the link of the previous round has to go; in
    // the first round there is nothing to remove, which is no error.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(to, link);
    cli::OutputFile file(link);
    std::fputs("new\n", file.stream());
    file.commit();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), to);
    EXPECT_EQ(replay_test::readText(to), "new\n");
  }
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the target was replaced";
  EXPECT_EQ(scratch.entries(), (std::vector<std::string>{
                                   "link.csv", "missing.csv", "target.csv"}));
}

// The two paths are refused at different points with the same message: the directory by the
// S_ISDIR check in OutputPath, the link later, when fopen follows it and fails with EISDIR.
TEST(OutputFile, RefusesADirectoryEvenThroughALink) {
  ScratchDir scratch;
  const std::string directory = scratch.file("dir");
  std::filesystem::create_directory(directory);
  const std::string link = scratch.file("link");
  std::filesystem::create_symlink(directory, link);
  for (const std::string &path : {directory, link}) {
    try {
      cli::OutputFile file(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const cli::InputError &error) {
      EXPECT_EQ(std::string(error.what()),
                "cannot write " + path + ": Is a directory");
    }
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST(OutputPath, GivesEncodersATemporaryNameWithTheExtension) {
  ScratchDir scratch;
  const std::string path = scratch.file("sheet.png");
  const std::string link = scratch.file("link.png");
  // Dangling until the commit below creates sheet.png; the last part of the test then writes
  // through it.
  std::filesystem::create_symlink(path, link);
  {
    cli::OutputPath output(path, cli::OutputPath::Naming::KeepExtension);
    const std::string written = output.writePath();
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    EXPECT_EQ(written.rfind(scratch.file(".sheet.png."), 0), 0u) << written;
    EXPECT_EQ(written.substr(written.size() - 4), ".png");
    replay_test::writeText(written, "half");
  } // abandoned
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"link.png"});

  cli::OutputPath output(path, cli::OutputPath::Naming::KeepExtension);
  replay_test::writeText(output.writePath(), "image");
  // Nobody took the descriptor, so commit closes it and then renames what was written by name.
  output.commit();
  EXPECT_EQ(replay_test::readText(path), "image");

  // Through the link, in place: the link stays.
  cli::OutputPath throughLink(link, cli::OutputPath::Naming::KeepExtension);
  // Equal paths are what inPlace() tests, so the commit below has nothing to rename.
  EXPECT_EQ(throughLink.writePath(), link);
  replay_test::writeText(throughLink.writePath(), "again");
  throughLink.commit();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(replay_test::readText(path), "again");
  EXPECT_EQ(scratch.entries(),
            (std::vector<std::string>{"link.png", "sheet.png"}));
}

// Covers both outcomes of commitTogether: two good files, then a good one followed by one whose
// flush fails.
TEST(OutputFile, FilesCommittedTogetherAppearTogetherOrNotAtAll) {
  ScratchDir scratch;
  const std::string json = scratch.file("figures.json");
  const std::string events = scratch.file("events.csv");
  replay_test::writeText(json, "old\n");
  {
    cli::OutputFile first(json);
    cli::OutputFile second(events);
    std::fputs("new\n", first.stream());
    std::fputs("events\n", second.stream());
    cli::commitTogether({&first, nullptr, &second});
  }
  EXPECT_EQ(replay_test::readText(json), "new\n");
  EXPECT_EQ(replay_test::readText(events), "events\n");

  // A write error in the second leaves the first file as it was.
  {
    cli::OutputFile first(json);
    // This device opens normally and refuses data with ENOSPC once the buffer is flushed, so the
    // error comes up in finishWriting, before the first rename.
    cli::OutputFile full("/dev/full");
    std::fputs("newer\n", first.stream());
    std::fputs("lost\n", full.stream());
    // By the time this throws, the first file is flushed and closed but not renamed; its
    // destructor removes the temporary file at the end of the block.
    EXPECT_THROW(cli::commitTogether({&first, &full}), cli::InputError);
  }
  EXPECT_EQ(replay_test::readText(json), "new\n");
  EXPECT_EQ(scratch.entries(),
            (std::vector<std::string>{"events.csv", "figures.json"}));
}

// A device is not a regular file, so it is opened under its own name and commit ends after the
// flush and close; a rename would try to replace the device node.
TEST(OutputFile, WritesDevicesDirectly) {
  cli::OutputFile file("/dev/null");
  std::fputs("discarded\n", file.stream());
  EXPECT_NO_THROW(file.commit());
}

} // namespace
