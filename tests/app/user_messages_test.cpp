// What a user reads of common runs and mistakes, case by case: notes that are true of the run,
// one warning for a renamed texture, --select asking for the selection, messages that say what a
// wrong argument is, a scene with nothing to export, the rate the package's BVH motions name, and
// what the report says each message is about.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/export_harness.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// Binary, so the bytes land as given, the zero bytes of made.kvd among them. The stream is a
// temporary that closes at the end of the statement, so the file is complete before a run reads
// it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened reads as empty text, which the JSON parser then rejects with an
// exception.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts overlapping matches too, since each search goes on one character after the last hit: "aa"
// is found twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The inside of a node without its braces, so that a scene can put a name and material before it
// and modifiers after it.
const char* const kTriangle = R"("object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
 "faces": [[0, 1, 2]], "textureVertices": [[0, 0], [1, 0], [0, 1]], "textureFaces": [[0, 1, 2]]})";

// The scenes of the cases: a skin that names no bone, meshes without bones, a textured mesh, lights
// alone.
void WriteScenes(const kvdtest::TempDir& work) {
  // Leaves the node list open: each scene built on it has to end with "]}" after its last node.
  const std::string paint = R"({"version": 1, "materials": [{"name": "Paint", "type": "standard"}], "nodes": [)";
  // The skin has one empty weight list for each of the three vertices, so it is well formed but
  // refers to no bone.
  WriteText(work.file("unboned.kvscene"), paint + R"({"name": "Body", "material": "Paint", )" + kTriangle +
                                              R"(, "modifiers": [{"type": "skin", "bones": [], "points": [[], [], []]}]}]})");
  // Two meshes, of which Prop* matches one: a run that ignored the selection would speak of 2
  // meshes.
  WriteText(work.file("props.kvscene"), paint + R"({"name": "Body", "material": "Paint", )" + kTriangle +
                                            R"(}, {"name": "PropA", "material": "Paint", )" + kTriangle + "}]}");
  // The image lies in a subfolder, so the message can be seen to name the source as maps/wood.png
  // and the written file by its bare name.
  WriteText(work.file("wood.kvscene"),
            std::string(R"({"version": 1, "materials": [{"name": "Wood", "type": "standard", "diffuse": "maps/wood.png"}],
 "nodes": [{"name": "Plank", "material": "Wood", )") +
                kTriangle + "}]}");
  WriteText(work.file("lights.kvscene"),
            R"({"version": 1, "nodes": [{"name": "Sun", "object": {"type": "light", "lightType": "omni"}}]})");
  WriteText(work.file("far.obj"), "mtllib far.mtl\nusemtl Wood\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                  "f 1/1 2/2 3/3\n");
  // The file holds single backslashes, while the expected message shows the path with forward
  // slashes. No wood.tga lies beside the scene, so the search there fails as well.
  WriteText(work.file("far.mtl"), "newmtl Wood\nmap_Kd D:\\art\\wood.tga\n");
  // A model file is no scene; its magic says so.
  WriteText(work.file("made.kvd"), std::string("KV2\0\0\0\0\0", 8));
  fs::create_directories(work.file("maps"));
  fs::create_directories(work.file("scenes"));
  fs::copy_file(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero_diffuse.png", work.file("maps/wood.png"));
  // The names wood.png to wood_4.png beside the model hold the images of another model.
  fs::create_directories(work.file("shared"));
  // Another picture than the one copied to maps/wood.png, so none of the taken names can be reused
  // for it.
  const std::string other = std::string(KVDEXP_SOURCE_DIR) + "/examples/crate.png";
  // With wood.png and _1 to _4 taken, the first free name is wood_5.png, and the warning has to
  // speak of that one alone.
  for (const char* name : {"wood.png", "wood_1.png", "wood_2.png", "wood_3.png", "wood_4.png"})
    fs::copy_file(other, work.file(std::string("shared/") + name));
}

// One run and what it must and must not say. The fields are filled by position, so a case that
// sets kind has to give a warning count before it.
struct MessageCase {
  const char* what;
  // After "kvdexp"; "CWD" stands for the run's folder, "PACKAGE" for the package's models.
  std::vector<std::string> args;
  // 0 for a finished run, 1 for one that failed, 2 for wrong usage.
  int status;
  // Each text has to occur exactly once, so a message said twice fails as well. CWD and PACKAGE
  // are replaced here too.
  std::vector<std::string> said;     // on standard error
  // Looked for as written, without replacing CWD or PACKAGE.
  std::vector<std::string> notSaid;  // on neither stream
  // -1 leaves the warnings uncounted, while 0 demands that there be none.
  int warnings = -1;                 // "kvdexp: warning: " lines, when counted
  // The first error, else the first warning, of the report, when one is asked for (a run that
  // exits 1 writes it only with --keep-going).
  const char* kind = nullptr;
  // Read only when kind is set, and then needed along with it.
  const char* object = nullptr;
};

// A case with a kind must also pass --report r.json, the name the test opens. For the motions, 1 /
// 0.0083333 is about 120.0005 and is expected as 120, and 1 / 0.010000 gives 100; "30 fps" must
// not appear for either.
const MessageCase kMessageCases[] = {
    {"--bones --skin on a skin that names no bone",
     {"export", "unboned.kvscene", "out.kvd", "--bones", "--skin"},
     0,
     {"kvdexp: note: the scene holds no bones: no bone file written"},
     {"--bones writes it", "skin for 0 bones"}},
    {"--skin on a skin that names no bone",
     {"export", "unboned.kvscene", "out.kvd", "--skin"},
     0,
     {},
     {"--bones writes it", "skin for 0 bones"}},
    {"--bones on a scene without bones",
     {"export", "props.kvscene", "out.kvd", "--bones"},
     0,
     {"kvdexp: note: the scene holds no bones: no bone file written"},
     {}},
    {"a texture renamed past five taken names",
     {"export", "wood.kvscene", "shared/out.kvd", "--report", "r.json"},
     0,
     {"kvdexp: warning: shared/wood_4.png holds an image of another model: texture maps/wood.png of material Wood "
      "is written as wood_5.png"},
     {"wood_1.png holds", "is written as wood_1.png"},
     1,
     "texture",
     "maps/wood.png"},
    {"--select asks for the selection",
     {"export", "props.kvscene", "out.kvd", "--select", "Prop*"},
     0,
     {},
     {"2 meshes"}},
    {"--select against --no-only-selected",
     {"export", "props.kvscene", "out.kvd", "--select", "Prop*", "--no-only-selected"},
     2,
     {"kvdexp: error: --select and --no-only-selected contradict each other"},
     {}},
    {"the current folder as the model",
     {"export", "props.kvscene", "CWD/"},
     2,
     {"kvdexp: error: MODEL: CWD/: a model file's name ends in .kvd"},
     {"model file : "}},
    {"a folder as the scene",
     {"export", "scenes", "out.kvd"},
     1,
     {"kvdexp: error: scenes is a folder"},
     {"No suitable reader"}},
    {"a model file as the scene",
     {"export", "made.kvd", "out.kvd", "--report", "r.json", "--keep-going"},
     1,
     {"kvdexp: error: made.kvd is a model file (.kvd), not a scene: kvdexp info and kvdexp view read it"},
     {"No suitable reader"},
     0,
     "scene",
     "made.kvd"},
    {"a misspelt option", {"export", "props.kvscene", "out.kvd", "--frm", "3"}, 2, {"kvdexp: error: "}, {}},
    {"a texture the scene names by a drive path",
     {"export", "far.obj", "out.kvd", "--report", "r.json", "--keep-going"},
     1,
     {"kvdexp: error: Cannot load texture D:/art/wood.tga for material Wood: no such file, nor wood.tga beside the "
      "scene (letter case ignored)"},
     {"far.obj/D:", "could not open file"},
     0,
     "texture",
     "D:/art/wood.tga"},
    {"nothing to export, quiet",
     {"export", "lights.kvscene", "out.kvd", "-q", "--report", "r.json"},
     0,
     {"kvdexp: warning: lights.kvscene holds nothing to export: no mesh, no tag, no bone"},
     {"no triangle mesh"},
     1,
     "scene",
     "lights.kvscene"},
    // The Frame Time of each names the rate: ".0083333" and "0.010000".
    {"a BVH motion at 120 fps",
     {"export", "PACKAGE/BVH/01_01.bvh", "out.kvd", "--bones"},
     0,
     {"kvdexp: note: the scene has 2752 frames at 120 fps"},
     {"the file names none", "30 fps"}},
    {"a second BVH motion at 120 fps",
     {"export", "PACKAGE/BVH/01_03.bvh", "out.kvd", "--bones"},
     0,
     {"kvdexp: note: the scene has 4511 frames at 120 fps"},
     {"the file names none", "30 fps"}},
    {"a BVH motion at 100 fps",
     {"export", "PACKAGE/BVH/Boxing_Toes.bvh", "out.kvd", "--bones"},
     0,
     {"kvdexp: note: the scene has 3069 frames at 100 fps"},
     {"the file names none", "30 fps"}},
};

// Replaces every placeholder in its own copy of the text: "CWD/" becomes the folder's path and a
// slash. Each search starts again from the beginning, so neither path put in may itself contain
// the word it replaces.
std::string InFolder(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find("CWD")) != std::string::npos;) text.replace(at, 3, folder);
  for (std::size_t at; (at = text.find("PACKAGE")) != std::string::npos;) text.replace(at, 7, ASSIMP_MODELS_DIR);
  return text;
}

TEST(UserMessages, EachCaseSaysWhatIsTrueOnce) {
  for (const MessageCase& c : kMessageCases) {
    // A new folder for each case, as a wood_5.png or r.json left by an earlier one would change
    // what the next run says or what is read.
    kvdtest::TempDir work;
    WriteScenes(work);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(InFolder(arg, work.path()));
    const kvdtest::ProgramRun r = kvdtest::RunKvdexpIn(work.path(), args);
    // EXPECT, so one wrong case does not keep the later ones from running.
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const std::string& text : c.said)
      EXPECT_EQ(Occurrences(r.err, InFolder(text, work.path())), 1) << c.what << ": " << text << "\n" << r.err;
    // Both streams are searched, since a false statement is wrong wherever the user reads it.
    for (const std::string& text : c.notSaid)
      EXPECT_EQ((r.err + r.out).find(text), std::string::npos) << c.what << ": " << text << "\n" << r.err << r.out;
    if (c.warnings >= 0) {
      EXPECT_EQ(Occurrences(r.err, "kvdexp: warning: "), c.warnings) << c.what << "\n" << r.err;
    }
    if (c.kind) {
      const nlohmann::json report = nlohmann::json::parse(ReadText(work.file("r.json")));
      // Errors come first, and warnings count only when there are no errors. The report must hold
      // both keys, because operator[] on a const json cannot add a missing one.
      const nlohmann::json& list = report["errors"].empty() ? report["warnings"] : report["errors"];
      // Guards list[0] below; it ends the whole test, so later cases do not run.
      ASSERT_FALSE(list.empty()) << c.what;
      EXPECT_EQ(list[0]["kind"], c.kind) << c.what << ": " << list[0];
      EXPECT_EQ(list[0]["object"], c.object) << c.what << ": " << list[0];
    }
  }
}

TEST(UserMessages, EveryHelpEndsWithTheExitStatuses) {
  // The first list spells out its type so that the compiler can deduce the element type; the other
  // two then convert to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"export", "--help"}, {"view", "--help"}}) {
    const kvdtest::ProgramRun r = kvdtest::RunKvdexp(args);
    EXPECT_EQ(r.status, 0) << args[0];
    // Help goes to standard output. The wording after "1 " is left open, and status 2 is checked
    // by itself.
    EXPECT_NE(r.out.find("Exit status: 0 done; 1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 wrong usage"), std::string::npos) << r.out;
  }
}

}  // namespace
