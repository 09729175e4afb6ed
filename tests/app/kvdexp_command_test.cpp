// The kvdexp program end to end: run in a fresh folder as a user would, with small scenes the
// test writes, checking exit statuses, the settings file's bytes, the files written (read back
// with the project's reader) and what reaches the terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "format/kvd2_reader.h"
#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"
#include "tests/support/tag_and_bones_scene.h"

namespace {

using Result = kvdtest::ProgramRun;

// A file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// failed comparison in the test that reads it.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes come back unsigned, so they compare directly with the expected arrays. A missing file
// gives an empty vector, which differs from a 32-byte settings array.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::string text = ReadText(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

void WriteText(const std::string& path, const std::string& text) {
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before a test starts the program. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// Lists one level only, folders included. Directory iteration has no fixed order, so the names are
// sorted to compare with a literal list, which a caller must also write in sorted order.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using kvdtest::kTagAndBonesScene;

// gtest builds a new fixture for each test, so no test sees another's files. The scene lives in a
// folder of its own, apart from the work folder, so that Entries(work.path()) shows just what the
// program wrote there.
class KvdexpCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    scenePath = scenes.file("scene.kvscene");
    WriteText(scenePath, kTagAndBonesScene);
  }

  // Runs the program in the work folder; the plug-in is found beside the program. environment
  // is one "NAME=value" setting, or empty.
  Result Run(const std::vector<std::string>& args, const std::string& environment = "") {
    kvdtest::ProgramOptions options;
    // The program's current folder is the work folder, which is why the tests can pass bare names
    // such as "out.kvd" and "s.cfg" and look for them with work.file().
    options.folder = work.path();
    if (!environment.empty()) options.environment.push_back(environment);
    return kvdtest::RunKvdexp(args, options);
  }
  // The scene and the model name come first and the choices after them. No settings file is named
  // here; a test that needs one goes through Remembering.
  std::vector<std::string> Export(std::vector<std::string> choices) {
    std::vector<std::string> args = {"export", scenePath, "out.kvd"};
    args.insert(args.end(), choices.begin(), choices.end());
    return args;
  }
  // An export that carries the dialog's settings in the work folder's "s.cfg".
  std::vector<std::string> Remembering(std::vector<std::string> choices) {
    // Runs of one test share this file, which is how the choices of one run reach the next. A test
    // that needs fresh defaults must delete it first.
    choices.insert(choices.end(), {"--settings", "s.cfg"});
    return Export(choices);
  }
  std::string settingsFile() const { return work.file("s.cfg"); }

  kvdtest::TempDir work, scenes;
  std::string scenePath;
};

TEST_F(KvdexpCommand, AboutPrintsTheIdentity) {
  Result r = Run({"about"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* text :
       {"Export to an Ombrin Model file Format (kvd)", "KvdExp", "Standard", "KVD",
        "Ombrin Object Model Exporter", "KVD Exporter", "1.02", "Ombrin File Exporter For 3DS Max 5.1"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST_F(KvdexpCommand, ExportsAndRemembersTheChoices) {
  Result first = Run(Remembering({}));
  ASSERT_EQ(first.status, 0) << first.err;
  // Fresh defaults: log window and object export on, one static frame 0, bones 0 to 10.
  std::vector<unsigned char> expected(32, 0);
  // Byte 17 is the log window, byte 20 the object export and byte 28 the last bone frame. The
  // frame numbers used in these tests are small enough that setting a single byte of the array
  // describes them.
  expected[17] = 1;
  expected[20] = 1;
  expected[28] = 10;
  EXPECT_EQ(ReadBytes(settingsFile()), expected);
  // The exact listing also shows that no out.kvdbone appears while bones are off.
  EXPECT_EQ(Entries(work.path()), (std::vector<std::string>{"out.kvd", "s.cfg"}));
  Kvd2Model model;
  std::string error;
  ASSERT_TRUE(ReadKvd2ModelFromPath(work.file("out.kvd"), &model, &error)) << error;
  EXPECT_EQ(model.tags.size(), 1u);

  // This run starts from the settings the first one saved, so expected is edited in place and
  // keeps bytes 17, 20 and 28 from before.
  Result second =
      Run(Remembering({"--bones", "--skin", "--sample-matrix", "--animations", "--from", "2", "--to", "5"}));
  ASSERT_EQ(second.status, 0) << second.err;
  expected[0] = 1;   // skin
  expected[1] = 1;   // sample animations
  expected[3] = 1;   // bones
  expected[19] = 1;  // sample matrix
  expected[8] = 2;
  expected[12] = 5;
  EXPECT_EQ(ReadBytes(settingsFile()), expected);
  ASSERT_TRUE(ReadKvd2ModelFromPath(work.file("out.kvd"), &model, &error)) << error;
  // Both ends of the range count: frames 2, 3, 4 and 5 make 4.
  EXPECT_EQ(model.frameCount, 4);
  Kvd2BoneFile bones;
  ASSERT_TRUE(ReadKvd2BoneFileFromPath(work.file("out.kvdbone"), &bones, &error)) << error;
  // The scene's Bone01 and its child Bone02.
  EXPECT_EQ(bones.bones.size(), 2u);

  // The saved choices come back in the next dialog: a run without choices keeps them.
  ASSERT_EQ(Run(Remembering({"--from", "1"})).status, 0);
  expected[8] = 1;
  // The frame range is not carried over as the switches are. The second run saved To 5, yet this
  // run, which gives no --to, has 10 again, the scene's last frame. Animations stay on from the
  // saved file; with them off, --from would be ignored.
  expected[12] = 10;
  EXPECT_EQ(ReadBytes(settingsFile()), expected);
}

// Each checkbox and radio button of the command line reaches its own byte of the settings file
// and no other: a fresh dialog, one choice, OK.
TEST_F(KvdexpCommand, EveryChoiceLandsInItsSettingsByte) {
  struct Case {
    const char* choice;
    std::vector<std::pair<int, unsigned char>> changed;  // byte, value, against the defaults
  };
  // Choices that are on by default are tested through their --no- form, since giving the positive
  // form would change no byte. For the same reason --sample-vertex is missing here and is tested
  // after the loop.
  const Case cases[] = {
      {"--skin", {{0, 1}}},        {"--animations", {{1, 1}, {12, 10}}},  // the From/To pair gives 0 to 10
      {"--bones", {{3, 1}}},       {"--stitch-strips", {{4, 1}}},
      {"--viewer", {{16, 1}}},     {"--no-log-window", {{17, 0}}},
      {"--console", {{18, 1}}},    {"--sample-matrix", {{19, 1}}},
      {"--no-objects", {{20, 0}}},
  };
  for (const auto& c : cases) {
    // Without this the choice of the previous case would still be set in the file and would show
    // up as an extra changed byte.
    std::filesystem::remove(settingsFile());
    Result r = Run(Remembering({c.choice}));
    ASSERT_EQ(r.status, 0) << c.choice << "\n" << r.err;
    std::vector<unsigned char> expected(32, 0);
    expected[17] = 1;
    expected[20] = 1;
    expected[28] = 10;
    // Only the listed bytes depart from the defaults. Comparing the whole array then catches a
    // choice that also touches a neighbour: --skin must give 1 in byte 0 and leave the other 31 as
    // they were.
    for (const auto& [byte, value] : c.changed) expected[byte] = value;
    EXPECT_EQ(ReadBytes(settingsFile()), expected) << c.choice;
  }
  // The other radio button takes the choice back.
  std::filesystem::remove(settingsFile());
  ASSERT_EQ(Run(Remembering({"--sample-matrix"})).status, 0);
  ASSERT_EQ(ReadBytes(settingsFile())[19], 1);
  // The file is kept between these two runs on purpose: the second has to clear a byte that the
  // first one set, which a fresh file would not show.
  ASSERT_EQ(Run(Remembering({"--sample-vertex"})).status, 0);
  EXPECT_EQ(ReadBytes(settingsFile())[19], 0);
}

TEST_F(KvdexpCommand, CancelChangesNothing) {
  ASSERT_EQ(Run(Remembering({"--bones"})).status, 0);
  // The first run's output is removed so that a model or bone file found later can only come from
  // the cancelled run.
  std::filesystem::remove(work.file("out.kvd"));
  std::filesystem::remove(work.file("out.kvdbone"));
  std::vector<unsigned char> saved = ReadBytes(settingsFile());
  Result r = Run(Remembering({"--no-bones", "--skin", "--animations", "--from", "3", "--cancel"}));
  // Cancelling has its own status, apart from 0 for success, 1 for a failed run and 2 for wrong
  // usage.
  EXPECT_EQ(r.status, 3) << r.err;
  // The choices given with --cancel would have cleared byte 3 and set bytes 0, 1 and 8, so an
  // unchanged file shows that none of them was saved.
  EXPECT_EQ(ReadBytes(settingsFile()), saved);
  EXPECT_EQ(Entries(work.path()), std::vector<std::string>{"s.cfg"});
  EXPECT_EQ(r.out, "");
}

TEST_F(KvdexpCommand, LogLinesReachTheTerminalAsChosen) {
  // The two flags say on which stream the log lines are expected. The last case has the console on
  // but the log window off, and expects the lines on neither stream.
  struct Case {
    std::vector<std::string> choices;
    bool onStderr, onStdout;
  };
  // The log window's lines reach stderr with -v; the console's go to stdout whenever it is chosen.
  const Case cases[] = {
      {{"-v"}, true, false},
      {{}, false, false},
      {{"-v", "--no-log-window"}, false, false},
      {{"-v", "--log-window", "--console"}, true, true},
      {{"--log-window", "--console"}, false, true},
      {{"-v", "--no-log-window", "--console"}, false, false},
  };
  const std::string banner(48, '=');
  for (const auto& c : cases) {
    Result r = Run(Export(c.choices));
    std::string label = c.choices.empty() ? "defaults" : c.choices[0] + " " + c.choices.back();
    ASSERT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err.find(banner + "\nWelcome to KvdExp Console [build date ") != std::string::npos,
              c.onStderr)
        << label;
    // The newline is part of the text searched for, so a line ending in a carriage return and a
    // newline would not match.
    for (const char* line : {"++ [KvdExp::FreeAll]\n", "-- [KvdExp::FreeAll]\n"}) {
      EXPECT_EQ(r.err.find(line) != std::string::npos, c.onStderr) << label << ": " << line;
      EXPECT_EQ(r.out.find(line) != std::string::npos, c.onStdout) << label << ": " << line;
    }
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << label;
    // An empty stderr passes too, because the loop then has nothing to check.
    if (!c.onStderr) {
      // Only the command's own lines: the notes on what the run left out.
      std::istringstream lines(r.err);
      for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("kvdexp: note: ", 0), 0u) << label << ": " << line;
    }
  }
}

TEST_F(KvdexpCommand, RefusesEmptyRangesWithoutWriting) {
  // 7 and 3 both lie inside the scene's range of 0 to 10, so clamping cannot alter them and the
  // range reaches the check reversed.
  Result samples = Run(Export({"--no-log-window", "--animations", "--from", "7", "--to", "3"}));
  EXPECT_EQ(samples.status, 1);
  EXPECT_NE(
      samples.err.find("kvdexp: error: Sampled range is empty: From 7 is after To 3, no model file written"),
      std::string::npos)
      << samples.err;
  EXPECT_FALSE(std::filesystem::exists(work.file("out.kvd")));

  // Only the bone range is wrong here, the model itself could be exported. That no out.kvd appears
  // either is what the checks below establish.
  Result bones = Run(Export({"--no-log-window", "--bones", "--bone-from", "8", "--bone-to", "2"}));
  EXPECT_EQ(bones.status, 1);
  EXPECT_NE(bones.err.find("kvdexp: error: Bone range is empty: From 8 is after To 2, no bone file written"),
            std::string::npos)
      << bones.err;
  EXPECT_FALSE(std::filesystem::exists(work.file("out.kvdbone")));
  // A run with an error writes nothing at all, unless told to keep going.
  EXPECT_FALSE(std::filesystem::exists(work.file("out.kvd")));
  // With --keep-going the same mistake costs only the bone file: the model is written, but the
  // status remains 1, so a script still learns of the error.
  bones = Run(Export({"--no-log-window", "--bones", "--bone-from", "8", "--bone-to", "2", "--keep-going"}));
  EXPECT_EQ(bones.status, 1);
  EXPECT_FALSE(std::filesystem::exists(work.file("out.kvdbone")));
  EXPECT_TRUE(std::filesystem::exists(work.file("out.kvd")));
}

TEST_F(KvdexpCommand, ChoicesOnGreyedControlsAreIgnored) {
  // Turning objects off disables --skin and --from, and --bone-file has no effect while bones are
  // off. An ignored choice is a warning, so the status stays 0.
  Result r = Run(Remembering({"--no-objects", "--skin", "--from", "4", "--bone-file", "x.kvdbone"}));
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* warning : {"kvdexp: warning: --skin ignored", "kvdexp: warning: --from 4 ignored",
                              "kvdexp: warning: --bone-file ignored"})
    EXPECT_NE(r.err.find(warning), std::string::npos) << warning << "\n" << r.err;
  std::vector<unsigned char> saved = ReadBytes(settingsFile());
  // Stops the test here if the file is missing or short, because the next lines index into it.
  ASSERT_EQ(saved.size(), 32u);
  EXPECT_EQ(saved[0], 0);   // skin stays clear
  EXPECT_EQ(saved[20], 0);  // no objects
  // With objects and bones both off there is nothing to export, and the run still succeeds.
  EXPECT_FALSE(std::filesystem::exists(work.file("out.kvd")));

  // Typed frames keep to the scene's range.
  Result clamped =
      Run(Remembering({"--no-log-window", "--objects", "--animations", "--from", "-5", "--to", "99"}));
  EXPECT_EQ(clamped.status, 0) << clamped.err;
  saved = ReadBytes(settingsFile());
  // -5 is raised to the first frame, 0, and 99 lowered to the last, 10. The run had to pass
  // --objects because the previous one saved that choice as off.
  EXPECT_EQ(saved[8], 0);
  EXPECT_EQ(saved[12], 10);
  EXPECT_NE(clamped.err.find("took 10"), std::string::npos) << clamped.err;
}

TEST_F(KvdexpCommand, BoneFileGoesWhereTyped) {
  // A folder that is not there is an error the user sees; once it exists the file goes there.
  Result missing = Run(Remembering({"--no-log-window", "--bones", "--bone-file", "rig/skeleton.kvdbone"}));
  // The folder is not created for the user. The later run repeats the same arguments, so only the
  // new folder can explain its success.
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("rig/skeleton.kvdbone"), std::string::npos) << missing.err;
  std::filesystem::create_directory(work.file("rig"));
  Result r = Run(Remembering({"--no-log-window", "--bones", "--bone-file", "rig/skeleton.kvdbone"}));
  ASSERT_EQ(r.status, 0) << r.err;
  Kvd2BoneFile bones;
  std::string error;
  EXPECT_TRUE(ReadKvd2BoneFileFromPath(work.file("rig/skeleton.kvdbone"), &bones, &error)) << error;
  // A typed path replaces the derived one; the bone file is not written in both places.
  EXPECT_FALSE(std::filesystem::exists(work.file("out.kvdbone")));

  // The next run derives the path from its model file again.
  ASSERT_EQ(Run(Remembering({"--no-log-window"})).status, 0);
  // This run does not pass --bones: the switch came back from s.cfg, while the typed path did not.
  EXPECT_TRUE(ReadKvd2BoneFileFromPath(work.file("out.kvdbone"), &bones, &error)) << error;
}

// Paths reach the program as they are: spaces, quotes and a shell's special characters included.
TEST_F(KvdexpCommand, PathsReachTheProgramAsTheyAre) {
  // A shell would split this name at the spaces and the semicolon, expand $HOME and the star, and
  // trip over the quotes. Finding the scene at all needs the name passed on unchanged.
  const std::string scene = scenes.file("it's a \"scene\" $HOME;*.kvscene");
  WriteText(scene, kTagAndBonesScene);
  const std::string model = "out `x` & 'y'.kvd";
  Result r = Run({"export", scene, model, "--no-log-window", "--bones"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The bone file takes its name from the model's, with .kvd turned into .kvdbone, so the special
  // characters have to survive in both.
  EXPECT_EQ(Entries(work.path()),
            (std::vector<std::string>{"out `x` & 'y'.kvd", "out `x` & 'y'.kvdbone"}));
}

TEST_F(KvdexpCommand, TreePrintsTheDialogsTree) {
  Result r = Run({"tree", scenePath});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the node order and the indent of two spaces per level are
  // part of what is tested: Bone02 sits under Bone01.
  EXPECT_EQ(r.out,
            "Frame rate: 30 fps (the file's own)\nAnimation range: frames 0 to 10\nNodes:\n"
            "Scene Root\n  tagHead\n  Bone01\n    Bone02\n");
  EXPECT_TRUE(Entries(work.path()).empty());
}

TEST_F(KvdexpCommand, FailsCleanlyOnWhatItCannotLoad) {
  // The array and the object are left open, so the file exists but cannot be parsed, unlike
  // missing.kvscene, which is never written.
  WriteText(scenes.file("broken.kvscene"), "{\"nodes\": [ ");
  struct Case {
    std::vector<std::string> args;
    std::string environment;
    const char* message;
  };
  // The cases cover a scene that is malformed or absent, a plug-in that is absent, named by option
  // or by environment, and a model file for info that is absent or of the wrong kind. The message
  // has to contain the name of the file at fault.
  const Case cases[] = {
      {{"export", scenes.file("broken.kvscene"), "out.kvd"}, "", "broken.kvscene"},
      {{"export", scenes.file("missing.kvscene"), "out.kvd"}, "", "missing.kvscene"},
      {{"tree", scenes.file("broken.kvscene")}, "", "broken.kvscene"},
      {{"--plugin", scenes.file("none.dle"), "export", scenePath, "out.kvd"}, "", "none.dle"},
      {{"about"}, "KVDEXP_PLUGIN=" + scenes.file("none.dle"), "none.dle"},
      {{"info", scenePath}, "", "scene.kvscene"},
      {{"info", scenes.file("missing.kvd")}, "", "missing.kvd"},
  };
  for (const auto& c : cases) {
    Result r = Run(c.args, c.environment);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.message;
    // rfind with position 0 tests for a prefix, so nothing may be printed to stderr ahead of the
    // error.
    EXPECT_EQ(r.err.rfind("kvdexp: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Entries(work.path()).empty());
}

// Success alone would not show that the name was used, as the plug-in beside the program would
// serve too. The none.dle cases in FailsCleanlyOnWhatItCannotLoad show that a named plug-in is not
// passed over.
TEST_F(KvdexpCommand, PluginCanBeNamed) {
  Result r = Run({"--plugin", KVDEXP_DLE_PATH, "about"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Run({"about"}, std::string("KVDEXP_PLUGIN=") + KVDEXP_DLE_PATH);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(KvdexpCommand, InfoPrintsAnExportedFile) {
  // Makes the model file that both info runs below read.
  ASSERT_EQ(Run(Export({"--no-log-window"})).status, 0);
  Result text = Run({"info", "out.kvd"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("tagHead"), std::string::npos) << text.out;
  Result json = Run({"info", "--json", "out.kvd"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{", 0), 0u) << json.out;
}

TEST_F(KvdexpCommand, WrongUsageExitsTwo) {
  // The test creates neither a.kvscene nor b.kvd. A scene that cannot be loaded exits 1, so status
  // 2 shows that the arguments were rejected before the scene was opened.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"export", "a.kvscene"},
      {"export", "a.kvscene", "b.kvd", "--from", "abc"},
      {"export", "a.kvscene", "b.kvd", "--bones", "--no-bones"},
      {"export", "a.kvscene", "b.kvd", "--sample-matrix", "--sample-vertex"},
      {"info"},
      {"export", "a.kvscene", "b.kvd", "--fps", "7"},
      {"export", "a.kvscene", "b.kvd", "--fps", "0"},
      {"export", "a.kvscene", "b.kvd", "--scale", "-1"},
      {"export", "a.kvscene", "b.kvd", "--scale", "0"},
  };
  for (const auto& args : cases) {
    Result r = Run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args.back()) << r.err;
  }
  // Out-of-range values: a short message naming the option.
  for (const auto& [option, value] : {std::pair{"--fps", "7"}, std::pair{"--scale", "-1"}}) {
    Result r = Run({"export", "a.kvscene", "b.kvd", option, value});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_EQ(r.err.rfind(std::string("kvdexp: error: ") + option + ": ", 0), 0u) << r.err;
    // The limit covers everything on stderr, so a usage text printed after the message would fail
    // here.
    EXPECT_LE(r.err.size(), 120u) << r.err;
  }
  Result help = Run({"export", "--help"});
  EXPECT_EQ(help.status, 0);
  // What a choice does to the files, then its default.
  for (const char* text : {"write the bone file: each bone's matrix for the frames --bone-from to --bone-to "
                           "(default: off)",
                           "a PNG beside it for each texture (default: on)",
                           "first frame of the model file, with --animations (default: the scene's first)"}) {
    // The help wraps its descriptions at a width the test should not depend on. Newlines become
    // spaces and runs of spaces shrink to one, so "frames", a line break and an indented
    // "--bone-from" read as "frames --bone-from". The texts above must therefore use single
    // spaces.
    std::string flat = help.out;
    std::string collapsed;
    for (char c : flat) {
      if (c == '\n') c = ' ';
      if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
      collapsed += c;
    }
    EXPECT_NE(collapsed.find(text), std::string::npos) << text << "\n" << help.out;
  }
  // One line a choice, a flag and its opposite on one, without the parser's types or exclusions.
  for (const char* choice : {"--[no-]objects",
                             "--[no-]bones",
                             "--[no-]skin",
                             "--[no-]animations",
                             "--from N",
                             "--to N",
                             "--static-frame N",
                             "--bone-from N",
                             "--bone-to N",
                             "--sample-matrix",
                             "--sample-vertex",
                             "--[no-]stitch-strips",
                             "--bone-file FILE",
                             "--[no-]log-window",
                             "--[no-]console",
                             "--[no-]viewer",
                             "--[no-]only-selected",
                             "--cancel",
                             "--fps RATE",
                             "--take NAME",
                             "--scale X"})
    EXPECT_NE(help.out.find(choice), std::string::npos) << choice;
  // The leading space keeps a type name from matching the end of a longer word, such as the INT in
  // POINT.
  for (const char* token : {"Excludes", " INT", " TEXT", " FLOAT", "REQUIRED", "{false}"})
    EXPECT_EQ(help.out.find(token), std::string::npos) << token << "\n" << help.out;
  // Covers the rejected runs as well as the help: none may leave a file behind.
  EXPECT_TRUE(Entries(work.path()).empty());
}

}  // namespace
