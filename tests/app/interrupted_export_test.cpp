// An export that is stopped: SIGINT and SIGTERM at any moment leave either the old model and bone
// file or the complete new pair, no temporary file, and the shell's status for the signal; a run
// killed outright leaves its temporary, which the next run into that folder removes, and its
// private folder, which the next run removes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "io/atomic_file.h"
#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/folder_files.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;

namespace {

using kvdtest::ContentOf;
using kvdtest::NamesIn;
using kvdtest::TemporariesIn;
using kvdtest::WriteText;

// A textured grid of side × side vertices moving over the range, and two bones: sampled per
// vertex, every frame holds every vertex, so the model file is large and slow enough to stop.
std::string gridScene(int side, int frames) {
  std::string vertices, uvs, faces;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      vertices += (vertices.empty() ? "" : ",") + ("[" + std::to_string(x) + "," + std::to_string(y) + ",0]");
      uvs += (uvs.empty() ? "" : ",") + ("[" + std::to_string(x / double(side)) + "," +
                                         std::to_string(y / double(side)) + ",0]");
    }
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x + 1 < side; ++x) {
      const int a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
      faces += (faces.empty() ? "" : ",") + ("[" + std::to_string(a) + "," + std::to_string(b) + "," +
                                             std::to_string(c) + "],[" + std::to_string(a) + "," +
                                             std::to_string(c) + "," + std::to_string(d) + "]");
    }
  const std::string last = std::to_string(frames);
  return R"({"version": 1, "frameRate": 30, "animationRange": [0, )" + last + R"(],
 "materials": [{"name": "Wood", "type": "standard", "diffuse": "wood.png"}],
 "nodes": [
  {"name": "Grid", "material": "Wood",
   "transform": {"positionKeys": [{"frame": 0, "value": [0, 0, 0]}, {"frame": )" + last + R"(, "value": [10, 0, 0]}]},
   "object": {"type": "mesh", "vertices": [)" + vertices + R"(], "faces": [)" + faces + R"(],
              "textureVertices": [)" + uvs + R"(], "textureFaces": [)" + faces + R"(]}},
  {"name": "Arm", "object": {"type": "bone"},
   "children": [{"name": "Hand", "transform": {"position": [10, 0, 0]}, "object": {"type": "bone"}}]}
 ]})";
}

// The scene and its texture in dir, the output folder dir/out.
void prepare(const kvdtest::TempDir& dir, int side, int frames) {
  WriteText(dir.file("scene.kvscene"), gridScene(side, frames));
  fs::copy_file(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero_diffuse.png", dir.file("wood.png"));
  fs::create_directory(dir.file("out"));
  fs::create_directory(dir.file("tmp"));
}

// On one thread: the files wait in their temporaries while the texture and the meshes are
// converted after the walk, long enough for the tests to catch them there; with workers those are
// ready by the time the files are written, and the files wait a moment only.
std::vector<std::string> exportArguments(const std::string& model, int frames) {
  return {"export", "scene.kvscene", model, "--no-log-window", "--objects", "--bones", "--animations",
          "--from", "0", "--to", std::to_string(frames), "--sample-vertex", "--bone-from", "0",
          "--bone-to", std::to_string(frames), "--threads", "1"};
}

// The program's own temporary folders go to dir/tmp, so that the test sees what it leaves there.
kvdtest::ProgramRun exportInto(const kvdtest::TempDir& dir, const std::string& model, int frames,
                               std::function<void(pid_t)> whileRunning = nullptr) {
  kvdtest::ProgramOptions options;
  options.folder = dir.path();
  options.environment = {"TMPDIR=" + dir.file("tmp")};
  options.timeoutSeconds = 120;
  options.whileRunning = std::move(whileRunning);
  return kvdtest::RunKvdexp(exportArguments(model, frames), options);
}

constexpr int kSide = 40;
constexpr int kFrames = 60;

// The private folders in dir/tmp.
std::vector<std::string> privateFoldersIn(const kvdtest::TempDir& dir) {
  std::vector<std::string> found;
  for (const std::string& name : NamesIn(dir.file("tmp")))
    if (IsPrivateFolderName(name)) found.push_back(name);
  return found;
}

// The text of a file under /proc, empty when its process is gone (a read there then fails, where
// a stream would throw).
std::string procText(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return text;
  char buffer[1024];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// The processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = procText(entry.path().string() + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2 && parent == pid)
      children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

// The state letter /proc gives of a process or thread ('R', 'S', 'T' stopped, 'Z' gone but not
// reaped), or 0 when it is gone.
char stateOf(const std::string& procEntry) {
  const std::string stat = procText(procEntry + "/stat");
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos || end + 2 >= stat.size()) return 0;
  return stat[end + 2];
}

bool isGone(pid_t pid) {
  const char state = stateOf("/proc/" + std::to_string(pid));
  return state == 0 || state == 'Z' || state == 'X';
}

// Whether every thread of pid has stopped; false when it is gone.
bool allThreadsStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* listing = opendir(tasks.c_str());
  if (!listing) return false;
  bool any = false, stopped = true;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    any = true;
    stopped = stopped && stateOf(tasks + "/" + entry->d_name) == 'T';
  }
  closedir(listing);
  return any && stopped;
}

// The export's process of the command pid: its one child, which it starts before reading the scene.
pid_t exportProcessOf(pid_t pid) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    const std::vector<pid_t> children = childrenOf(pid);
    if (children.size() == 1) return children[0];
    if (isGone(pid)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return 0;
}

// Stops the export's process (SIGSTOP) at a moment when one of its files waits in a temporary in
// folder, so that whatever the test does next happens while the export writes, however the
// machine schedules it. Only the export's main thread makes and renames its temporaries, and a
// stopped process changes nothing: a temporary seen once every thread has stopped stays until
// the process goes on. False when the export ended before it could be stopped so.
bool stopWhileATemporaryWaits(pid_t exportProcess, const std::string& folder) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp && !isGone(exportProcess)) {
    if (TemporariesIn(folder).empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    kill(exportProcess, SIGSTOP);
    while (!allThreadsStopped(exportProcess) && !isGone(exportProcess))
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (!TemporariesIn(folder).empty() && !isGone(exportProcess)) return true;
    kill(exportProcess, SIGCONT);
  }
  return false;
}

// Waits until pid has ended (a zombie no one reaps counts as ended).
void waitUntilGone(pid_t pid) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!isGone(pid) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(InterruptedExport, KilledRunsTemporaryAndPrivateFolderAreRemovedByTheNextRun) {
  kvdtest::TempDir dir;
  prepare(dir, kSide, kFrames);
  // Killed while one of its files waits in a temporary.
  bool sawTemporary = false;
  pid_t exportProcess = 0;
  const kvdtest::ProgramRun killed = exportInto(dir, "out/ship.kvd", kFrames, [&](pid_t pid) {
    exportProcess = exportProcessOf(pid);
    sawTemporary = exportProcess && stopWhileATemporaryWaits(exportProcess, dir.file("out"));
    kill(pid, SIGKILL);
    if (!sawTemporary) exportProcess = 0;
  });
  ASSERT_TRUE(sawTemporary) << "no temporary file was seen while the export ran";
  ASSERT_EQ(killed.signal, SIGKILL);
  // The export's process, a child of the one killed, goes with it, stopped as it is.
  waitUntilGone(exportProcess);
  ASSERT_TRUE(isGone(exportProcess)) << "the export's process outlived the command";
  ASSERT_FALSE(TemporariesIn(dir.file("out")).empty()) << "a killed run cannot remove its temporary";
  const std::vector<std::string> left = privateFoldersIn(dir);
  ASSERT_EQ(left.size(), 1u) << "a killed run leaves its private folder, named with its process id";
  EXPECT_EQ(left[0].rfind("kvdexp-run-", 0), 0u) << left[0];
  // The folder of a process that still runs (this test) is kept.
  const std::string live = "kvdexp-images-" + std::to_string(getpid()) + "-Live00";
  fs::create_directories(dir.file("tmp/" + live + "/0"));
  WriteText(dir.file("tmp/" + live + "/0/wood.png"), "image");

  const kvdtest::ProgramRun next = exportInto(dir, "out/other.kvd", 2);
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(TemporariesIn(dir.file("out")), std::vector<std::string>{});
  EXPECT_EQ(NamesIn(dir.file("tmp")), std::set<std::string>{live});
  EXPECT_EQ(ContentOf(dir.file("tmp/" + live + "/0/wood.png")), "image");
  Kvd2Model model;
  std::string error;
  EXPECT_TRUE(ReadKvd2ModelFromPath(dir.file("out/other.kvd"), &model, &error)) << error;
  EXPECT_EQ(model.frameCount, 3);
}

TEST(InterruptedExport, SignalsLeaveTheOldPairOrTheNewOneAndNoTemporary) {
  kvdtest::TempDir dir;
  prepare(dir, kSide, kFrames);
  // The old pair, and the new one as an export that is not stopped writes it.
  ASSERT_EQ(exportInto(dir, "out/ship.kvd", 1).status, 0);
  const std::string oldModel = ContentOf(dir.file("out/ship.kvd"));
  const std::string oldBones = ContentOf(dir.file("out/ship.kvdbone"));
  const auto started = std::chrono::steady_clock::now();
  fs::create_directory(dir.file("new"));
  ASSERT_EQ(exportInto(dir, "new/ship.kvd", kFrames).status, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const std::string newModel = ContentOf(dir.file("new/ship.kvd"));
  const std::string newBones = ContentOf(dir.file("new/ship.kvdbone"));
  ASSERT_NE(oldModel, newModel);

  // Moments spread over the whole run and a little past it.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> moment(0, took.count() * 6 / 5);
  for (int round = 0; round < 50; ++round) {
    WriteText(dir.file("out/ship.kvd"), oldModel);
    WriteText(dir.file("out/ship.kvdbone"), oldBones);
    const int signal = round % 5 == 4 ? SIGINT : SIGTERM;
    const long wait = moment(random);
    const kvdtest::ProgramRun run = exportInto(dir, "out/ship.kvd", kFrames, [&](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
      kill(pid, signal);
    });
    const std::string at = "round " + std::to_string(round) + ", signal " + std::to_string(signal) + " after " +
                           std::to_string(wait) + " us";
    // Done before the signal came, ended by it as the program asked, or ended by it before the
    // program had set its handler (when nothing can have been written yet).
    EXPECT_TRUE(run.status == 0 || run.status == 128 + signal || run.signal == signal)
        << at << ": status " << run.status << ", signal " << run.signal << "\n" << run.err;
    const std::string model = ContentOf(dir.file("out/ship.kvd"));
    const std::string bones = ContentOf(dir.file("out/ship.kvdbone"));
    EXPECT_TRUE(model == oldModel || model == newModel) << at << ": the model is neither pair's";
    EXPECT_EQ(model == newModel, bones == newBones) << at << ": the model and the bone file are of two runs";
    EXPECT_TRUE(bones == oldBones || bones == newBones) << at;
    EXPECT_EQ(TemporariesIn(dir.file("out")), std::vector<std::string>{}) << at;
    EXPECT_TRUE(fs::is_empty(dir.file("tmp"))) << at << ": the run's private folder was left";
    if (run.status == 0) {
      EXPECT_EQ(model, newModel) << at;
    }
  }
}

// The export runs in a child process of the command. When that process dies while it writes,
// killed outright (as the system does when memory runs out) or by a crash, the command removes
// its temporary files and private folder, says so in one line and exits 1.
TEST(InterruptedExport, AnExportProcessThatDiesLeavesNoTemporaryAndOneLine) {
  kvdtest::TempDir dir;
  prepare(dir, kSide, kFrames);
  struct DeathCase {
    int signal;
    const char* says;
  };
  for (const DeathCase& c : {DeathCase{SIGKILL, "was killed (SIGKILL)"}, DeathCase{SIGSEGV, "crashed"}}) {
    // The signal reaches the export's main thread, the one that writes, while one of its files
    // waits in a temporary, as a crash of that thread or the system's kill would.
    bool sawTemporary = false;
    const kvdtest::ProgramRun run = exportInto(dir, "out/ship.kvd", kFrames, [&](pid_t pid) {
      const pid_t exportProcess = exportProcessOf(pid);
      sawTemporary = exportProcess && stopWhileATemporaryWaits(exportProcess, dir.file("out"));
      if (!sawTemporary) return;
      syscall(SYS_tgkill, exportProcess, exportProcess, c.signal);
      kill(exportProcess, SIGCONT);
    });
    SCOPED_TRACE(c.says);
    ASSERT_TRUE(sawTemporary) << "no temporary file was seen while the export ran";
    EXPECT_EQ(run.status, 1) << run.err;
    // The files wait in temporaries while the plug-in writes them ("the export") and after it,
    // until the command puts them in place with its own ("the run"): the line names the one the
    // signal came in.
    const std::size_t at = run.err.rfind("kvdexp: error: ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string line = run.err.substr(at);
    const std::string scene = "kvdexp: error: scene.kvscene: ";
    EXPECT_TRUE(line.rfind(scene + "the export " + c.says, 0) == 0 ||
                line.rfind(scene + "the run " + c.says, 0) == 0)
        << line;
    if (c.signal == SIGSEGV) {
      EXPECT_NE(run.err.find("(SIGSEGV)", at), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.err.find('\n', at), run.err.size() - 1) << "the line is the last one";
    EXPECT_EQ(TemporariesIn(dir.file("out")), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(dir.file("tmp"))) << "the run's private folder was left";
  }
}

}  // namespace
