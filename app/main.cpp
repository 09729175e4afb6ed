// kvdexp: the host application. It loads the exporter plug-in "kvdexp.dle" as the host loads
// its plug-ins, makes a scene file the host's scene, and runs the plug-in's export on it.
#include <CLI/CLI.hpp>
#include <iostream>

#include "app/commands.h"

namespace {

// A checkbox of the options dialog as a --NAME / --no-NAME pair; not given, it stays as the
// dialog showed it.
struct Toggle {
  bool on = false;
  bool off = false;
  std::optional<bool> Value() const {
    if (on) return true;
    if (off) return false;
    return std::nullopt;
  }
};

void AddToggle(CLI::App* command, const std::string& name, Toggle& toggle, const std::string& label,
               const std::string& meaning) {
  CLI::Option* on = command->add_flag("--" + name, toggle.on, "Check " + label + ": " + meaning);
  CLI::Option* off = command->add_flag("--no-" + name, toggle.off, "Clear " + label);
  on->excludes(off);
  on->group("Options dialog");
  off->group("Options dialog");
}

void AddLoadOptions(CLI::App* command, scene::LoadOptions& load) {
  command->add_option("--fps", load.framesPerSecond, "Frame rate for scene files that count in seconds")
      ->check(CLI::Range(1, 4800))
      ->capture_default_str()
      ->group("Scene");
  command->add_option("--take", load.take, "Animation of the scene file to use (default: the first)")
      ->group("Scene");
  command->add_option("--scale", load.scale, "Uniform scale applied to the scene file's units")
      ->check(CLI::PositiveNumber)
      ->capture_default_str()
      ->group("Scene");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kvdexp: exports 3D scenes to the Ombrin engine's model file (.kvd), bone file (.kvdbone) and PNG "
      "textures,\n"
      "through the exporter plug-in kvdexp.dle, loaded as the 3ds Max host loads it."};
  app.footer(
      "The plug-in is taken from --plugin, else from the KVDEXP_PLUGIN setting, else kvdexp.dle beside this "
      "program.\n"
      "The options dialog reads and writes its settings file KVDEXP.CFG in the current directory.\n"
      "Exit status: 0 done; 1 the exporter reported an error, or a scene, plug-in or file could not be "
      "read;\n"
      "2 wrong usage; 3 the options dialog was cancelled.");
  app.require_subcommand(1);
  app.fallthrough();
  std::string pluginPath;
  app.add_option("--plugin", pluginPath, "The exporter plug-in to load (a kvdexp.dle)");

  ExportRequest request;
  Toggle objects, animations, bones, skin, stitchStrips, onlySelected, logWindow, console, viewer;
  bool sampleMatrix = false, sampleVertex = false;
  CLI::App* exportCommand = app.add_subcommand(
      "export",
      "Export SCENE into MODEL. The options dialog opens with the saved settings and the scene's animation "
      "range; the choices below are made on it as clicks and typed values, then OK is pressed. A choice not "
      "given leaves the dialog's value; a choice on a greyed-out control is ignored with a warning.");
  exportCommand->add_option("SCENE", request.scenePath, "Scene file: .kvscene, or any format Assimp reads")
      ->required();
  exportCommand->add_option("MODEL", request.modelPath, "Model file to write, e.g. hero.kvd")->required();
  AddLoadOptions(exportCommand, request.load);
  AddToggle(exportCommand, "objects", objects, "\"Export object data\"",
            "walk the scene and write the model file");
  AddToggle(exportCommand, "bones", bones, "\"Export bones data\"",
            "capture the bones and write the bone file");
  AddToggle(exportCommand, "skin", skin, "\"Export skin data\"", "skin weights of meshes (needs --objects)");
  AddToggle(exportCommand, "animations", animations, "\"Sample animations\"",
            "sample --from to --to instead of one --static-frame (needs --objects)");
  AddToggle(exportCommand, "stitch-strips", stitchStrips, "\"Stich strip together (PC)\"",
            "the stripifier's minimum strip size 1 instead of 0 (needs --objects)");
  AddToggle(exportCommand, "only-selected", onlySelected, "\"Only selected object\"",
            "shown by the dialog, neither stored nor used");
  AddToggle(exportCommand, "log-window", logWindow, "\"Open Log Window.\"", "the log's lines go to stderr");
  AddToggle(exportCommand, "console", console, "\"Open DOS Log Window\"",
            "the log's lines also go to stdout");
  AddToggle(exportCommand, "viewer", viewer, "\"Open 3D Viewer when finished export.\"",
            "stored, no viewer is part of kvdexp");
  CLI::Option* matrix =
      exportCommand->add_flag("--sample-matrix", sampleMatrix,
                              "Select \"Sample Matrix\": meshes stored once with a matrix per frame");
  CLI::Option* vertex = exportCommand->add_flag("--sample-vertex", sampleVertex,
                                                "Select \"Sample Vertex\": all vertices stored per frame");
  matrix->excludes(vertex);
  matrix->group("Options dialog");
  vertex->group("Options dialog");
  auto addFrame = [&](const char* name, std::optional<int>& frame, const char* help) {
    exportCommand->add_option(name, frame, help)->group("Options dialog");
  };
  DialogChoices& choices = request.choices;
  addFrame("--from", choices.from, "Type N as From of the sampled range (with --animations)");
  addFrame("--to", choices.to, "Type N as To of the sampled range, inclusive (with --animations)");
  addFrame("--static-frame", choices.staticFrame, "Type N as the one frame sampled without --animations");
  addFrame("--bone-from", choices.boneFrom, "Type N as From of the bone range (with --bones)");
  addFrame("--bone-to", choices.boneTo, "Type N as To of the bone range, inclusive (with --bones)");
  exportCommand
      ->add_option("--bone-file", choices.boneFile,
                   "Type PATH as the bone file (default: MODEL with the extension .kvdbone)")
      ->group("Options dialog");
  exportCommand->add_flag("--cancel", choices.cancel, "Press Cancel instead of OK: nothing is written")
      ->group("Options dialog");

  std::string treeScene;
  scene::LoadOptions treeLoad;
  CLI::App* treeCommand = app.add_subcommand(
      "tree",
      "Print the node tree the options dialog shows for SCENE, one node a line, two spaces per depth");
  treeCommand->add_option("SCENE", treeScene, "Scene file")->required();
  AddLoadOptions(treeCommand, treeLoad);

  CLI::App* aboutCommand =
      app.add_subcommand("about", "Print the plug-in's description, class, texts, version and about box");

  std::string infoPath;
  bool infoJson = false;
  CLI::App* infoCommand = app.add_subcommand("info", "Print a model (.kvd) or bone (.kvdbone) file");
  infoCommand->add_flag("--json", infoJson, "The whole file as JSON, keys named as the file's fields");
  infoCommand->add_option("FILE", infoPath, "Model or bone file")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? kExitOk : kExitUsage;
  }

  if (*exportCommand) {
    choices.objects = objects.Value();
    choices.animations = animations.Value();
    choices.bones = bones.Value();
    choices.skin = skin.Value();
    choices.stitchStrips = stitchStrips.Value();
    choices.onlySelected = onlySelected.Value();
    choices.logWindow = logWindow.Value();
    choices.console = console.Value();
    choices.viewer = viewer.Value();
    if (sampleMatrix) choices.sampleMatrix = true;
    if (sampleVertex) choices.sampleMatrix = false;
    request.pluginPath = pluginPath;
    return RunExportCommand(request);
  }
  if (*treeCommand) return RunTreeCommand(treeScene, treeLoad, pluginPath);
  if (*aboutCommand) return RunAboutCommand(pluginPath);
  if (*infoCommand) return RunInfoCommand(infoPath, infoJson);
  return kExitUsage;
}
