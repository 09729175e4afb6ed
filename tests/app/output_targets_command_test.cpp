// Where the program may write: a model target that is a folder, a FIFO, a device or the scene
// file itself is refused before anything is written, and so is a model name that does not end in
// .kvd; the user's own paths are written through links to the file they name, while a name the
// run chooses itself never is; no file the run reads is replaced; a full disk or a size limit
// is an error that keeps the old files, all of them, and leaves no temporary.
#include <IL/il.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "io/atomic_file.h"
#include "tests/support/export_harness.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"
#include "tests/support/small_disk.h"
#include "tests/support/textured_box_scene.h"

namespace fs = std::filesystem;

namespace {

using kvdtest::ContentOf;
using kvdtest::NamesIn;
using kvdtest::TemporariesIn;
using kvdtest::WriteText;

std::string sceneText(int frames) { return kvdtest::TexturedBoxScene(frames); }

// A folder with the scene and its texture.
void prepareScene(const kvdtest::TempDir& dir, int frames = 4) {
  WriteText(dir.file("scene.kvscene"), sceneText(frames));
  fs::copy_file(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero_diffuse.png", dir.file("wood.png"));
}

std::vector<std::string> exportArguments(const std::string& model, int frames = 4, int boneFrames = -1) {
  return {"export",
          "scene.kvscene",
          model,
          "--no-log-window",
          "--objects",
          "--bones",
          "--animations",
          "--from",
          "0",
          "--to",
          std::to_string(frames),
          "--sample-vertex",
          "--bone-from",
          "0",
          "--bone-to",
          std::to_string(boneFrames < 0 ? frames : boneFrames)};
}

kvdtest::ProgramRun runIn(const kvdtest::TempDir& dir, const std::vector<std::string>& arguments,
                          unsigned long fileSizeLimit = 0) {
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  // A program that opened a FIFO would wait for a reader for ever.
  options.timeoutSeconds = 60;
  options.fileSizeLimit = fileSizeLimit;
  return kvdtest::RunKvdexp(arguments, options);
}

int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(OutputTargets, UnsafeModelTargetIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* target;
    const char* reason;
    const char* bone = nullptr;  // --bone-file, which the reason is about when given
  };
  const Case cases[] = {
      {"folder.kvd", "Is a directory"},
      {"pipe.kvd", "Is not a regular file (a FIFO)"},
      {"null.kvd", "Is not a regular file (a character device)"},
      {"scene-link.kvd", "it is the scene file being exported"},
      {"out.kvd", "it is the scene file being exported", "scene.kvscene"},
      {"out.kvd", "it is the scene file being exported", "scene-link.kvd"},
      {"out.kvd", "it is the model file", "./out.kvd"},
      {"dangling.kvd", "it is the model file", "out.kvd"},
  };
  for (const Case& c : cases) {
    kvdtest::TempDir dir;
    prepareScene(dir);
    fs::create_directory(dir.file("folder.kvd"));
    ASSERT_EQ(mkfifo(dir.file("pipe.kvd").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir.file("null.kvd"));
    fs::create_symlink("scene.kvscene", dir.file("scene-link.kvd"));
    fs::create_symlink("out.kvd", dir.file("dangling.kvd"));
    const std::set<std::string> before = NamesIn(dir.path());
    const std::string scene = ContentOf(dir.file("scene.kvscene"));

    std::vector<std::string> arguments = exportArguments(c.target);
    if (c.bone) arguments.insert(arguments.end(), {"--bone-file", c.bone});
    const kvdtest::ProgramRun run = runIn(dir, arguments);
    ASSERT_TRUE(run.Exited()) << c.target;
    EXPECT_EQ(run.status, 1) << c.target << "\n" << run.err;
    const std::string refused = c.bone ? std::string("bone file ") + c.bone : std::string("model file ") + c.target;
    EXPECT_EQ(run.err, "kvdexp: error: Cannot write " + refused + ": " + c.reason + "\n");
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    // No texture, no bone file, no temporary: the folder is as it was, the scene byte for byte.
    EXPECT_EQ(NamesIn(dir.path()), before) << c.target;
    EXPECT_EQ(ContentOf(dir.file("scene.kvscene")), scene) << c.target;
    EXPECT_TRUE(fs::is_empty(dir.file("folder.kvd")));
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.kvd")));
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(OutputTargets, UnsafeBoneTargetIsRefusedAndNothingWritten) {
  for (const char* target : {"folder.kvdbone", "pipe.kvdbone"}) {
    kvdtest::TempDir dir;
    prepareScene(dir);
    fs::create_directory(dir.file("folder.kvdbone"));
    ASSERT_EQ(mkfifo(dir.file("pipe.kvdbone").c_str(), 0600), 0);
    std::vector<std::string> arguments = exportArguments("out.kvd");
    arguments.insert(arguments.end(), {"--bone-file", target});
    const kvdtest::ProgramRun run = runIn(dir, arguments);
    ASSERT_TRUE(run.Exited()) << target;
    EXPECT_EQ(run.status, 1) << target << "\n" << run.err;
    EXPECT_NE(run.err.find(std::string("Cannot write bone file ") + target), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.file("out.kvd")));
    EXPECT_TRUE(TemporariesIn(dir.path()).empty());
    EXPECT_TRUE(fs::is_directory(dir.file("folder.kvdbone")) && fs::is_empty(dir.file("folder.kvdbone")));
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.kvdbone")));
  }
}

TEST(OutputTargets, LinksAreWrittenThroughToTheFileTheyName) {
  struct Case {
    const char* link;
    const char* names;  // what the link names, relative to the link
    bool exists;        // whether that file is there before the run
  };
  const Case cases[] = {
      {"ship.kvd", "real/ship.kvd", true},
      {"dangling.kvd", "real/new.kvd", false},
      {"absolute.kvd", "", true},
  };
  for (const Case& c : cases) {
    kvdtest::TempDir dir;
    prepareScene(dir);
    fs::create_directory(dir.file("real"));
    const std::string names = *c.names ? c.names : dir.file("real/abs.kvd");
    const std::string file = *c.names ? dir.file(c.names) : names;
    if (c.exists) WriteText(file, "an old model");
    fs::create_symlink(names, dir.file(c.link));

    const kvdtest::ProgramRun run = runIn(dir, exportArguments(c.link));
    ASSERT_TRUE(run.Exited()) << c.link;
    EXPECT_EQ(run.status, 0) << c.link << "\n" << run.err;
    EXPECT_TRUE(fs::is_symlink(dir.file(c.link))) << c.link;
    EXPECT_EQ(fs::read_symlink(dir.file(c.link)).string(), names);
    Kvd2Model model;
    std::string error;
    EXPECT_TRUE(ReadKvd2ModelFromPath(file, &model, &error)) << c.link << ": " << error;
    EXPECT_EQ(model.frameCount, 5) << c.link;
    for (const std::string& folder : {dir.path(), dir.file("real")})
      for (const std::string& name : NamesIn(folder)) EXPECT_FALSE(IsTemporaryFileName(name)) << name;
  }
}

// A slip of the keyboard must not replace a scene (or anything else) by a model file.
TEST(OutputTargets, AModelNameNotEndingInKvdIsAUsageError) {
  for (const char* target : {"out.fbx", "scene.kvscene", "./scene.kvscene", "model", "hero.kvd.bak", "kvd"}) {
    kvdtest::TempDir dir;
    prepareScene(dir);
    const std::set<std::string> before = NamesIn(dir.path());
    const std::string scene = ContentOf(dir.file("scene.kvscene"));
    const kvdtest::ProgramRun run = runIn(dir, exportArguments(target));
    EXPECT_EQ(run.status, 2) << target << "\n" << run.err;
    EXPECT_NE(run.err.find(std::string(target) + ": a model file's name ends in .kvd"), std::string::npos)
        << run.err;
    EXPECT_EQ(NamesIn(dir.path()), before) << target;
    EXPECT_EQ(ContentOf(dir.file("scene.kvscene")), scene) << target;
  }
  for (const char* target : {"OUT.KVD", "out.Kvd"}) {
    kvdtest::TempDir dir;
    prepareScene(dir);
    EXPECT_EQ(runIn(dir, exportArguments(target)).status, 0) << target;
    EXPECT_TRUE(fs::exists(dir.file(target))) << target;
  }
}

// The bone file named after the model and every texture are named by the run, not the user: a
// link planted there never carries the write elsewhere. A texture name that is a link is passed
// over for the next free one; a bone path that is a link is refused.
TEST(OutputTargets, NamesTheRunChoosesAreNeverWrittenThroughLinks) {
  for (const char* outside : {"outside.txt", "scene.kvscene"}) {
    SCOPED_TRACE(outside);
    kvdtest::TempDir dir;
    prepareScene(dir);
    WriteText(dir.file("outside.txt"), "not the exporter's");
    fs::create_directory(dir.file("out"));
    const std::string scene = ContentOf(dir.file("scene.kvscene"));
    ASSERT_EQ(runIn(dir, exportArguments("out/ship.kvd")).status, 0);

    fs::remove(dir.file("out/wood.png"));
    fs::create_symlink(std::string("../") + outside, dir.file("out/wood.png"));
    // The warning comes through the log window.
    std::vector<std::string> withLog = exportArguments("out/ship.kvd");
    withLog.erase(std::find(withLog.begin(), withLog.end(), "--no-log-window"));
    kvdtest::ProgramRun run = runIn(dir, withLog);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: File name wood.png is a link: texture "), std::string::npos) << run.err;
    Kvd2Model model;
    std::string error;
    ASSERT_TRUE(ReadKvd2ModelFromPath(dir.file("out/ship.kvd"), &model, &error)) << error;
    EXPECT_STREQ(model.materials[0].textureFile, "wood_1.png");
    FreeKvd2Model(&model);
    EXPECT_TRUE(fs::is_symlink(dir.file("out/wood.png")));

    fs::remove(dir.file("out/ship.kvdbone"));
    fs::create_symlink(std::string("../") + outside, dir.file("out/ship.kvdbone"));
    const std::string modelBefore = ContentOf(dir.file("out/ship.kvd"));
    run = runIn(dir, exportArguments("out/ship.kvd"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("error: Cannot write bone file "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/ship.kvdbone: it is a link, and the bone file named after the model is never "
                           "written through one\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ContentOf(dir.file("out/ship.kvd")), modelBefore);
    EXPECT_TRUE(fs::is_symlink(dir.file("out/ship.kvdbone")));
    EXPECT_TRUE(TemporariesIn(dir.file("out")).empty());

    EXPECT_EQ(ContentOf(dir.file("outside.txt")), "not the exporter's");
    EXPECT_EQ(ContentOf(dir.file("scene.kvscene")), scene);
  }
}

// Whatever its path, a file the run would write that is a file it reads (the scene, a texture),
// through a link or a hard link, is refused and nothing is written.
TEST(OutputTargets, AFileTheRunReadsIsNeverReplaced) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;  // arguments added to the export onto out.kvd
    const char* link;                // made a hard link to the file the run reads
    const char* reads;
    const char* line;  // the error line's start
  };
  const Case cases[] = {
      {"model", {}, "out.kvd", "wood.png", "Cannot write model file "},
      {"bone file",
       {"--bone-file", "bones.kvdbone"},
       "bones.kvdbone",
       "scene.kvscene",
       "Cannot write bone file "},
      {"report", {"--report", "run.json"}, "run.json", "scene.kvscene", "Cannot write report run.json: "},
      {"dependency file",
       {"--depfile", "run.d"},
       "run.d",
       "wood.png",
       "Cannot write dependency file run.d: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvdtest::TempDir dir;
    prepareScene(dir);
    fs::create_hard_link(dir.file(c.reads), dir.file(c.link));
    const std::string read = ContentOf(dir.file(c.reads));
    const std::set<std::string> before = NamesIn(dir.path());
    std::vector<std::string> arguments = exportArguments("out.kvd");
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const kvdtest::ProgramRun run = runIn(dir, arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": it is "), std::string::npos) << run.err;
    EXPECT_EQ(ContentOf(dir.file(c.reads)), read);
    EXPECT_EQ(NamesIn(dir.path()), before);
  }
}

// A picture of noise, which PNG cannot make small: its converted image needs about 1 MB.
void writeNoiseImage(const std::string& path) {
  constexpr int kSide = 512;
  std::vector<ILubyte> pixels(kSide * kSide * 4);
  std::uint32_t state = 12345;
  for (ILubyte& p : pixels) {
    state = state * 1103515245u + 12345u;
    p = static_cast<ILubyte>(state >> 24);
  }
  ilInit();
  ILuint image = 0;
  ilGenImages(1, &image);
  ilBindImage(image);
  ilTexImage(kSide, kSide, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data());
  ilEnable(IL_FILE_OVERWRITE);
  ilSaveImage(path.c_str());
  ilDeleteImages(1, &image);
}

struct FullCase {
  const char* what;
  const char* failing;  // the line's start, naming the file that did not fit
  bool bigTexture;      // the second run's texture is too large
  int frames;           // the second run's frame count (a long one makes a large model)
  int boneFrames;       // the same for its bone file
};

// The second run's files all differ from the first's, so that one of each would show.
const FullCase kFullCases[] = {
    {"texture", "Cannot write texture image ", true, 6, 6},
    {"model", "Cannot write model file ", false, 5000, 6},
    {"bone file", "Cannot write bone file ", false, 6, 5000},
};

// A good export into out, then one that does not fit: it must fail with one line naming the
// file and the reason, and keep the first run's files, every one as it was, with no temporary.
std::string exportOntoFullDisk(const kvdtest::TempDir& dir, const FullCase& c, const std::string& reason,
                               unsigned long fileSizeLimit) {
  const std::string model = dir.file("out/ship.kvd");
  WriteText(dir.file("scene.kvscene"), sceneText(4));
  fs::copy_file(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero_diffuse.png", dir.file("wood.png"),
                fs::copy_options::overwrite_existing);
  const kvdtest::ProgramRun good = runIn(dir, exportArguments(model));
  if (good.status != 0) return "the first export failed: " + good.err;
  const std::set<std::string> names = NamesIn(dir.file("out"));
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(ContentOf(dir.file("out/" + name)));

  if (c.bigTexture) writeNoiseImage(dir.file("wood.png"));
  WriteText(dir.file("scene.kvscene"), sceneText(std::max(c.frames, c.boneFrames)));
  const kvdtest::ProgramRun full = runIn(dir, exportArguments(model, c.frames, c.boneFrames), fileSizeLimit);
  if (!full.Exited() || full.status != 1) return "the export did not exit 1: " + full.err;
  const std::size_t line = full.err.find(c.failing);
  if (line == std::string::npos || full.err.find(": " + reason + "\n", line) == std::string::npos)
    return "no line names the file and the reason: " + full.err;
  if (NamesIn(dir.file("out")) != names) return "the folder holds other files than before";
  std::size_t k = 0;
  for (const std::string& name : names)
    if (ContentOf(dir.file("out/" + name)) != before[k++]) return name + " was changed";
  return {};
}

TEST(OutputTargets, FullDiskIsAnErrorThatKeepsTheOldFiles) {
  for (const FullCase& c : kFullCases) {
    {
      kvdtest::TempDir dir;
      fs::create_directory(dir.file("out"));
      EXPECT_EQ(exportOntoFullDisk(dir, c, "File too large", 512 * 1024), "") << c.what << ", size limit";
    }
    kvdtest::TempDir dir;
    fs::create_directory(dir.file("out"));
    const kvdtest::SmallDiskRun full = kvdtest::OnSmallDisk(
        dir.file("out"), 512 * 1024, [&] { return exportOntoFullDisk(dir, c, "No space left on device", 0); });
    if (full.mounted) {
      EXPECT_EQ(full.failure, "") << c.what << ", full disk";
    }
  }
}

}  // namespace
