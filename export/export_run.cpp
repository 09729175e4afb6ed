// The export run: from the host's DoExport call through the options dialog, the captures and
// the run's files, put in place together or not at all, to the release of everything the run
// captured.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <new>
#include <string>

#include "export/kvd_exp.h"
#include "format/mesh_conversion.h"
#include "format/model_conversion.h"
#include "format/texture_image.h"
#include "host/format_text.h"
#include "host/unfilled_allocator.h"
#include "io/atomic_file.h"
#include "log/export_log.h"
#include "plugin/plugin_main.h"
#include "plugin/resource.h"

KvdExp::KvdExp() = default;

// The captured objects were released by FreeAll at the end of each run; the log is the
// process's and stays.
KvdExp::~KvdExp() = default;

// A dot in a folder name is left alone: "my.scenes/hero" gives "my.scenes/hero.kvdbone".
std::string KvdExp::GetBoneFilePath(const std::string& modelPath) {
  std::size_t separator = modelPath.find_last_of("/\\");
  std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  std::size_t dot = modelPath.rfind('.');
  bool hasExtension = dot != std::string::npos && dot >= nameStart;
  return (hasExtension ? modelPath.substr(0, dot) : modelPath) + ".kvdbone";
}

ExportLog& KvdExp::Log() { return log ? *log : ExportLog::Instance(); }

int KvdExp::DoExport(const char* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts,
                     DWORD exportFlags) {
  (void)ei;
  (void)suppressPrompts;
  (void)exportFlags;
  // Without a scene or a path there is nothing the dialog could show or the run could write.
  if (!i || !name) return 0;
  hostInterface = i;
  exportPath = name;
  boneFilePath = GetBoneFilePath(exportPath);
  bonePathTyped.clear();
  ReadSettings();

  INT_PTR choice = DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_PANEL), hostInterface->GetMAXHWnd(),
                                   OptionsDlgProc, reinterpret_cast<LPARAM>(this));
  if (choice != IDOK) return 0;
  WriteSettings();

  ExportScene();
  return 1;
}

void KvdExp::ExportScene() {
  // The process's log is the run's, whether or not its window is opened now.
  log = &ExportLog::Instance();
  if (options.openLogWindow) {
    Log().Open(hInstance, options.openConsole != 0);
    Log().Show(true);
    Log().EnableOk(false);
  }
  runErrors = 0;

  // Memory running out anywhere in the run stops it: what was captured is released and no file is
  // written; the files waiting in the batch are dropped with it.
  bool outOfMemory = false;
  try {
    // Each range is checked before anything is captured, so that a range no file can hold costs
    // neither time nor memory and writes nothing of its file.
    bool exportObjects = options.exportObjects != 0 &&
                         RangeFits("Sampled range", options.animStart, options.animEnd, "model file");
    bool exportBones = options.exportBones != 0 &&
                       RangeFits("Bone range", options.boneAnimStart, options.boneAnimEnd, "bone file") &&
                       BonePathFits();

    // A folder, a device or a FIFO at a target is refused before any texture is written.
    exportObjects = exportObjects && CheckTarget(exportPath, "model file");
    exportBones = exportBones && CheckTarget(boneFilePath, "bone file") && BoneTargetIsOwn();
    // A model file named as a bone file (hero.kvdbone) derives its own name as the bone path: the
    // bone file would replace the model.
    if (exportObjects && exportBones && IsSameWriteTarget(exportPath, boneFilePath)) {
      ReportError("!!! Cannot write bone file %s: it is the model file", boneFilePath.c_str());
      exportBones = false;
    }

    // Every file of the run waits complete in the batch; all replace their targets together at
    // the end, or, after an error, none does.
    FileBatch files;
    fileBatch = &files;
    if (exportObjects) WalkNode(hostInterface->GetRootNode());
    if (exportBones) {
      if (BoneSetObject* bones = ImportBoneData()) {
        objectList.push_back(bones);
        WriteBoneFile(boneFilePath.c_str(), bones);
      }
    }
    // The bone set is in the object list here: the conversion counts the scene's bones.
    if (exportObjects) WriteModelFile(exportPath.c_str());
    fileBatch = nullptr;
    CommitFiles(files);
  } catch (const std::bad_alloc&) {
    fileBatch = nullptr;
    outOfMemory = true;
  }

  Log().EnableOk(true);
  FreeAll();
  // Told once the captured objects are given back, so that the report has memory to be made in.
  if (outOfMemory) ReportError("!!! Out of memory: the export was stopped, no file written");
}

// A host that writes files of its own about the run takes the files over and commits them with
// its own; alone, the plug-in commits them when the run had no error.
void KvdExp::CommitFiles(FileBatch& files) {
  // The folder is locked before the renames, if the naming of textures did not lock it already.
  std::string error;
  const std::string folder = GetFileDirectory(exportPath);
  if (!files.empty() && !files.LockFolder(folder, &error))
    ReportError("!!! Cannot put the files in place in %s: %s", folder.empty() ? "." : folder.c_str(),
                WriterReason(error, folder).c_str());
  if (files.HandOver()) return;
  if (runErrors == 0) {
    for (const FileBatch::Failure& failure : files.Commit()) {
      const char* what = failure.path == exportPath     ? "model file"
                         : failure.path == boneFilePath ? "bone file"
                                                        : "texture image";
      ReportError("!!! Cannot write %s %s: %s", what, failure.path.c_str(), failure.reason.c_str());
    }
    if (runErrors == 0) return;
  } else {
    files.Drop();
  }
  ReportError("!!! The export had %d error%s, no file written", runErrors, runErrors == 1 ? "" : "s");
}

// The captures and writers need at least one frame; the dialog lets From pass To. The files count
// at most 65535 frames, and every frame goes to the host as frame x ticks per frame, which must
// be a time the host's tick count can hold.
bool KvdExp::RangeFits(const char* what, int first, int last, const char* file) {
  if (first > last) {
    ReportError("!!! %s is empty: From %d is after To %d, no %s written", what, first, last, file);
    return false;
  }
  const std::int64_t frames = std::int64_t{last} - first + 1;
  if (frames > kMaxRangeFrames) {
    ReportError(
        "!!! %s is too long: From %d to To %d is %lld frames, the file holds at most %lld, no %s written",
        what, first, last, static_cast<long long>(frames), static_cast<long long>(kMaxRangeFrames), file);
    return false;
  }
  const std::int64_t ticksPerFrame = GetTicksPerFrame();
  for (const int frame : {first, last}) {
    const std::int64_t ticks = frame * ticksPerFrame;
    if (ticks < TIME_NegInfinity || ticks > TIME_PosInfinity) {
      ReportError(
          "!!! %s does not fit the host's time: frame %d is %lld ticks, beyond the %d the host counts, "
          "no %s written",
          what, frame, static_cast<long long>(ticks), TIME_PosInfinity, file);
      return false;
    }
  }
  return true;
}

// A path cut to what the field keeps would name another file, often without its extension.
bool KvdExp::BonePathFits() {
  const std::string& path = bonePathTyped.empty() ? boneFilePath : bonePathTyped;
  if (path.size() <= kBonePathMax) return true;
  ReportError("!!! Bone file path %s is %zu characters, a bone path holds at most %zu, no bone file written",
              path.c_str(), path.size(), kBonePathMax);
  return false;
}

bool KvdExp::CheckTarget(const std::string& path, const char* what) {
  const std::string reason = WriteTargetRefusal(path);
  if (reason.empty()) return true;
  ReportError("!!! Cannot write %s %s: %s", what, path.c_str(), reason.c_str());
  return false;
}

// The bone file named after the model is the plug-in's own choice of name, which must not carry
// the write elsewhere: a link there (planted beside the model) is refused. A path the user typed
// is written through as the user's own.
bool KvdExp::BoneTargetIsOwn() {
  struct stat info {};
  if (boneFilePath != GetBoneFilePath(exportPath) || lstat(boneFilePath.c_str(), &info) != 0 ||
      !S_ISLNK(info.st_mode))
    return true;
  ReportError(
      "!!! Cannot write bone file %s: it is a link, and the bone file named after the model is "
      "never written through one",
      boneFilePath.c_str());
  return false;
}

void KvdExp::FreeAll() {
  Log().Print("++ [KvdExp::FreeAll]");
  // Work still under way on the captured objects ends before they go: the model file's job
  // first, which writes what the conversions made.
  if (modelFileAhead) modelFileAhead->Abandon();
  modelFileAhead.reset();
  meshConversions.reset();
  textureWork.reset();
  for (ExportObject* object : objectList) delete object;
  objectList.clear();
  delete materialList;
  materialList = nullptr;
  boneNumbers.clear();
  boneNumbersReady = false;
  boneNumbersRoot = nullptr;
  unfilled::ReleaseKept();
  Log().Print("-- [KvdExp::FreeAll]");
}

void KvdExp::ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);

  // Held back with the lines around it, so that the host hears of it in the log's order.
  if (HeldLines* held = ExportLog::Held()) {
    held->push_back({text, true});
    return;
  }
  ++runErrors;
  Log().Print(text.c_str());
  if (hostInterface) {
    if (LogSys* hostLog = hostInterface->Log())
      hostLog->LogEntry(SYSLOG_ERROR, FALSE, "KvdExp", "%s", text.c_str());
  }
}

void KvdExp::PrintHeld(const HeldLines& lines) {
  for (const HeldLine& line : lines) {
    if (line.error)
      ReportError("%s", line.text.c_str());
    else
      Log().Print(line.text.c_str());
  }
}
