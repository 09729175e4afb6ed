// `kvdexp view`: a model file shown in the viewer's window, or rendered offscreen into a PNG
// picture, a contact sheet of frames or of views around the model.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/commands.h"
#include "app/host_session.h"
#include "app/viewer_library.h"
#include "viewer/controls.h"

namespace {

// "A:B" or "A:B:STEP", inclusive at both ends.
bool parseFrameRange(const std::string& text, int* first, int* last, int* step) {
  // The step starts at 1, so "3:9", which yields two numbers, means every frame from 3 to 9.
  int a = 0, b = 0, s = 1;
  char tail = 0;
  // The trailing %c catches a character after STEP: "0:10:5" converts three items, "0:10:5x" four,
  // and four is refused below.
  const int got = std::sscanf(text.c_str(), "%d:%d:%d%c", &a, &b, &s, &tail);
  if (got != 2 && got != 3) return false;
  // A step below 1 would keep the loop in RunViewCommand that lists the frames from ever reaching
  // B. With 0 <= A <= B settled here, that function has only B left to compare with the model.
  if (s < 1 || a < 0 || b < a) return false;
  *first = a;
  *last = b;
  *step = s;
  // The three results are set only on success; a refused text leaves the caller's values as they
  // were.
  return true;
}

// "640x480" converts two items and passes; "640x480p" converts the 'p' as a third and is refused.
// The numbers go straight into width and height before the range check, so after a false result
// the caller must not use them.
bool parseSize(const std::string& text, int* width, int* height) {
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", width, height, &tail) != 2) return false;
  return *width >= 8 && *height >= 8 && *width <= 8192 && *height <= 8192;
}

// One wording for both ways to the window, the view command and the view after an export; the
// reason is the one the display check gave.
std::string noDisplay(const std::string& modelPath, const std::string& reason) {
  return "no display for the viewer's window (" + reason + "); kvdexp view " + modelPath +
         " --png PICTURE.png renders a picture without one";
}

}  // namespace

// The options are bound to request's fields by reference and filled when the command line is
// parsed, so request has to outlive the parsing. Pairs that exclude each other are refused by the
// parser in either order, which is why RunViewCommand does not check for them again.
CLI::App* AddViewCommand(CLI::App& app, ViewRequest& request) {
  CLI::App* view = app.add_subcommand("view", "Show MODEL as the engine draws it, in a window or as a PNG picture");
  view->footer(
      std::string(
          "The bone file beside MODEL (or --bones) skins a matrix-sampled model's skinned meshes.\n") +
      "Window: " + viewer::kControlsHelp +
      ".\n"
      "Exit status: 0 done; 1 a file could not be read or the picture written, or no window opened;\n"
      "2 wrong usage.\n");
  view->add_option("MODEL", request.modelPath, "the model file (.kvd)")->required();
  view->add_option("--bones", request.bonesPath, "skin and draw with the bone FILE (default: MODEL's .kvdbone, if any)")
      ->option_text("FILE");
  // The pointer is kept because --keys and --screenshot, which act on a window, name this option
  // as excluded.
  CLI::Option* png = view->add_option("--png", request.pngPath, "render into the PNG FILE without a display")
                         ->option_text("FILE")
                         ->group("Picture");
  view->add_option("--size", request.size, "size of each view, or of the window (default: 512x512, 960x720)")
      ->option_text("WxH");
  CLI::Option* frame =
      view->add_option("--frame", request.frame, "show frame N, counted from 0 (default: 0)")->option_text("N");
  CLI::Option* frames =
      view->add_option("--frames", request.frames, "a contact sheet of frames A to B, every STEP-th")
          ->option_text("A:B[:STEP]")
          ->group("Picture");
  // With one of the two at most, RunViewCommand can decide by --frames alone and fall back to
  // --frame.
  frame->excludes(frames);
  view->add_option("--turntable", request.turntable, "a contact sheet of K views around the model a frame")
      ->check(CLI::Range(1, 64))
      ->option_text("K")
      ->group("Picture");
  CLI::Option* wireframe = view->add_flag("--wireframe", request.wireframe, "draw the triangles' edges");
  CLI::Option* strips = view->add_flag("--strips", request.strips, "draw every strip in a colour of its own");
  // Both flags pick the draw mode, and a picture or window has a single one.
  wireframe->excludes(strips);
  view->add_flag("--show-bones", request.showBones, "draw the bone file's skeleton");
  view->add_flag("--no-tags", request.hideTags, "leave out the tag points and their names");
  view->add_option("--keys", request.keys, "press KEYS in the window once it shows, e.g. \"ws.\"")
      ->option_text("KEYS")
      ->excludes(png)
      ->group("Scripted window");
  view->add_option("--screenshot", request.screenshot, "after --keys, write the window's picture to FILE and close it")
      ->option_text("FILE")
      ->excludes(png)
      ->group("Scripted window");
  return view;
}

namespace {

// The window on the loaded scene, starting as the command line asks; false with the reason when
// there is no display or no window.
bool showWindow(const viewer::Door& door, const ViewRequest& request, const viewer::ViewScene& scene,
                const viewer::PictureRequest& choices, std::string* error) {
  // The display is asked for before a window is tried, so that the message can point to --png.
  std::string reason;
  if (!door.displayAvailable(&reason)) {
    *error = noDisplay(request.modelPath, reason);
    return false;
  }
  // Without --size the window keeps the size its own request starts with. The size in choices is
  // then the default of a picture's view, which is a different one (960x720 against 512x512 in the
  // help text).
  viewer::WindowRequest window;
  if (!request.size.empty()) {
    window.width = choices.width;
    window.height = choices.height;
  }
  // The folder is dropped: "models/hero.kvd" becomes "hero.kvd".
  window.fileName = std::filesystem::path(request.modelPath).filename().string();
  window.frame = request.frame.value_or(0);
  window.mode = choices.mode;
  window.showBones = choices.showBones;
  window.showTags = choices.showTags;
  window.keys = request.keys;
  window.screenshot = request.screenshot;
  return door.runViewerWindow(scene, window, error);
}

// A picture's summary line, as an export gives one for each of its files.
void printPictureLine(const std::string& path, int width, int height) {
  // The error_code form of file_size does not throw; a file whose size cannot be read is given as
  // 0 bytes.
  std::error_code failed;
  const std::uintmax_t bytes = std::filesystem::file_size(path, failed);
  std::cout << path << ": " << (failed ? 0 : bytes) << " bytes, " << width << " x " << height << " picture\n";
}

// Renders first and writes the PNG only if that worked, so error holds the reason of the step that
// failed. The summary line follows a successful write and takes its size from the finished image,
// as --size is the size of one view and a contact sheet holds several.
bool writePicture(const viewer::Door& door, const ViewRequest& request, const viewer::ViewScene& scene,
                  const viewer::PictureRequest& picture, std::string* error) {
  viewer::ViewImage image;
  if (!door.renderPicture(scene, picture, &image, error) || !door.writePngFile(request.pngPath, image, error))
    return false;
  printPictureLine(request.pngPath, image.width, image.height);
  return true;
}

}  // namespace

// Checks run in the order their facts become known: the form of --size and --frames before the
// viewer's library is opened, the frame numbers once the model is loaded and its frame count is
// there. Both kinds end in the usage status; a library, model, window or picture that fails ends
// in the failed status.
int RunViewCommand(const ViewRequest& request) {
  viewer::PictureRequest picture;
  if (!request.size.empty() && !parseSize(request.size, &picture.width, &picture.height)) {
    PrintError("--size " + request.size + ": give WxH, each from 8 to 8192");
    return kExitUsage;
  }
  int first = 0, last = 0, step = 1;
  if (!request.frames.empty() && !parseFrameRange(request.frames, &first, &last, &step)) {
    PrintError("--frames " + request.frames + ": give A:B or A:B:STEP with 0 <= A <= B and STEP >= 1");
    return kExitUsage;
  }

  std::string error;
  const viewer::Door* door = OpenViewer(&error);
  if (!door) {
    PrintError(error);
    return kExitFailed;
  }
  // The scene is loaded once and serves the window and the picture alike.
  viewer::ViewScene scene;
  if (!door->loadViewScene(request.modelPath, request.bonesPath, &scene, &error)) {
    PrintError(error);
    return kExitFailed;
  }
  for (const std::string& warning : scene.warnings) PrintWarning(warning);

  // Frames count from 0: a model of 48 frames ends at frame 47.
  const int lastFrame = scene.frameCount - 1;
  if (request.frame && (*request.frame < 0 || *request.frame > lastFrame)) {
    PrintError("--frame " + std::to_string(*request.frame) + ": the model has frames 0 to " +
               std::to_string(lastFrame));
    return kExitUsage;
  }
  // The first frame needs no check of its own, since the parser has made sure that 0 <= first <=
  // last.
  if (!request.frames.empty() && last > lastFrame) {
    PrintError("--frames " + request.frames + ": the model has frames 0 to " + std::to_string(lastFrame));
    return kExitUsage;
  }
  picture.mode = request.wireframe ? viewer::DrawMode::kWireframe
                 : request.strips  ? viewer::DrawMode::kStrips
                                   : viewer::DrawMode::kShaded;
  picture.showBones = request.showBones;
  picture.showTags = !request.hideTags;
  // The frame list is replaced, not added to, whatever the request starts with. "0:10:4" gives
  // frames 0, 4 and 8: the end is included only when a step lands on it.
  if (!request.frames.empty()) {
    picture.frames.clear();
    for (int f = first; f <= last; f += step) picture.frames.push_back(f);
  } else {
    picture.frames = {request.frame.value_or(0)};
  }
  picture.turntable = request.turntable;

  // An empty --png path is what selects the window.
  const bool done = request.pngPath.empty() ? showWindow(*door, request, scene, picture, &error)
                                            : writePicture(*door, request, scene, picture, &error);
  if (!done) {
    PrintError(error);
    return kExitFailed;
  }
  // The window call hands back no image, so the screenshot is read from its file to learn the size
  // for the summary line. If it cannot be read, the line is left out and the exit status stays the
  // same.
  if (request.pngPath.empty() && !request.screenshot.empty()) {
    viewer::ViewImage shot;
    std::string reason;
    if (door->readImageFile(request.screenshot, &shot, &reason))
      printPictureLine(request.screenshot, shot.width, shot.height);
  }
  return kExitOk;
}

// The export is done whatever happens here: what goes wrong is a warning.
void ViewAfterExport(const std::string& modelPath, const std::vector<WrittenFile>& written) {
  // Put before each message of this function's own, so that the user can tell which dialog setting
  // it belongs to.
  const std::string checkbox = "\"Open 3D Viewer when finished export.\": ";
  ViewRequest request;
  request.modelPath = modelPath;
  bool modelWritten = false;
  // The bone file is taken from this run's list, so the model is shown with the bones exported
  // along with it. The order of the list does not matter here.
  for (const WrittenFile& file : written) {
    if (file.kind == WrittenFile::kModel) modelWritten = true;
    if (file.kind == WrittenFile::kBones) request.bonesPath = file.path;
  }
  if (!modelWritten) {
    PrintWarning(checkbox + "no model file was written, so there is nothing to show");
    return;
  }
  std::string error;
  const viewer::Door* door = OpenViewer(&error);
  if (!door) {
    PrintWarning(checkbox + error);
    return;
  }
  // Without a display the one line says how to get a picture, before any reading.
  if (!door->displayAvailable(&error)) {
    PrintWarning(checkbox + noDisplay(modelPath, error));
    return;
  }
  viewer::ViewScene scene;
  if (!door->loadViewScene(request.modelPath, request.bonesPath, &scene, &error)) {
    PrintWarning(checkbox + error);
    return;
  }
  for (const std::string& warning : scene.warnings) PrintWarning(warning);
  // The request has only its paths set, so the window opens at its own default size, on frame 0,
  // with the default draw mode.
  if (!showWindow(*door, request, scene, viewer::PictureRequest{}, &error)) PrintWarning(checkbox + error);
}
