// Writing a file whole: nothing planted beside the target is written through or over, a failure
// leaves the target as it was and no temporary file, and two writers of one target leave one whole
// file, never a mix.
#include "whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The writer's calls of fsync and renameat pass through here (this program's own definitions come
// before the C library's), so that a test sees their order and can make a sync fail.
namespace calls {
std::vector<std::string> seen;  // "fsync file", "fsync folder", "rename"
bool fsync_fails = false;
}  // namespace calls

extern "C" int fsync(int fd) {
  struct stat status;
  calls::seen.push_back(::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? "fsync folder"
                                                                             : "fsync file");
  if (calls::fsync_fails) {
    errno = EIO;
    return -1;
  }
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  calls::seen.push_back("rename");
  static const auto real =
      reinterpret_cast<int (*)(int, const char*, int, const char*)>(::dlsym(RTLD_NEXT, "renameat"));
  return real(from_dir, from, to_dir, to);
}

namespace {

namespace fs = std::filesystem;

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    folder_ = fs::temp_directory_path() /
              ("epd_whole_file_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an interrupted run may already be here.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string, just
  // as an empty file does.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void put(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(folder_))
      all.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list. Folders and
    // links are listed too.
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path folder_;
};

TEST_F(WholeFile, WritesTheBytesAndLeavesNothingElseBeside) {
  // The length is given because the text holds a zero byte, at which a plain C string would end:
  // a, zero, b, newline, 0xFF.
  const std::string bytes("a\0b\n\xff", 5);
  ASSERT_EQ(epd::write_file_whole(folder_ / "picture.png", bytes), std::nullopt);
  EXPECT_EQ(read(folder_ / "picture.png"), bytes);
  EXPECT_EQ(names(), std::vector<std::string>{"picture.png"});
  // Again over the first, and empty.
  ASSERT_EQ(epd::write_file_whole(folder_ / "picture.png", ""), std::nullopt);
  EXPECT_EQ(read(folder_ / "picture.png"), "");
  // Also proves that the file exists, which the empty read above cannot tell from a missing file.
  EXPECT_EQ(names(), std::vector<std::string>{"picture.png"});
}

// The bytes are on the disk before the name is: a crash cannot leave the target renamed but empty.
TEST_F(WholeFile, TheFileIsSyncedBeforeItsRenameAndAFailedSyncLeavesTheOldFile) {
  calls::seen.clear();
  ASSERT_EQ(epd::write_file_whole(folder_ / "state", "new"), std::nullopt);
  EXPECT_EQ(calls::seen, (std::vector<std::string>{"fsync file", "rename", "fsync folder"}));

  put(folder_ / "state", "old");
  calls::fsync_fails = true;
  const auto error = epd::write_file_whole(folder_ / "state", "newer");
  calls::fsync_fails = false;
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, (folder_ / "state").string() + ": " + std::strerror(EIO));
  EXPECT_EQ(read(folder_ / "state"), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"state"}) << "no temporary left";
}

TEST_F(WholeFile, ALinkPlantedAtTheOldTemporaryNameOrAtTheTargetIsNotWrittenThrough) {
  const fs::path victim = folder_ / "victim";
  put(victim, "keep me");
  fs::create_symlink(victim, folder_ / "out.png.part");
  fs::create_symlink(victim, folder_ / "out.png.partial");
  fs::create_symlink(victim, folder_ / "linked.png");
  ASSERT_EQ(epd::write_file_whole(folder_ / "out.png", "picture"), std::nullopt);
  ASSERT_EQ(epd::write_file_whole(folder_ / "linked.png", "picture"), std::nullopt);
  // Covers all three links, since each points at this one file.
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_EQ(read(folder_ / "out.png"), "picture");
  // The link at the target is replaced by the file, not followed.
  EXPECT_FALSE(fs::is_symlink(folder_ / "linked.png"));
  EXPECT_EQ(read(folder_ / "linked.png"), "picture");
  // The planted link is neither followed nor removed.
  EXPECT_TRUE(fs::is_symlink(folder_ / "out.png.part"));
}

TEST_F(WholeFile, AUsersOwnPartFileIsLeftAsItWas) {
  put(folder_ / "out.png.part", "the user's notes");
  ASSERT_EQ(epd::write_file_whole(folder_ / "out.png", "picture"), std::nullopt);
  EXPECT_EQ(read(folder_ / "out.png.part"), "the user's notes");
  EXPECT_EQ(names(), (std::vector<std::string>{"out.png", "out.png.part"}));
}

TEST_F(WholeFile, AFailureIsOneLineNamingTheFileAndLeavesTheTargetAndNoTemporary) {
  put(folder_ / "kept.png", "old");
  fs::create_directory(folder_ / "a folder");
  struct Case {
    const char* what;
    fs::path target;
  };
  const Case cases[] = {
      {"a folder that does not exist", folder_ / "missing" / "out.png"},
      {"a target that is a folder", folder_ / "a folder"},
      {"no file name", folder_ / ".."},
  };
  for (const Case& c : cases) {
    const auto problem = epd::write_file_whole(c.target, "new");
    ASSERT_TRUE(problem.has_value()) << c.what;
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the target's path.
    EXPECT_EQ(problem->rfind(c.target.string() + ": ", 0), 0u) << c.what << ": " << *problem;
    EXPECT_EQ(problem->find('\n'), std::string::npos) << c.what;
  }
  EXPECT_EQ(read(folder_ / "kept.png"), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"a folder", "kept.png"}));
  // names() does not look inside folders, so a temporary file left within the target folder is
  // checked for here.
  EXPECT_TRUE(fs::is_empty(folder_ / "a folder"));
}

TEST_F(WholeFile, TwoWritersOfOneTargetLeaveOneWholeFileEveryTime) {
  // Two processes at once, again and again; the two files differ in length and in every byte, so
  // that any mix of them shows.
  const std::string first(96 * 1024, 'A');
  // 65553 bytes against the first's 98304; the extra 17 keep the end off a block boundary.
  const std::string second(64 * 1024 + 17, 'b');
  const fs::path target = folder_ / "out.png";
  int mixed = 0, failed = 0;
  for (int pair = 0; pair < 300; pair++) {
    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
      writers[w] = ::fork();
      ASSERT_GE(writers[w], 0);
      if (writers[w] == 0) {
        // The child reports through its exit status and leaves by _exit. Returning would carry it
        // on through the loop and into TearDown, removing the folder the parent still uses.
        const bool written = !epd::write_file_whole(target, w == 0 ? first : second).has_value();
        ::_exit(written ? 0 : 1);
      }
    }
    // Both children are waited for before the target is read, so the read sees the final state.
    for (const pid_t writer : writers) {
      int status = 0;
      ::waitpid(writer, &status, 0);
      // A child killed by a signal counts as failed too, not just one that reports an error.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed++;
    }
    const std::string now = read(target);
    // Either writer may finish last, so both whole contents are accepted.
    if (now != first && now != second) mixed++;
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(names(), std::vector<std::string>{"out.png"});
}

TEST_F(WholeFile, ANewFileGetsTheModesOfAnyNewFile) {
  // Fixes the mask so the result does not depend on who runs the test: 0666 without 022 is 0644. A
  // temporary file made with mode 0600 and merely renamed would show here.
  const mode_t mask = ::umask(022);
  ASSERT_EQ(epd::write_file_whole(folder_ / "out.png", "x"), std::nullopt);
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat((folder_ / "out.png").c_str(), &status), 0);
  // Masks off the file-type bits that st_mode also carries.
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace
