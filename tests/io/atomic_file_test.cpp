// The file writer every file goes through: only regular files are replaced, a link is written
// through beside the file it names, a write that cannot complete (a full disk, a size limit)
// leaves the old file and no temporary, files of one batch appear together or not at all and
// never replace a file the run reads, a batch holds its folder against other runs, and
// temporaries of writers that are gone are recognised and removed.
#include "io/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/folder_files.h"
#include "tests/support/small_disk.h"

namespace fs = std::filesystem;

namespace {

using kvdtest::ContentOf;
using kvdtest::NamesIn;
using kvdtest::TemporariesIn;
using kvdtest::WriteText;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The id of a process that has ended and been reaped.
pid_t goneProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

std::string temporaryNameOf(const std::string& target, long pid) {
  return "." + target + ".kvdexp-tmp-" + std::to_string(pid) + "-0-0123456789abcdef";
}

TEST(AtomicFile, TargetsAreWrittenThroughLinksAndOnlyRegularFilesReplaced) {
  kvdtest::TempDir dir;
  fs::create_directory(dir.file("real"));
  WriteText(dir.file("real/ship.kvd"), "old");
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder"));
  fs::create_symlink("real/ship.kvd", dir.file("link.kvd"));
  fs::create_symlink("link.kvd", dir.file("link-to-link.kvd"));
  fs::create_symlink("real/new.kvd", dir.file("dangling.kvd"));
  fs::create_symlink("/dev/null", dir.file("null.kvd"));
  fs::create_symlink("pipe", dir.file("link-to-pipe"));
  fs::create_symlink("loop-b", dir.file("loop-a"));
  fs::create_symlink("loop-a", dir.file("loop-b"));
  fs::create_symlink("missing/out.kvd", dir.file("into-missing.kvd"));

  struct Case {
    const char* target;
    const char* writtenAt;  // the file that must then hold the bytes, or null when refused
    const char* reason;     // the refusal, when refused
  };
  const Case cases[] = {
      {"new.kvd", "new.kvd", nullptr},
      {"real/ship.kvd", "real/ship.kvd", nullptr},
      {"link.kvd", "real/ship.kvd", nullptr},
      {"link-to-link.kvd", "real/ship.kvd", nullptr},
      {"dangling.kvd", "real/new.kvd", nullptr},
      {"pipe", nullptr, "Is not a regular file (a FIFO)"},
      {"link-to-pipe", nullptr, "Is not a regular file (a FIFO)"},
      {"null.kvd", nullptr, "Is not a regular file (a character device)"},
      {"folder", nullptr, "Is a directory"},
      {"loop-a", nullptr, "Too many levels of symbolic links"},
      {"into-missing.kvd", nullptr, "No such file or directory"},
      {"missing/out.kvd", nullptr, "No such file or directory"},
      {"real/ship.kvd/x", nullptr, "Not a directory"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.target);
    std::string error;
    const bool written = WriteFileAtomically(path, bytesOf(std::string("new ") + c.target), &error);
    EXPECT_EQ(WriteTargetRefusal(path), c.reason ? c.reason : "") << c.target;
    if (c.writtenAt) {
      EXPECT_TRUE(written) << c.target << ": " << error;
      EXPECT_EQ(ContentOf(dir.file(c.writtenAt)), std::string("new ") + c.target);
    } else {
      EXPECT_FALSE(written) << c.target;
      EXPECT_EQ(error, path + ": " + c.reason);
    }
  }
  // Links stay links; the FIFO, the folder and the device are what they were.
  for (const char* link : {"link.kvd", "link-to-link.kvd", "dangling.kvd", "null.kvd"})
    EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
  EXPECT_TRUE(fs::is_fifo(dir.file("pipe")));
  EXPECT_TRUE(fs::is_directory(dir.file("folder")) && fs::is_empty(dir.file("folder")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(TemporariesIn(dir.path()).empty());
  EXPECT_TRUE(TemporariesIn(dir.file("real")).empty());
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissionsAndNewOnesFollowTheUmask) {
  kvdtest::TempDir dir;
  WriteText(dir.file("old.kvd"), "old");
  ASSERT_EQ(chmod(dir.file("old.kvd").c_str(), 0640), 0);
  const mode_t mask = umask(022);
  std::string error;
  EXPECT_TRUE(WriteFileAtomically(dir.file("old.kvd"), bytesOf("new"), &error)) << error;
  EXPECT_TRUE(WriteFileAtomically(dir.file("fresh.kvd"), bytesOf("new"), &error)) << error;
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(dir.file("old.kvd").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(dir.file("fresh.kvd").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A write that fails part way must leave the old file whole and no temporary beside it: a file
// size limit everywhere, and a really full disk where a small one can be mounted.
TEST(AtomicFile, WriteThatCannotCompleteLeavesTheOldFile) {
  kvdtest::TempDir dir;
  const std::string path = dir.file("ship.kvd");
  const std::string big(256 * 1024, 'b');

  WriteText(path, "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool written = WriteFileAtomically(path, bytesOf(big), &error);
    _exit(!written && error == path + ": File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the size limit was not reported";
  EXPECT_EQ(ContentOf(path), "old");
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"ship.kvd"});

  fs::create_directory(dir.file("small"));
  const kvdtest::SmallDiskRun full = kvdtest::OnSmallDisk(dir.file("small"), 64 * 1024, [&]() -> std::string {
    const std::string target = dir.file("small/ship.kvd");
    WriteText(target, "old");
    std::string error;
    if (WriteFileAtomically(target, bytesOf(big), &error)) return "a file larger than the disk was written";
    if (error != target + ": No space left on device") return "reported as: " + error;
    if (ContentOf(target) != "old") return "the old file was changed";
    if (NamesIn(dir.file("small")) != std::set<std::string>{"ship.kvd"}) return "a temporary was left";
    // The space of the failed write is given back: a file that fits is written.
    if (!WriteFileAtomically(target, bytesOf("new"), &error)) return "then a small file failed: " + error;
    return {};
  });
  if (full.mounted) {
    EXPECT_EQ(full.failure, "");
  }
}

// A file written piece by piece, from several threads and in any order, its size told only at the
// end, is the file its pieces make once it is finished, bytes written again included; one that is
// not finished, whose pieces leave a byte out or pass its end, or that a failure stopped, leaves
// the old file and no temporary.
TEST(AtomicFile, FileWrittenInPiecesIsWholeOrNotThere) {
  kvdtest::TempDir dir;
  const std::string path = dir.file("ship.kvd");
  const std::string whole = "0123456789abcdefghij";
  const auto piece = [&](std::size_t from) { return reinterpret_cast<const std::uint8_t*>(whole.data()) + from; };
  WriteText(path, "old");
  std::string error;
  {
    FileInPieces file;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    std::vector<std::thread> threads;
    for (std::size_t from : {10, 0, 15, 5}) threads.emplace_back([&, from] { EXPECT_TRUE(file.Put(from, piece(from), 5)); });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(file.Rewrite(12, reinterpret_cast<const std::uint8_t*>("CD"), 2));
    EXPECT_EQ(ContentOf(path), "old");  // nothing is in place before the end
    ASSERT_TRUE(file.Finish(whole.size(), &error)) << error;
  }
  EXPECT_EQ(ContentOf(path), "0123456789abCDefghij");
  {
    // The last bytes moved further on, in stretches each of which lands on part of the next: a
    // head that grew.
    std::vector<std::uint8_t> body(3 << 20);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    FileInPieces file;
    ASSERT_TRUE(file.Open(path, &error)) << error;
    EXPECT_TRUE(file.Put(5, body.data(), body.size()));
    EXPECT_TRUE(file.Move(5, 9, body.size()));
    EXPECT_TRUE(file.Put(0, piece(0), 9));
    ASSERT_TRUE(file.Finish(9 + body.size(), &error)) << error;
    EXPECT_EQ(ContentOf(path), whole.substr(0, 9) + std::string(body.begin(), body.end()));
  }

  WriteText(path, "old");
  struct Case {
    const char* what;
    std::function<void(FileInPieces&)> make;
    std::size_t size;
    const char* reason;  // in the error when the file is finished; empty: it is not
  };
  const Case cases[] = {
      {"not finished", [&](FileInPieces& f) { f.Put(0, piece(0), 20); }, 0, ""},
      {"a failure told", [&](FileInPieces& f) { f.Put(0, piece(0), 20), f.Fail(ENOSPC); }, 20,
       std::strerror(ENOSPC)},
      {"fewer bytes than the size", [&](FileInPieces& f) { f.Put(0, piece(0), 15); }, 20, std::strerror(EIO)},
      {"a piece past the size", [&](FileInPieces& f) { f.Put(10, piece(10), 10); }, 15,
       std::strerror(EINVAL)},
      {"bytes written again before they were written",
       [&](FileInPieces& f) {
         f.Put(0, piece(0), 10);
         EXPECT_FALSE(f.Rewrite(8, piece(8), 4));
         f.Put(10, piece(10), 10);
       },
       20, std::strerror(EINVAL)},
      {"a move of bytes that are not the last",
       [&](FileInPieces& f) {
         f.Put(0, piece(0), 20);
         EXPECT_FALSE(f.Move(0, 5, 10));
       },
       20, std::strerror(EINVAL)},
      {"a move back",
       [&](FileInPieces& f) {
         f.Put(5, piece(5), 15);
         EXPECT_FALSE(f.Move(5, 0, 15));
         f.Put(0, piece(0), 5);
       },
       20, std::strerror(EINVAL)},
  };
  for (const Case& c : cases) {
    {
      FileInPieces file;
      ASSERT_TRUE(file.Open(path, &error)) << c.what << ": " << error;
      c.make(file);
      if (*c.reason) {
        EXPECT_FALSE(file.Finish(c.size, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
      }
    }
    EXPECT_EQ(ContentOf(path), "old") << c.what;
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"ship.kvd"}) << c.what;
  }
}

TEST(AtomicFile, BatchFilesAppearTogetherOrNotAtAll) {
  kvdtest::TempDir dir;
  WriteText(dir.file("hero.kvd"), "old model");
  {
    FileBatch batch;
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("hero.kvdbone"), bytesOf("new bones"), &error, &batch)) << error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("hero.kvd"), bytesOf("new model"), &error, &batch)) << error;
    // Both wait complete, each in a temporary of its own; the targets are as they were.
    EXPECT_EQ(TemporariesIn(dir.path()).size(), 2u);
    EXPECT_FALSE(fs::exists(dir.file("hero.kvdbone")));
    EXPECT_EQ(ContentOf(dir.file("hero.kvd")), "old model");
    EXPECT_TRUE(batch.Commit().empty());
  }
  EXPECT_EQ(ContentOf(dir.file("hero.kvdbone")), "new bones");
  EXPECT_EQ(ContentOf(dir.file("hero.kvd")), "new model");
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"hero.kvd", "hero.kvdbone"}));

  // A batch given up (a run that stopped) leaves the old files and nothing else.
  {
    FileBatch batch;
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("hero.kvd"), bytesOf("newer"), &error, &batch)) << error;
  }
  EXPECT_EQ(ContentOf(dir.file("hero.kvd")), "new model");
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"hero.kvd", "hero.kvdbone"}));

  // A file that cannot be renamed into place (a folder took its target meanwhile) is reported by
  // its path, and the renames made before it are undone: the file it replaced comes back, the
  // same file as before, and a file that was new goes again.
  struct stat old {};
  ASSERT_EQ(stat(dir.file("hero.kvd").c_str(), &old), 0);
  {
    FileBatch batch;
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("hero.kvd"), bytesOf("newest"), &error, &batch)) << error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("fresh.png"), bytesOf("image"), &error, &batch)) << error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("taken.kvdbone"), bytesOf("bones"), &error, &batch)) << error;
    fs::create_directories(dir.file("taken.kvdbone/inside"));
    const std::vector<FileBatch::Failure> failures = batch.Commit();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, dir.file("taken.kvdbone"));
    EXPECT_EQ(failures[0].reason, "Is a directory");
  }
  EXPECT_EQ(ContentOf(dir.file("hero.kvd")), "new model");
  struct stat back {};
  ASSERT_EQ(stat(dir.file("hero.kvd").c_str(), &back), 0);
  EXPECT_EQ(back.st_ino, old.st_ino);
  EXPECT_EQ(back.st_nlink, 1u);
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"hero.kvd", "hero.kvdbone", "taken.kvdbone"}));
}

// A file the run reads is never replaced, whichever name the run gives it: the whole batch is
// refused before any rename.
TEST(AtomicFile, BatchNeverReplacesAFileTheRunReads) {
  kvdtest::TempDir dir;
  WriteText(dir.file("scene.fbx"), "the scene");
  fs::create_hard_link(dir.file("scene.fbx"), dir.file("hard.kvd"));
  fs::create_symlink("scene.fbx", dir.file("soft.kvd"));
  for (const char* target : {"hard.kvd", "soft.kvd", "scene.fbx"}) {
    FileBatch batch;
    batch.Reads(dir.file("scene.fbx"), "the scene file being exported");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("other.kvdbone"), bytesOf("bones"), &error, &batch)) << error;
    ASSERT_TRUE(WriteFileAtomically(dir.file(target), bytesOf("model"), &error, &batch)) << error;
    const std::vector<FileBatch::Failure> failures = batch.Commit();
    ASSERT_EQ(failures.size(), 1u) << target;
    EXPECT_EQ(failures[0].path, dir.file(target));
    EXPECT_EQ(failures[0].reason, "it is the scene file being exported");
    EXPECT_EQ(ContentOf(dir.file("scene.fbx")), "the scene") << target;
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"hard.kvd", "scene.fbx", "soft.kvd"})) << target;
  }
}

// Whether another process can take the folder's lock now.
bool otherProcessCanLock(const std::string& folder) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A batch holds its folder from LockFolder to its commit (or its end), leaving no file there;
// the same folder asked for again is held already.
TEST(AtomicFile, BatchHoldsItsFolderUntilItIsCommitted) {
  kvdtest::TempDir dir;
  std::string error;
  {
    FileBatch batch;
    ASSERT_TRUE(batch.LockFolder(dir.path() + "/", &error)) << error;
    ASSERT_TRUE(batch.LockFolder(dir.path(), &error)) << error;
    EXPECT_FALSE(otherProcessCanLock(dir.path()));
    EXPECT_TRUE(NamesIn(dir.path()).empty());
    ASSERT_TRUE(WriteFileAtomically(dir.file("a.kvd"), bytesOf("a"), &error, &batch)) << error;
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_TRUE(otherProcessCanLock(dir.path()));
    ASSERT_TRUE(batch.LockFolder(dir.path(), &error)) << error;
    EXPECT_FALSE(otherProcessCanLock(dir.path()));
  }
  EXPECT_TRUE(otherProcessCanLock(dir.path()));
  FileBatch batch;
  EXPECT_FALSE(batch.LockFolder(dir.file("missing"), &error));
  EXPECT_EQ(error, dir.file("missing") + ": No such file or directory");
}

// A host that holds the commits takes a batch's files, what it reads and its folder over, and
// reads the waiting files back before it commits them; without a holder a batch keeps its own.
TEST(AtomicFile, HeldCommitsGoToTheHolder) {
  kvdtest::TempDir dir;
  WriteText(dir.file("scene.fbx"), "scene");
  std::string error;
  FileBatch holder;
  {
    FileBatch own;
    ASSERT_TRUE(WriteFileAtomically(dir.file("a.kvd"), bytesOf("a"), &error, &own)) << error;
    EXPECT_FALSE(own.HandOver());
    EXPECT_FALSE(own.empty());
  }
  HoldCommits(&holder);
  {
    FileBatch plugin;
    ASSERT_TRUE(plugin.LockFolder(dir.path(), &error)) << error;
    plugin.Reads(dir.file("scene.fbx"), "the scene");
    ASSERT_TRUE(WriteFileAtomically(dir.file("a.kvd"), bytesOf("new a"), &error, &plugin)) << error;
    ASSERT_TRUE(WriteFileAtomically(dir.file("scene.fbx"), bytesOf("x"), &error, &plugin)) << error;
    EXPECT_TRUE(plugin.HandOver());
    EXPECT_TRUE(plugin.empty());
  }
  HoldCommits(nullptr);
  EXPECT_FALSE(otherProcessCanLock(dir.path()));
  EXPECT_EQ(ContentOf(holder.WaitingFile(dir.file("a.kvd"))), "new a");
  EXPECT_EQ(holder.WaitingFile(dir.file("b.kvd")), "");
  const std::vector<FileBatch::Failure> failures = holder.Commit();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].reason, "it is the scene");
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"scene.fbx"});
  EXPECT_TRUE(otherProcessCanLock(dir.path()));
}

TEST(AtomicFile, TemporaryNamesAreUniqueAndRecognised) {
  kvdtest::TempDir dir;
  FileBatch batch;
  std::string error;
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(WriteFileAtomically(dir.file("same.kvd"), bytesOf("x"), &error, &batch)) << error;
  const std::vector<std::string> names = TemporariesIn(dir.path());
  EXPECT_EQ(names.size(), 20u);
  const std::string pid = std::to_string(getpid());
  for (const std::string& name : names) EXPECT_NE(name.find("-tmp-" + pid + "-"), std::string::npos) << name;

  struct NameCase {
    const char* name;
    bool temporary;
  };
  const NameCase cases[] = {
      {".ship.kvd.kvdexp-tmp-123-0-0123456789abcdef", true},
      {".a.kvdexp-tmp-9-12-ffffffffffffffff", true},
      {"ship.kvd.kvdexp-tmp-123-0-0123456789abcdef", false},    // not hidden
      {".ship.kvd.kvdexp-tmp-123-0-0123456789abcde", false},    // 15 random digits
      {".ship.kvd.kvdexp-tmp-123-0-0123456789abcdeF", false},   // not ours
      {".ship.kvd.kvdexp-tmp-12a-0-0123456789abcdef", false},   // no process id
      {".ship.kvd.kvdexp-tmp--0-0123456789abcdef", false},      // no process id
      {".ship.kvd.kvdexp-tmp-123-0-0123456789abcdef.png", false},
      {".kvdexp-tmp-123-0-0123456789abcdef", false},  // no target name
      {"ship.kvd", false},
      {".ship.kvd.tmp-123-0-0", false},
  };
  for (const NameCase& c : cases) EXPECT_EQ(IsTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST(AtomicFile, TemporariesOfWritersThatAreGoneAreRemoved) {
  kvdtest::TempDir dir;
  const pid_t gone = goneProcess();
  const std::string stale = temporaryNameOf("ship.kvd", gone);
  const std::string running = temporaryNameOf("ship.kvd", getppid());
  const std::string own = temporaryNameOf("ship.kvd", getpid());
  const std::string userFile = ".ship.kvd.tmp-" + std::to_string(gone) + "-0-0";
  for (const std::string& name : {stale, running, own, userFile}) WriteText(dir.file(name), "left");
  fs::create_directory(dir.file(temporaryNameOf("folder", gone)));

  // The first write into the folder sweeps it.
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(dir.file("ship.kvd"), bytesOf("model"), &error)) << error;
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"ship.kvd", running, own, userFile,
                                                         temporaryNameOf("folder", gone)}));

  WriteText(dir.file(stale), "left again");
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir.file(stale)));
}

TEST(AtomicFile, PrivateFolderNamesCarryTheProcessId) {
  struct NameCase {
    const char* name;
    bool folder;
  };
  const NameCase cases[] = {
      {"kvdexp-run-123-Ab12Cd", true},
      {"kvdexp-images-9-zzzzzz", true},
      {"kvdexp-run-Ab12Cd", false},        // no process id (the names of older runs)
      {"kvdexp-test-Ab12Cd", false},       // the tests' own folders
      {"kvdexp-run-12a-Ab12Cd", false},    // no process id
      {"kvdexp--123-Ab12Cd", false},       // no word
      {"kvdexp-Run-123-Ab12Cd", false},    // not ours
      {"kvdexp-run-123-Ab12C", false},     // 5 unique characters
      {"kvdexp-run-123-Ab12Cd7", false},   // 7
      {"kvdexp-run-123-Ab.2Cd", false},
      {"kvdexp-run-1234567890-Ab12Cd", false},  // no process id is that long
      {"other-run-123-Ab12Cd", false},
  };
  for (const NameCase& c : cases) EXPECT_EQ(IsPrivateFolderName(c.name), c.folder) << c.name;

  kvdtest::TempDir dir;
  const std::string made = MakePrivateFolder(dir.path(), "kvdexp-run");
  ASSERT_NE(made, "") << std::strerror(errno);
  const std::string name = fs::path(made).filename().string();
  EXPECT_TRUE(IsPrivateFolderName(name)) << name;
  EXPECT_EQ(name.rfind("kvdexp-run-" + std::to_string(getpid()) + "-", 0), 0u) << name;
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
  const std::string other = MakePrivateFolder(dir.path(), "kvdexp-run");
  EXPECT_NE(other, made);
  ForgetFolderOnInterrupt(made);
  ForgetFolderOnInterrupt(other);
}

// A killed run's private folders go with all they hold; those of live processes, other things of
// such a name and what a link of such a name points to stay.
TEST(AtomicFile, PrivateFoldersOfRunsThatAreGoneAreRemoved) {
  kvdtest::TempDir dir;
  const std::string gone = std::to_string(goneProcess());
  const std::string running = std::to_string(getppid());
  const std::string own = std::to_string(getpid());
  const std::set<std::string> stale = {"kvdexp-run-" + gone + "-Ab12Cd", "kvdexp-images-" + gone + "-xy34Zw"};
  for (const std::string& name : stale) {
    fs::create_directories(dir.file(name + "/0/deeper"));
    WriteText(dir.file(name + "/KVDEXP.CFG"), "settings");
    WriteText(dir.file(name + "/0/deeper/wood.png"), "image");
  }
  const std::set<std::string> kept = {"kvdexp-run-" + running + "-Ab12Cd", "kvdexp-images-" + own + "-Ab12Cd",
                                      "kvdexp-run-Ab12Cd", "target"};
  for (const std::string& name : kept) fs::create_directory(dir.file(name));
  WriteText(dir.file("target/kept"), "kept");
  const std::string file = "kvdexp-run-" + gone + "-File00";
  const std::string link = "kvdexp-run-" + gone + "-Link00";
  WriteText(dir.file(file), "a file");
  fs::create_directory_symlink(dir.file("target"), dir.file(link));

  // The first private folder made in a folder sweeps it.
  const std::string made = MakePrivateFolder(dir.path(), "kvdexp-images");
  ASSERT_NE(made, "");
  ForgetFolderOnInterrupt(made);
  std::set<std::string> left = kept;
  left.insert({file, link, fs::path(made).filename().string()});
  EXPECT_EQ(NamesIn(dir.path()), left);
  EXPECT_EQ(ContentOf(dir.file("target/kept")), "kept");

  fs::create_directory(dir.file(*stale.begin()));
  EXPECT_EQ(RemoveStalePrivateFolders(dir.path()), 1);
  EXPECT_EQ(NamesIn(dir.path()), left);
}

}  // namespace

namespace {

// What an interrupt removes: the temporaries of files being written or waiting in a batch, and
// the private folders still kept, with all they hold; a folder forgotten stays.
TEST(AtomicFile, InterruptRemovesTemporariesAndPrivateFolders) {
  kvdtest::TempDir dir;
  fs::create_directories(dir.file("private/0/deeper"));
  WriteText(dir.file("private/KVDEXP.CFG"), "settings");
  WriteText(dir.file("private/0/wood.jpg"), "image");
  WriteText(dir.file("private/0/deeper/more"), "more");
  fs::create_directory(dir.file("forgotten"));
  WriteText(dir.file("ship.kvd"), "old");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileBatch batch;
    std::string error;
    const bool ready = RemoveFolderOnInterrupt(dir.file("private")) &&
                       RemoveFolderOnInterrupt(dir.file("forgotten")) &&
                       WriteFileAtomically(dir.file("ship.kvd"), bytesOf("new"), &error, &batch);
    ForgetFolderOnInterrupt(dir.file("forgotten"));
    _exit(ready && RemoveTemporaryFilesForSignal(SIGTERM) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"forgotten", "ship.kvd"}));
  EXPECT_EQ(ContentOf(dir.file("ship.kvd")), "old");
}

}  // namespace
