// kvdexp: the host application. It loads the exporter plug-in "kvdexp.dle" as the host loads
// its plug-ins, makes a scene file the host's scene, and runs the plug-in's export on it.
#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

#include "app/commands.h"
#include "app/export_child.h"
#include "app/interrupts.h"

namespace {

// The host counts 4800 ticks a second; a frame must be a whole number of them.
const CLI::Validator kDividesTicks(
    [](std::string& text) {
      int rate = 0;
      if (!CLI::detail::lexical_cast(text, rate) || rate < 1 || rate > 4800 || 4800 % rate != 0)
        return std::string("must divide 4800 (24, 25, 30, 50, 60, 120...)");
      return std::string();
    },
    "RATE");

const CLI::Validator kPositive(
    [](std::string& text) {
      double value = 0;
      if (!CLI::detail::lexical_cast(text, value) || !(value > 0) || value > 1e30) return std::string("must be a positive number");
      return std::string();
    },
    "X > 0");

void AddLoadOptions(CLI::App* command, scene::LoadOptions& load) {
  command
      ->add_option("--fps", load.framesPerSecond,
                   "Sample the scene at RATE frames a second, a divisor of 4800 (default: the file's own rate, "
                   "as FBX, MD5 and BVH files name one, else 30)")
      ->check(kDividesTicks)
      ->each([&load](const std::string&) { load.framesPerSecondGiven = true; })
      ->group("Scene");
  command->add_option("--take", load.take, "Animation of the scene file to use (default: the first)")
      ->group("Scene");
  command->add_option("--scale", load.scale, "Uniform scale applied to the scene file's units")
      ->check(kPositive)
      ->capture_default_str()
      ->group("Scene");
  const std::map<std::string, scene::GltfReader> readers{{"direct", scene::GltfReader::kDirect},
                                                         {"assimp", scene::GltfReader::kAssimp}};
  command->add_option("--reader", load.gltfReader, "Reader of .gltf and .glb files: direct (default) or assimp")
      ->transform(CLI::CheckedTransformer(readers))
      ->group("Scene");
}

}  // namespace

int main(int argc, char** argv) {
  HandleInterrupts();
  CLI::App app{
      "kvdexp: exports 3D scenes to the Ombrin engine's model file (.kvd), bone file (.kvdbone) and PNG "
      "textures,\n"
      "through the exporter plug-in kvdexp.dle, loaded as the 3ds Max host loads it."};
  app.footer(
      "The plug-in is taken from --plugin, else from the KVDEXP_PLUGIN setting, else kvdexp.dle beside this "
      "program.\n"
      "Each run gives the plug-in a fresh folder of its own, so the options dialog starts from its defaults;\n"
      "export --settings FILE carries the dialog's settings file in and back out.\n"
      "Exit status: 0 done; 1 the exporter reported an error, or a scene, plug-in or file could not be "
      "read,\n"
      "or the export crashed (inside a library, say) or ran past --max-memory or --read-timeout, told in one line;\n"
      "2 wrong usage; 3 the options dialog was cancelled; 130 and 143 interrupted by SIGINT and SIGTERM, with\n"
      "the run's temporary files removed and every file as it was or complete.");
  // A command, or --version alone.
  app.require_subcommand(0, 1);
  app.fallthrough();
  std::string pluginPath;
  app.add_option("--plugin", pluginPath, "The exporter plug-in to load (a kvdexp.dle)");
  bool version = false;
  app.add_flag("--version", version, "Print the command's version and the plug-in's, with the file it is loaded from");

  ExportRequest request;
  CLI::App* exportCommand = app.add_subcommand(
      "export",
      "Export SCENE into MODEL. The options dialog opens with its defaults (or --settings FILE) and the scene's "
      "animation range; the choices below are made on it as clicks and typed values, then OK is pressed. A choice not "
      "given leaves the dialog's value; a choice on a greyed-out control is ignored with a warning.");
  exportCommand->add_option("SCENE", request.scenePath, "Scene file: .kvscene, .gltf or .glb (our own reader; --reader assimp for Assimp), or any format Assimp reads")
      ->required();
  exportCommand->add_option("MODEL", request.modelPath, "Model file to write, e.g. hero.kvd")->required();
  AddLoadOptions(exportCommand, request.load);
  exportCommand
      ->add_flag("--all-takes", request.allTakes,
                 "Export every animation of the scene file, each with its own range, into MODEL and its bone "
                 "file named after the take: hero.kvd gives hero_walk.kvd, hero_walk.kvdbone, ...")
      ->excludes("--take")
      ->group("Scene");
  exportCommand
      ->add_option("--select", request.load.select,
                   "Select the nodes whose names match PATTERN (a glob: * ? [...]; repeatable) in place of the "
                   "scene file's selection, for --only-selected")
      ->type_name("PATTERN")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group("Scene");
  exportCommand->add_option("--settings", request.settingsPath,
                            "Remember the dialog's checkboxes in FILE: the dialog starts from FILE (when it "
                            "exists) and OK saves the choices back into it (default: every run starts from "
                            "the dialog's defaults)")
      ->type_name("FILE");
  exportCommand
      ->add_option("--threads", request.threads,
                   "Threads that work on meshes side by side, this one included; 1 starts none "
                   "(default: the cores this process may use, by its CPU affinity and CPU quota, at most 8)")
      ->check(CLI::Range(1, 64));
  exportCommand
      ->add_option("--report", request.reportPath,
                   "Write a JSON report of the run to FILE: the choices made, every file written with its size "
                   "and counts, every file read, every warning and error, the exit status")
      ->type_name("FILE")
      ->group("Build systems");
  exportCommand
      ->add_option("--depfile", request.depfilePath,
                   "Write a dependency file to FILE, in Make's syntax, which Ninja reads: MODEL depends on the "
                   "scene and every file read with it (buffers, texture images)")
      ->type_name("FILE")
      ->group("Build systems");
  ChildLimits limits;
  AddChildLimitOptions(exportCommand, limits);
  AddDialogChoiceOptions(exportCommand, request.choices);
  bool verbose = false, quiet = false;
  CLI::Option* verboseFlag = exportCommand->add_flag(
      "-v,--verbose", verbose,
      "Print the whole export log as it is written (what the log window shows) (default: only warnings, "
      "errors, notes and one line per file written)");
  exportCommand->add_flag("-q,--quiet", quiet, "Print errors only")->excludes(verboseFlag);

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

  ViewRequest viewRequest;
  CLI::App* viewCommand = AddViewCommand(app, viewRequest);

  try {
    app.parse(argc, argv);
    if (!version && app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? kExitOk : kExitUsage;
  }
  if (version) return RunVersionCommand(pluginPath);

  if (*exportCommand) {
    request.pluginPath = pluginPath;
    request.verbosity = verbose ? Verbosity::kVerbose : quiet ? Verbosity::kQuiet : Verbosity::kNormal;
    return RunExportInChild(request, limits, [&request] { return RunExportCommand(request); });
  }
  if (*treeCommand) return RunTreeCommand(treeScene, treeLoad, pluginPath);
  if (*aboutCommand) return RunAboutCommand(pluginPath);
  if (*infoCommand) return RunInfoCommand(infoPath, infoJson);
  if (*viewCommand) return RunViewCommand(viewRequest);
  return kExitUsage;
}
