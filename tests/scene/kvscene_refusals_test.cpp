// A malformed .kvscene is refused with one line "FILE: at /pointer: reason" (or "FILE: line L,
// column C: reason" for broken JSON), never with a crash or an escaping exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "scene/scene_loader.h"
#include "tests/support/export_harness.h"

namespace {

// One case of the table below: a whole scene text and a part of the message it must produce. A new
// case is a new row, since the test loop treats the rows alike.
struct Refusal {
  const char* text;
  // Matched as a substring, so a row may stop early where the rest is not its concern. "the number
  // must lie between 0 and" leaves the upper bound open, for example.
  const char* expected;  // the place and the reason the message must hold
};

// A triangle with one texture vertex per vertex, to build the mesh cases on.
#define TRIANGLE "\"vertices\": [[0,0,0],[1,0,0],[0,1,0]], \"faces\": [[0,1,2]]"

// The rows follow the format from the outside in: syntax, keys, time, transforms, objects,
// modifiers, references, materials. Columns count from 1: in {"nodes": [} the stray brace is the
// twelfth character. For "trailing" the column is 17, the third letter, because "tr" could still
// begin the word true. TRIANGLE is joined to its neighbours as adjacent string literals, so a row
// that uses it supplies its own commas around it, and one that adds a second "faces" tests the
// doubled key, not the -1 inside it.
const Refusal kRefusals[] = {
    // Broken JSON: line and column.
    {"", "line 1, column 1: "},
    {"{\"nodes\": [}", "line 1, column 12: syntax error"},
    {"{\n  \"nodes\": [\n    {\"name\": \"a\",}\n  ]\n}",
     "line 3, column 18: syntax error while parsing object key"},
    {"{\"nodes\": []} trailing", "line 1, column 17: syntax error"},
    // Wrong types and unknown or doubled keys.
    {"[]", "at /: expected an object, found an array"},
    {"{\"node\": []}", "at /node: unknown key \"node\""},
    {"{\"nodes\": [{\"name\": \"a\", \"chidren\": []}]}", "at /nodes/0/chidren: unknown key \"chidren\""},
    {"{\"nodes\": [{\"name\": \"a\"}, {\"name\": \"b\", \"object\": {\"type\": \"mesh\", \"type\": "
     "\"bone\"}}]}",
     "at /nodes/1/object/type: the key \"type\" is given twice"},
    {"{\"nodes\": [{\"name\": 5}]}", "at /nodes/0/name: expected a string, found a number"},
    {"{\"nodes\": [{\"name\": \"a\"}, {\"hidden\": true}]}", "at /nodes/1: missing key \"name\""},
    {"{\"nodes\": [{\"name\": \"a\", \"hidden\": 1}]}",
     "at /nodes/0/hidden: expected true or false, found a number"},
    {"{\"nodes\": {\"name\": \"a\"}}", "at /nodes: expected an array, found an object"},
    {"{\"version\": 2}", "at /version: only version 1 of the format is known"},
    // Time.
    {"{\"frameRate\": 7}", "at /frameRate: the frame rate must divide 4800 ticks a second"},
    {"{\"frameRate\": 0}", "at /frameRate: the number must lie between 1 and 4800"},
    {"{\"animationRange\": [10, 2]}", "at /animationRange: the animation range ends before it starts"},
    {"{\"animationRange\": [0, 1.5]}", "at /animationRange/1: expected a whole number, found a number"},
    {"{\"animationRange\": [0, 99999999]}", "at /animationRange/1: the number must lie between"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"positionKeys\": [{\"frame\": 5, \"value\": [0,0,0]}, "
     "{\"frame\": 5, \"value\": [1,0,0]}]}}]}",
     "at /nodes/0/transform/positionKeys/1/frame: key frames must rise (frame 5 follows frame 5)"},
    // Transforms.
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"position\": [0,0]}}]}",
     "at /nodes/0/transform/position: expected an array of 3 values, found 2"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"position\": [0,0,1e40]}}]}",
     "at /nodes/0/transform/position/2: the number is out of range"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"position\": [0,0,0], \"positionKeys\": []}}]}",
     "at /nodes/0/transform: give either \"position\" or \"positionKeys\""},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"scale\": 2, \"matrices\": []}}]}",
     "at /nodes/0/transform: a \"matrices\" track replaces position, rotation and scale"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"matrices\": []}}]}",
     "at /nodes/0/transform/matrices: a matrix track needs at least one matrix"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"rotation\": [0,0,0,0]}}]}",
     "at /nodes/0/transform/rotation: a rotation quaternion cannot be zero"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"rotation\": {\"eular\": [0,0,0]}}}]}",
     "at /nodes/0/transform/rotation/eular: unknown key \"eular\""},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"rotation\": {\"axis\": [0,0,0], \"angle\": 9}}}]}",
     "at /nodes/0/transform/rotation/axis: a rotation axis cannot be zero"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"classId\": \"0x91G4\"}}]}",
     "at /nodes/0/transform/classId: expected a hexadecimal class id part like \"0x9154\", found \"0x91G4\""},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"classId\": [1, 2, 3]}}]}",
     "at /nodes/0/transform/classId: expected an array of 2 values, found 3"},
    {"{\"nodes\": [{\"name\": \"a\", \"transform\": {\"classId\": -1}}]}",
     "at /nodes/0/transform/classId: the number must lie between 0 and 4294967295"},
    // Objects.
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"nurbs\"}}]}",
     "at /nodes/0/object/type: unknown object type \"nurbs\""},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"length\": 3}}]}",
     "at /nodes/0/object: missing key \"type\""},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", \"vertices\": "
     "[[0,0,0],[1,0,0],[0,1,0]], "
     "\"faces\": [[0,1,2],[2,1,3]]}}]}",
     "at /nodes/0/object/faces/1/2: vertex 3 does not exist (the mesh has 3 vertices)"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"faces\": [[0,-1,2]]}}]}",
     "at /nodes/0/object/faces: the key \"faces\" is given twice"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", \"vertices\": "
     "[[0,0,0],[1,0,0],[0,1,0]], "
     "\"faces\": [[0,-1,2]]}}]}",
     "at /nodes/0/object/faces/0/1: the number must lie between 0 and"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"textureVertices\": [[0,0],[1,0]], \"textureFaces\": [[0,1,2]]}}]}",
     "at /nodes/0/object/textureFaces/0/2: texture vertex 2 does not exist (the mesh has 2 texture "
     "vertices)"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"textureFaces\": [[0,0,0]]}}]}",
     "at /nodes/0/object/textureFaces/0/0: texture vertex 0 does not exist (the mesh has 0 texture "
     "vertices)"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"textureVertices\": [[0,0],[1,0],[0,1]], \"textureFaces\": []}}]}",
     "at /nodes/0/object/textureFaces: expected one texture face per face (1), found 0"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"textureVertices\": [[0,0]]}}]}",
     "at /nodes/0/object: \"textureFaces\" is needed when the texture vertices (1) are not one per vertex "
     "(3)"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"textureVertices\": [[0]]}}]}",
     "at /nodes/0/object/textureVertices/0: expected [u, v] or [u, v, w], found an array of 1 values"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"normals\": [[0,0,1]]}}]}",
     "at /nodes/0/object/normals: expected one normal per vertex (3), found 1"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"vertexKeys\": [{\"frame\": 1, \"value\": [[0,0,0]]}]}}]}",
     "at /nodes/0/object/vertexKeys/0/value: expected one position per vertex (3), found 1"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE
     ", \"smoothingGroups\": [1, 2]}}]}",
     "at /nodes/0/object/smoothingGroups: expected an array of 1 values, found 2"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"light\", \"lightType\": \"area\"}}]}",
     "at /nodes/0/object/lightType: unknown light type \"area\""},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"bone\", \"colour\": [1,1,1]}}]}",
     "at /nodes/0/object/colour: unknown key \"colour\""},
    // Modifiers and skins.
    {"{\"nodes\": [{\"name\": \"a\", \"modifiers\": []}]}",
     "at /nodes/0: modifiers need an \"object\" to work on"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, \"modifiers\": [{\"type\": "
     "\"bend\"}]}]}",
     "at /nodes/0/modifiers/0/type: unknown modifier type \"bend\""},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, \"modifiers\": [{\"type\": "
     "\"generic\"}]}]}",
     "at /nodes/0/modifiers/0: missing key \"name\""},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, \"modifiers\": [], "
     "\"modifierStacks\": []}]}",
     "at /nodes/0: give either \"modifiers\" or \"modifierStacks\""},
    {"{\"nodes\": [{\"name\": \"b\"}, {\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, \"modifiers\": "
     "[{\"type\": \"skin\", \"bones\": [\"b\"], \"points\": [[[0, 1]], [[1, 0.5]]]}]}]}",
     "at /nodes/1/modifiers/0/points/1/0/0: bone 1 does not exist (the skin has 1 bone)"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, \"modifierStacks\": [[], "
     "[{\"type\": \"skin\", \"bones\": [\"Bone09\"]}]]}]}",
     "at /nodes/0/modifierStacks/1/0/bones/0: no node is named \"Bone09\""},
    {"{\"nodes\": [{\"name\": \"b\"}, {\"name\": \"b\"}, {\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, "
     "\"modifiers\": [{\"type\": \"skin\", \"bones\": [\"b\"]}]}]}",
     "at /nodes/2/modifiers/0/bones/0: 2 nodes are named \"b\"; a reference needs a unique name"},
    {"{\"nodes\": [{\"name\": \"b\"}, {\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, \"modifiers\": "
     "[{\"type\": \"skin\", \"bones\": [\"b\"], \"points\": [[[0]]]}]}]}",
     "at /nodes/1/modifiers/0/points/0/0: expected an array of 2 values, found 1"},
    {"{\"nodes\": [{\"name\": \"b\"}, {\"name\": \"a\", \"object\": {\"type\": \"mesh\"}, \"modifiers\": "
     "[{\"type\": \"skin\", \"bones\": [\"b\"], \"bindPose\": {\"bones\": []}}]}]}",
     "at /nodes/1/modifiers/0/bindPose/bones: expected an array of 1 values, found 0"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"bone\"}, \"modifiers\": [{\"type\": "
     "\"morph\"}]}]}",
     "at /nodes/0/modifiers/0: a morph needs a mesh object below it"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE "}, \"modifiers\": "
     "[{\"type\": \"morph\", \"targets\": [{\"vertices\": [[0,0,1]]}]}]}]}",
     "at /nodes/0/modifiers/0/targets/0/vertices: expected one position per vertex of the mesh (3), found 1"},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE "}, \"modifiers\": "
     "[{\"type\": \"morph\", \"targets\": [{\"vertices\": [[0,0,1],[1,0,0],[0,1,0]], \"weight\": 1, "
     "\"weightKeys\": []}]}]}]}",
     "at /nodes/0/modifiers/0/targets/0: give either \"weight\" or \"weightKeys\""},
    {"{\"nodes\": [{\"name\": \"a\", \"object\": {\"type\": \"mesh\", " TRIANGLE "}, \"modifiers\": "
     "[{\"type\": \"morph\", \"targets\": [{\"vertices\": [[0,0,1],[1,0,0],[0,1,0]], "
     "\"normals\": [[0,0,1],[0,0,1],[0,0,1]]}]}]}]}",
     "at /nodes/0/modifiers/0/targets/0/normals: target normals need the mesh's own \"normals\""},
    // References.
    {"{\"nodes\": [{\"name\": \"a\", \"target\": \"a.Target\"}]}",
     "at /nodes/0/target: no node is named \"a.Target\""},
    {"{\"nodes\": [{\"name\": \"a\", \"target\": \"t\", \"children\": [{\"name\": \"t\"}]}, {\"name\": "
     "\"t\"}]}",
     "at /nodes/0/target: 2 nodes are named \"t\"; a reference needs a unique name"},
    {"{\"nodes\": [{\"name\": \"a\", \"material\": \"Skin\"}]}",
     "at /nodes/0/material: no material is named \"Skin\""},
    {"{\"materials\": [{\"name\": \"M\"}, {\"name\": \"M\"}], \"nodes\": [{\"name\": \"a\", \"material\": "
     "\"M\"}]}",
     "at /nodes/0/material: 2 materials are named \"M\"; a reference needs a unique name"},
    // Materials and maps.
    {"{\"materials\": [{\"name\": \"M\", \"type\": \"wood\"}]}",
     "at /materials/0/type: unknown material type \"wood\""},
    {"{\"materials\": [{\"type\": \"standard\"}]}", "at /materials/0: missing key \"name\""},
    {"{\"materials\": [{\"name\": \"A\", \"type\": \"multi\", \"subMaterials\": [\"B\"]}, "
     "{\"name\": \"B\", \"type\": \"multi\", \"subMaterials\": [null, \"A\"]}]}",
     "at /materials/1/subMaterials/1: material \"A\" would contain itself"},
    {"{\"materials\": [{\"name\": \"A\", \"type\": \"multi\", \"subMaterials\": [{\"name\": \"In\", "
     "\"type\": "
     "\"multi\", \"subMaterials\": [\"A\"]}]}]}",
     "at /materials/0/subMaterials/0/subMaterials/0: material \"A\" would contain itself"},
    {"{\"materials\": [{\"name\": \"M\", \"maps\": {\"12\": \"a.png\"}}]}",
     "at /materials/0/maps/12: a map slot is a number from 0 to 11, found \"12\""},
    {"{\"materials\": [{\"name\": \"M\", \"diffuse\": \"a.png\", \"maps\": {\"1\": \"b.png\"}}]}",
     "at /materials/0/maps/1: map slot 1 is given twice"},
    {"{\"materials\": [{\"name\": \"M\", \"diffuse\": {\"type\": \"noise\"}}]}",
     "at /materials/0/diffuse/type: unknown map type \"noise\""},
    {"{\"materials\": [{\"name\": \"M\", \"diffuse\": {\"type\": \"bitmap\"}}]}",
     "at /materials/0/diffuse: missing key \"file\""},
    {"{\"materials\": [{\"name\": \"M\", \"diffuse\": 7}]}",
     "at /materials/0/diffuse: expected a bitmap file name or a map, found a number"},
    {"{\"nodes\": [{\"name\": \"a\", \"material\": 3}]}",
     "at /nodes/0/material: expected a material name or a material, found a number"},
    // Pointer tokens keep "/" and "~" apart from the path.
    {"{\"materials\": [{\"name\": \"M\", \"maps\": {\"a/b~c\": \"x.png\"}}]}",
     "at /materials/0/maps/a~1b~0c: a map slot is a number from 0 to 11"},
    // A key with control characters in it is named as JSON writes it, on the one line.
    {"{\"nodes\": [{\"name\": \"a\", \"trans\\nform\\u0001\": 1}]}",
     "at /nodes/0/trans\\nform\\u0001: unknown key \"trans\\nform\\u0001\""},
};

// Runs each row through ParseKvScene and checks the whole contract: no exception, no scene, the
// file name in front, the expected place and reason inside, and a single line. The checks are
// EXPECT, so one bad row does not hide the rows after it.
TEST(KvSceneRefusals, NameThePlaceAndTheReasonInOneLine) {
  for (const Refusal& c : kRefusals) {
    std::string error;
    // Declared outside the macro below because EXPECT_NO_THROW puts its statement in a block of
    // its own, and the result is needed afterwards.
    std::unique_ptr<scene::Scene> loaded;
    EXPECT_NO_THROW(loaded = scene::ParseKvScene(c.text, "/scenes", "bad.kvscene", &error)) << c.text;
    EXPECT_EQ(loaded, nullptr) << c.text;
    // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test. It returns npos, not 0, when the prefix is missing.
    EXPECT_EQ(error.rfind("bad.kvscene: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << "case: " << c.text << "\n got: " << error;
    // The rows with line breaks in the scene text or in a key depend on this: a key holding a real
    // newline must come out as the two characters \n, or the message would spread over two lines.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Cutting a good scene anywhere leaves broken JSON: every cut is refused with a line and column.
TEST(KvSceneRefusals, EveryTruncationOfAGoodSceneIsRefused) {
  const std::string good =
      "{\"frameRate\": 30, \"materials\": [{\"name\": \"M\", \"diffuse\": \"a.png\"}], \"nodes\": "
      "[{\"name\": \"a\", "
      "\"material\": \"M\", \"object\": {\"type\": \"mesh\", " TRIANGLE
      ", \"textureVertices\": [[0,0],[1,0],[0,1]]}, \"children\": [{\"name\": \"tag\"}]}]}";
  std::string error;
  // The uncut text has to load first. Without this, a mistake in the sample itself would make the
  // refusals below pass for the wrong reason.
  ASSERT_NE(scene::ParseKvScene(good, "/scenes", "good.kvscene", &error), nullptr) << error;
  // Runs from the empty text up to one character short of the whole. The full length is left out
  // because that text is valid.
  for (std::size_t length = 0; length < good.size(); ++length) {
    // The string is shared by the rounds, so it is emptied first. Otherwise a refusal that forgot
    // to write its message would pass on the text left by the previous cut.
    error.clear();
    EXPECT_EQ(scene::ParseKvScene(good.substr(0, length), "/scenes", "cut.kvscene", &error), nullptr)
        << length;
    EXPECT_EQ(error.rfind("cut.kvscene: line 1, column ", 0), 0u) << length << ": " << error;
  }
}

// Builds a scene whose nodes form a single line of descent, n0 down to the last. A depth of 2
// gives {"nodes": [{"name": "n0", "children": [{"name": "n1"}]}]}. The depth must be at least 1,
// because the closing text assumes one open node.
std::string NestedNodes(int depth) {
  std::string text = "{\"nodes\": [";
  // Leaves each node's brace open, and opens a "children" array in each node but the innermost.
  for (int i = 0; i < depth; ++i)
    text += "{\"name\": \"n" + std::to_string(i) + "\"" + (i + 1 < depth ? ", \"children\": [" : "");
  // Each "}]" closes a node and the array that holds it, so it is needed depth - 1 times. The
  // final "}]}" closes n0, the "nodes" array and the root object.
  for (int i = 0; i + 1 < depth; ++i) text += "}]";
  return text + "}]}";
}

// Builds a flat list of multi materials in which each refers to the next by name. With closed set,
// the last one refers back to m0: a length of 3 gives m0 to m1 to m2 to m0. The JSON stays shallow
// however long the chain is, so this exercises the following of references and not the nesting of
// the file.
std::string MaterialChain(int length, bool closed) {
  std::string text = "{\"materials\": [";
  for (int i = 0; i < length; ++i) {
    // -1 marks the last material of an open chain, which gets no "subMaterials" key at all.
    int next = i + 1 < length ? i + 1 : (closed ? 0 : -1);
    // The separator is wrapped in std::string so that the first + has a string operand; two bare
    // literals cannot be added.
    text += std::string(i ? ", " : "") + "{\"name\": \"m" + std::to_string(i) + "\", \"type\": \"multi\"" +
            (next >= 0 ? ", \"subMaterials\": [\"m" + std::to_string(next) + "\"]" : "") + "}";
  }
  return text + "]}";
}

// Builds materials written inside one another, in place of the references of MaterialChain. They
// can share the name "m" because nothing here refers to a material by name. The innermost slot is
// null, an empty sub-material.
std::string NestedInlineMaterials(int depth) {
  std::string text = "{\"nodes\": [{\"name\": \"a\", \"material\": ";
  for (int i = 0; i < depth; ++i) text += "{\"name\": \"m\", \"type\": \"multi\", \"subMaterials\": [";
  text += "null";
  for (int i = 0; i < depth; ++i) text += "]}";
  return text + "}]}";
}

// Depth is bounded where the scene's tree is walked recursively; chains of references are not.
TEST(KvSceneRefusals, DeepFilesAreRefusedOrLoadedWithoutExhaustingTheStack) {
  // Shared by the checks below. Each refusal is expected to replace the text of the one before,
  // and the differing file names and reasons would show a stale message.
  std::string error;
  // 1000 levels load and 1001 do not, so the pair fixes the limit exactly. If the limit is
  // changed, both numbers and the message must follow.
  EXPECT_NE(scene::ParseKvScene(NestedNodes(1000), "", "deep.kvscene", &error), nullptr) << error;
  EXPECT_EQ(scene::ParseKvScene(NestedNodes(1001), "", "deep.kvscene", &error), nullptr);
  // The reason is searched for from its colon on, leaving the pointer in front of it unchecked.
  // The failure output is cut to 200 characters because a pointer to a place this deep can be very
  // long.
  EXPECT_NE(error.find(": nodes nest deeper than 1000 levels"), std::string::npos) << error.substr(0, 200);

  // Inline materials have the same limit of 1000 but a message of their own, so they are tested
  // apart from the nodes.
  EXPECT_NE(scene::ParseKvScene(NestedInlineMaterials(1000), "", "inline.kvscene", &error), nullptr) << error;
  EXPECT_EQ(scene::ParseKvScene(NestedInlineMaterials(1001), "", "inline.kvscene", &error), nullptr);
  EXPECT_NE(error.find(": materials nest deeper than 1000 levels"), std::string::npos)
      << error.substr(0, 200);

  // An open chain of 1000 references loads. The closed one below is a hundred times longer than
  // the nesting limit and must still be reported as a loop, not as too deep.
  EXPECT_NE(scene::ParseKvScene(MaterialChain(1000, false), "", "chain.kvscene", &error), nullptr) << error;
  EXPECT_EQ(scene::ParseKvScene(MaterialChain(100000, true), "", "chain.kvscene", &error), nullptr);
  // The fault is placed at the link that closes the loop: the last of 100000 materials has index
  // 99999, and its first slot names m0. The whole message is compared here.
  EXPECT_EQ(error, "chain.kvscene: at /materials/99999/subMaterials/0: material \"m0\" would contain itself");

  // 100000 arrays inside one another are valid JSON, so the refusal concerns the type of the root.
  // Getting that far shows that reading the text itself copes with the depth.
  std::string arrays = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(scene::ParseKvScene(arrays, "", "arrays.kvscene", &error), nullptr);
  EXPECT_EQ(error, "arrays.kvscene: at /: expected an object, found an array");
}

// Bytes changed at random in a good scene give a scene or one line, never a crash or a throw.
TEST(KvSceneRefusals, DamagedScenesNeverCrash) {
  std::ifstream in(std::string(KVDEXP_SOURCE_DIR) + "/examples/hero.kvscene");
  // Stream buffer iterators take the characters as they are, where >> would skip the white space.
  // A file that could not be opened yields an empty string.
  const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Must stop the test: the edits below take a remainder by the size of the text, which has no
  // meaning for a size of 0.
  ASSERT_FALSE(good.empty());
  // Mostly characters with a meaning in JSON, so that the damage often lands on structure, numbers
  // or escapes and not just inside names. The draws use sizeof - 1 to leave out the terminating
  // zero.
  const char kSpice[] = "{}[]\",:-0123456789.eE\\/ \nabcxyz";
  // A fixed seed makes a failing round repeatable. The draws use % on the generator's own output,
  // which the standard prescribes, while the results of the library's distributions may differ
  // between implementations.
  std::mt19937 random(7);
  int loaded = 0;
  for (int round = 0; round < 300; ++round) {
    std::string damaged = good;
    // One to four edits a round. An edit removes at most 8 characters, so a round loses at most 32
    // and a sample longer than that cannot become empty.
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0:
          damaged[at] = kSpice[random() % (sizeof kSpice - 1)];
          break;
        case 1:
          // Removes 1 to 8 characters. Near the end of the text erase takes what is left, so the
          // count needs no check.
          damaged.erase(at, 1 + random() % 8);
          break;
        default:
          damaged.insert(at, 1, kSpice[random() % (sizeof kSpice - 1)]);
          break;
      }
    }
    std::string error;
    std::unique_ptr<scene::Scene> result;
    // The round number in the output, with the fixed seed, is enough to find the damaged text
    // again.
    ASSERT_NO_THROW(result = scene::ParseKvScene(damaged, "/scenes", "damaged.kvscene", &error)) << round;
    if (result) {
      ++loaded;
      // A damaged text may still be a valid scene, so loading is not the end of it: each node, the
      // root included, is also evaluated at frame 12. The ticks are read after the load because
      // the scene may have set another frame rate.
      for (scene::SceneNode* node : result->AllNodes()) node->EvalWorldState(12 * GetTicksPerFrame());
    } else {
      EXPECT_EQ(error.rfind("damaged.kvscene: ", 0), 0u) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
  // Requires at least one refusal among the 300 rounds; otherwise the branch that checks the
  // messages would never have run.
  EXPECT_LT(loaded, 300);  // the damage is real
}

// The ticks per frame are a setting of the host, outside the scene, so a failed load must not
// change them.
TEST(KvSceneRefusals, ARefusedSceneLeavesTheHostFrameRateAlone) {
  SetTicksPerFrame(160);
  std::string error;
  // The rate of 25 is valid and comes before the fault, "nodes" being a number. This catches a
  // loader that applies the rate as soon as it reads it.
  EXPECT_EQ(scene::ParseKvScene("{\"frameRate\": 25, \"nodes\": 3}", "", "rate.kvscene", &error), nullptr);
  EXPECT_EQ(GetTicksPerFrame(), 160);
  // The counterpart: the same rate in a scene that loads does reach the host, as 4800 / 25 = 192
  // ticks.
  EXPECT_NE(scene::ParseKvScene("{\"frameRate\": 25}", "", "rate.kvscene", &error), nullptr);
  EXPECT_EQ(GetTicksPerFrame(), 192);
  // Puts back 160, which is 30 frames a second, because the setting outlives this test and others
  // in the same process may rely on it.
  SetTicksPerFrame(160);
}

// Failures before any parsing: the message begins with the path as it was passed to LoadScene, and
// the reason takes the place of the pointer.
TEST(KvSceneRefusals, FilesThatCannotBeReadAreNamed) {
  kvdtest::TempDir dir;
  std::string error;
  EXPECT_EQ(scene::LoadScene(dir.file("missing.kvscene"), {}, &error), nullptr);
  EXPECT_EQ(error, dir.file("missing.kvscene") + ": cannot open the file (No such file or directory)");
  // A folder with the name of a scene file gets a reason of its own, so it is told apart from a
  // file that is missing.
  std::filesystem::create_directory(dir.file("folder.kvscene"));
  EXPECT_EQ(scene::LoadScene(dir.file("folder.kvscene"), {}, &error), nullptr);
  EXPECT_EQ(error, dir.file("folder.kvscene") + ": is a folder, not a scene file");
}

}  // namespace
