// Notes of written files (see file_notes.h): "kind" and then "key value" lines; a name goes as
// its length, a colon and its bytes, so that any byte a name holds stays its own.
#include "format/file_notes.h"

#include <cstring>
#include <sstream>

#include "format/kvd2_bone_file.h"
#include "format/kvd2_model.h"

namespace {

// strnlen stops at the first NUL or at size, whichever comes first, so a field filled to its last
// byte with no terminator is still read within its bounds. A field holding arm gives 3:arm, an
// empty one gives 0: alone.
std::string Name(const char* field, std::size_t size) {
  const std::string text(field, strnlen(field, size));
  return std::to_string(text.size()) + ":" + text;
}

// The words of a note after its kind; false when the kind is another.
bool Open(const std::string& text, const char* kind, std::istringstream& in) {
  // getline takes the kind and its newline, so the caller's next read starts at the first key. The
  // whole line has to match.
  in.str(text);
  std::string first;
  return std::getline(in, first) && first == kind;
}

// The length alone says where the name ends, so spaces, newlines and colons within it come back
// unchanged. Blanks before the number are skipped, but the colon must follow it directly. A text
// shorter than its length makes read fail, and with it the note.
bool ReadName(std::istringstream& in, std::string* name) {
  std::size_t length = 0;
  char colon = 0;
  if (!(in >> length) || !in.get(colon) || colon != ':') return false;
  name->resize(length);
  return length == 0 || static_cast<bool>(in.read(name->data(), static_cast<std::streamsize>(length)));
}

}  // namespace

std::string DescribeModel(const Kvd2Model& model) {
  int vertices = 0;
  bool skin = false;
  std::string names;
  for (const Kvd2Mesh& mesh : model.meshes) {
    vertices += mesh.vertexCount;
    skin = skin || (mesh.hasSkin && mesh.vertexCount > 0);
    // Gathered in the same pass as the counts but kept apart, because the note lists these lines
    // after the textures.
    if (mesh.materialKey == 0) names += "untextured " + Name(mesh.name, sizeof mesh.name) + "\n";
  }
  std::string note = "model\nmeshes " + std::to_string(model.meshes.size()) + "\nvertices " + std::to_string(vertices) +
                     "\nframes " + std::to_string(model.frameCount) + "\nbones " + std::to_string(model.boneCount) +
                     "\nskin " + (skin ? "1" : "0") + "\n";
  for (const Kvd2Material& material : model.materials)
    note += "texture " + Name(material.textureFile, sizeof material.textureFile) + "\n";
  return note + names;
}

// The first word is the kind that Open consumes, the second the key of the count.
std::string DescribeBones(const Kvd2BoneFile& file) {
  return "bones\nbones " + std::to_string(file.boneCount) + "\nframes " + std::to_string(file.frameCount) + "\n";
}

std::string DescribeTexture(int side) { return "texture\nside " + std::to_string(side) + "\n"; }

// Keys may come in any order, and a missing one leaves its default because the note is reset
// first. An unknown key or an unreadable value gives false, with the fields read up to then left
// in the note.
bool ReadModelNote(const std::string& text, ModelNote* note) {
  std::istringstream in;
  if (!Open(text, "model", in)) return false;
  *note = ModelNote{};
  std::string key;
  while (in >> key) {
    in.get();  // the space
    std::string name;
    int skin = 0;
    const bool read = key == "meshes"       ? static_cast<bool>(in >> note->meshes)
                      : key == "vertices"   ? static_cast<bool>(in >> note->vertices)
                      : key == "frames"     ? static_cast<bool>(in >> note->frames)
                      : key == "bones"      ? static_cast<bool>(in >> note->bones)
                      : key == "skin"       ? static_cast<bool>(in >> skin)
                      : key == "texture"    ? ReadName(in, &name)
                      : key == "untextured" ? ReadName(in, &name)
                                            : false;
    if (!read) return false;
    if (key == "skin") note->skin = skin != 0;
    if (key == "texture") note->textures.push_back(name);
    if (key == "untextured") note->untextured.push_back(name);
  }
  return true;
}

// Sets just the fields whose keys appear; the others keep what the caller had in them.
bool ReadBoneNote(const std::string& text, BoneNote* note) {
  std::istringstream in;
  if (!Open(text, "bones", in)) return false;
  std::string key;
  while (in >> key) {
    const bool read = key == "bones" ? static_cast<bool>(in >> note->bones)
                      : key == "frames" ? static_cast<bool>(in >> note->frames)
                                        : false;
    if (!read) return false;
  }
  return true;
}

bool ReadTextureNote(const std::string& text, int* side) {
  std::istringstream in;
  if (!Open(text, "texture", in)) return false;
  std::string key;
  return in >> key && key == "side" && static_cast<bool>(in >> *side);
}
