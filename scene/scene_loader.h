// Loading a scene file into the host's scene: our own ".kvscene" JSON, glTF through our own reader,
// or any format Assimp reads; the interchange formats through one record and one scene builder
// (scene/interchange/).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/load_options.h"
#include "scene/scene.h"

namespace scene {

// Chooses the loader by extension (".kvscene" is ours, ".gltf" and ".glb" go to the direct glTF
// reader unless options say Assimp, anything else goes to Assimp). A glTF file the direct reader
// leaves to Assimp is read there, with a warning on the scene that says why. On failure returns
// null and error holds one line naming the file, the place in it and the reason.
std::unique_ptr<Scene> LoadScene(const std::string& path, const LoadOptions& options, std::string* error);

// A take of the file from firstFrame (its first key's, at most its last) to lastFrame, in frames
// of framesPerSecond, none before 0.
Take MakeTake(const std::string& name, double lastFrame, int framesPerSecond, double firstFrame = 0);

// Parses .kvscene text; baseDirectory resolves relative texture names; sourceName names the
// text in messages.
std::unique_ptr<Scene> ParseKvScene(const std::string& text, const std::string& baseDirectory,
                                    const std::string& sourceName, std::string* error);

// The readers LoadScene chooses from, with the options it has checked. On failure they return
// null with error set to the place in the file and the reason, without the file's name.
std::unique_ptr<Scene> LoadKvScene(const std::string& path, std::string* error);
// The direct glTF 2.0 reader. A file it leaves to Assimp (another glTF version, an extension it
// does not know that the file requires, Draco-compressed meshes) returns null with
// unhandled set to the reason and error untouched.
std::unique_ptr<Scene> LoadGltfScene(const std::string& path, const LoadOptions& options, std::string* error,
                                     std::string* unhandled);
// Every other format, through Assimp. Assimp and the adapter that fills the interchange record
// from its scene are a library of their own (libkvdassimp.so, beside this one), opened the first
// time a scene needs it, so that a run that reads no file through Assimp never loads it.
std::unique_ptr<Scene> LoadAssimpScene(const std::string& path, const LoadOptions& options,
                                       std::string* error);
// Called once Assimp's library is opened, with the libraries the process has changed: a crash
// report that names the library it happened in must know the new ones. None by default.
void OnAssimpOpened(void (*opened)());

// The folder this library was loaded from, with "/" at its end: the program's libraries lie side
// by side, in a build tree and installed alike, and those opened when needed are found there by
// their path (the library path of the program that asks is not what the loader searches when a
// sanitizer's runtime opens them on its behalf). Empty when it cannot be told.
std::string LibraryFolder();

// What libkvdassimp.so gives LoadAssimpScene: its reader, taken through its one C entry.
using AssimpReader = std::unique_ptr<Scene> (*)(const std::string& path, const LoadOptions& options,
                                                std::string* error);

}  // namespace scene
