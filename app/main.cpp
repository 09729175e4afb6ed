// kvdexp: the host application. It loads the exporter plug-in "kvdexp.dle" as the host loads
// its plug-ins, makes a scene file the host's scene, and runs the plug-in's export on it.
#include <malloc.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

#include "app/commands.h"
#include "app/export_child.h"
#include "app/help_format.h"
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
                   "sample the scene at RATE frames a second, a divisor of 4800 (default: the file's own, else 30)")
      ->check(kDividesTicks)
      ->option_text("RATE")
      ->each([&load](const std::string&) { load.framesPerSecondGiven = true; })
      ->group("Scene");
  command->add_option("--take", load.take, "export the file's animation NAME (default: the first)")
      ->option_text("NAME")
      ->group("Scene");
  command->add_option("--scale", load.scale, "scale the scene's units by X (default: 1)")
      ->check(kPositive)
      ->option_text("X")
      ->group("Scene");
  const std::map<std::string, scene::GltfReader> readers{{"direct", scene::GltfReader::kDirect},
                                                         {"assimp", scene::GltfReader::kAssimp}};
  command->add_option("--reader", load.gltfReader, "read .gltf and .glb files with direct or assimp (default: direct)")
      ->transform(CLI::CheckedTransformer(readers))
      ->option_text("NAME")
      ->group("Scene");
}

}  // namespace

int main(int argc, char** argv) {
  // Two malloc arenas for every thread of the process: the workers' meshes are freed by other
  // threads than made them, and with an arena per thread that memory waits in arenas no one else
  // takes from, while fresh pages are faulted in beside it.
  mallopt(M_ARENA_MAX, 2);
  // Blocks up to 32 MiB come from the arenas, and the arenas keep what is freed to the end of the
  // process: the arrays of one mesh, freed once it is written, take the pages the next mesh's arrays
  // need. Otherwise every array larger than glibc's threshold of the moment is mapped and unmapped
  // on its own, and the top of an arena is handed back as soon as it is free, so that each mesh
  // faults in fresh pages, each one a trap into the kernel and a page cleared.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  HandleInterrupts();
  CLI::App app{
      "kvdexp: exports 3D scenes to the Ombrin engine's model file (.kvd), bone file (.kvdbone) and PNG\n"
      "textures through the exporter plug-in kvdexp.dle, loaded as the 3ds Max host loads it."};
  app.footer(
      "The plug-in is taken from --plugin, else from the KVDEXP_PLUGIN setting, else kvdexp.dle beside kvdexp.\n"
      "Exit status: 0 done; 1 an error (a file not written or not read, or the export crashed in a library or ran\n"
      "past --max-memory or --read-timeout); 2 wrong usage; 3 the options dialog was cancelled; 130 and 143\n"
      "interrupted by SIGINT and SIGTERM, every file as it was or complete.\n");
  UseHelpFormat(app);
  // A command, or --version alone.
  app.require_subcommand(0, 1);
  app.fallthrough();
  std::string pluginPath;
  app.add_option("--plugin", pluginPath, "load the exporter plug-in FILE (default: kvdexp.dle beside kvdexp)")
      ->option_text("FILE");
  bool version = false;
  app.add_flag("--version", version, "print the command's version and the plug-in's, with its file");

  ExportRequest request;
  CLI::App* exportCommand =
      app.add_subcommand("export", "Export SCENE into MODEL (.kvd), its bone file (.kvdbone) and PNG textures");
  exportCommand->footer(
      "The choices are made on the plug-in's options dialog, which starts from its defaults (or --settings FILE)\n"
      "and the scene's animation range, then OK is pressed: a choice not given keeps the default, a choice the\n"
      "dialog greys out is ignored with a warning. Every run starts afresh: nothing is kept between runs.\n"
      "Exit status: 0 done; 1 an error (a file not written or not read, or the export crashed in a library or\n"
      "ran past --max-memory or --read-timeout); 2 wrong usage; 3 --cancel;\n"
      "130 and 143 interrupted by SIGINT and SIGTERM, every file as it was or complete.\n");
  exportCommand->add_option("SCENE", request.scenePath, "the scene: .kvscene, .gltf, .glb, or any file Assimp reads")
      ->required();
  // A scene named by a slip in place of the model would be replaced by it.
  const CLI::Validator endsInKvd(
      [](std::string& path) {
        const std::size_t dot = path.find_last_of("./");
        if (dot != std::string::npos && path[dot] == '.' && path.size() - dot == 4 &&
            CLI::detail::to_lower(path.substr(dot)) == ".kvd")
          return std::string();
        return path + ": a model file's name ends in .kvd";
      },
      "*.kvd");
  exportCommand->add_option("MODEL", request.modelPath, "the model file to write, e.g. hero.kvd (it ends in .kvd)")
      ->required()
      ->check(endsInKvd);
  AddLoadOptions(exportCommand, request.load);
  exportCommand
      ->add_flag("--all-takes", request.allTakes,
                 "export each animation into files named after it: hero.kvd gives hero_walk.kvd, ...")
      ->excludes("--take")
      ->group("Scene");
  exportCommand
      ->add_option("--select", request.load.select,
                   "export only the nodes whose names match the glob PATTERN (repeatable; implies --only-selected)")
      ->type_name("PATTERN")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group("Scene");
  exportCommand->add_option("--settings", request.settingsPath,
                            "start the dialog from the settings FILE and save the run's choices into it")
      ->option_text("FILE");
  exportCommand
      ->add_option("--threads", request.threads,
                   "work on meshes with N threads, 1 to 64; the output is the same (default: the cores this "
                   "process may use, at most 4)")
      ->check(CLI::Range(1, 64))
      ->option_text("N");
  exportCommand
      ->add_option("--report", request.reportPath,
                   "write a JSON report to FILE: choices, files written and read, warnings, errors, status")
      ->option_text("FILE")
      ->group("Build systems");
  exportCommand
      ->add_option("--depfile", request.depfilePath,
                   "write the files MODEL depends on to FILE, in Make's syntax, which Ninja reads")
      ->option_text("FILE")
      ->group("Build systems");
  ChildLimits limits;
  AddChildLimitOptions(exportCommand, limits);
  exportCommand
      ->add_flag("--keep-going", request.keepGoing,
                 "after an error, still write what the run could make (default: a run with an error writes "
                 "no file); the exit status is 1 all the same")
      ->group("Build systems");
  AddDialogChoiceOptions(exportCommand, request.choices);
  bool verbose = false, quiet = false;
  CLI::Option* verboseFlag = exportCommand->add_flag(
      "-v,--verbose", verbose, "print the whole export log (default: warnings, notes and a line a file written)");
  exportCommand->add_flag("-q,--quiet", quiet, "print errors only, and a warning when nothing was exported")
      ->excludes(verboseFlag);

  std::string treeScene;
  scene::LoadOptions treeLoad;
  CLI::App* treeCommand = app.add_subcommand(
      "tree", "Print the frame rate, the range, the node tree the options dialog shows and the takes of SCENE");
  treeCommand->add_option("SCENE", treeScene, "the scene file")->required();
  AddLoadOptions(treeCommand, treeLoad);

  CLI::App* aboutCommand =
      app.add_subcommand("about", "Print the plug-in's description, class, texts, version and about box");

  std::string infoPath;
  bool infoJson = false;
  CLI::App* infoCommand = app.add_subcommand("info", "Print a model (.kvd) or bone (.kvdbone) file");
  infoCommand->add_flag("--json", infoJson, "print the whole file as JSON, keys named as its fields");
  infoCommand->add_option("FILE", infoPath, "the model or bone file")->required();

  ViewRequest viewRequest;
  CLI::App* viewCommand = AddViewCommand(app, viewRequest);

  try {
    app.parse(argc, argv);
    if (!version && app.get_subcommands().empty()) throw CLI::RequiredError("A command (export, view, info, tree, about)");
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& e) {
    std::cerr << "kvdexp: error: " << e.what() << '\n';
    return kExitUsage;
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
