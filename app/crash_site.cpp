#include "app/crash_site.h"

#include <link.h>
#include <ucontext.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

enum class Kind : std::uint8_t {
  kRuntime,  // the C and C++ runtime, the loader, the sanitizers: passed over
  kOurs,     // this program, its host libraries, the plug-in: the crash is ours
  kLibrary,  // a library the program uses: named
};

// What a user knows the libraries by; any other is named by its file.
struct KnownLibrary {
  const char* filePrefix;
  const char* name;
};
constexpr KnownLibrary kKnownLibraries[] = {
    {"libassimp.", "the Assimp library"},
    {"libIL.", "the DevIL library"},
    {"libILU.", "the DevIL library"},
    {"libILUT.", "the DevIL library"},
    {"libmeshoptimizer.", "the meshoptimizer library"},
    {"libsimdjson.", "the simdjson library"},
    {"libpng", "the libpng library"},
    {"libz.", "the zlib library"},
    {"libjpeg.", "the libjpeg library"},
    {"libtiff.", "the libtiff library"},
    {"libdraco.", "the Draco library"},
    {"libminizip.", "the minizip library"},
    {"libglfw.", "the GLFW library"},
};
constexpr const char* kRuntimePrefixes[] = {"libc.",       "libm.",    "libstdc++.",  "libgcc_s.",
                                            "ld-linux",    "libasan.", "libubsan.",   "liblsan.",
                                            "libpthread.", "libdl.",   "linux-vdso.", "linux-gate."};
constexpr const char* kOurPrefixes[] = {"libkvd", "kvdexp"};

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// strncpy that always ends the text, and is safe in a signal handler.
void CopyText(char* to, std::size_t size, const char* from) {
  std::size_t i = 0;
  for (; i + 1 < size && from[i]; ++i) to[i] = from[i];
  to[i] = '\0';
}

struct Object {
  Kind kind;
  char name[64];
};
struct Range {
  std::uintptr_t begin, end;
  int object;
};
constexpr int kMostObjects = 256;
constexpr int kMostRanges = 1024;
struct Table {
  Object objects[kMostObjects];
  Range ranges[kMostRanges];
  int objectCount = 0, rangeCount = 0;
};

// Two tables: a handler reads the current one while the other is filled.
Table tables[2];
std::atomic<int> current{-1};

void Describe(const char* path, bool first, Object* object) {
  const char* slash = std::strrchr(path, '/');
  const char* file = slash ? slash + 1 : path;
  object->kind = Kind::kLibrary;
  CopyText(object->name, sizeof object->name, file);
  // The program itself comes first, without a name.
  if (first && *file == '\0') {
    object->kind = Kind::kOurs;
    return;
  }
  for (const char* prefix : kOurPrefixes)
    if (StartsWith(file, prefix)) object->kind = Kind::kOurs;
  for (const char* prefix : kRuntimePrefixes)
    if (StartsWith(file, prefix)) object->kind = Kind::kRuntime;
  if (object->kind != Kind::kLibrary) return;
  for (const KnownLibrary& known : kKnownLibraries)
    if (StartsWith(file, known.filePrefix)) CopyText(object->name, sizeof object->name, known.name);
}

int NoteObject(dl_phdr_info* info, std::size_t, void* data) {
  Table& table = *static_cast<Table*>(data);
  if (table.objectCount == kMostObjects) return 1;
  const int index = table.objectCount++;
  Describe(info->dlpi_name ? info->dlpi_name : "", index == 0, &table.objects[index]);
  for (int i = 0; i < info->dlpi_phnum && table.rangeCount < kMostRanges; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || !(header.p_flags & PF_X)) continue;
    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    table.ranges[table.rangeCount++] = {begin, begin + header.p_memsz, index};
  }
  return 0;
}

const Object* ObjectAt(const Table& table, std::uintptr_t address) {
  for (int i = 0; i < table.rangeCount; ++i)
    if (address >= table.ranges[i].begin && address < table.ranges[i].end)
      return &table.objects[table.ranges[i].object];
  return nullptr;
}

constexpr int kMostFrames = 96;
struct Frames {
  std::uintptr_t address[kMostFrames];
  bool exact[kMostFrames];  // the instruction itself (an interrupted frame), not a return address
  int count = 0;
};

_Unwind_Reason_Code NoteFrame(_Unwind_Context* context, void* data) {
  Frames& frames = *static_cast<Frames*>(data);
  if (frames.count == kMostFrames) return _URC_END_OF_STACK;
  int beforeInstruction = 0;
  const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  frames.address[frames.count] = ip;
  frames.exact[frames.count] = beforeInstruction != 0;
  ++frames.count;
  return _URC_NO_REASON;
}

}  // namespace

void NoteLoadedLibraries() {
  const int next = current.load() == 0 ? 1 : 0;
  Table& table = tables[next];
  table.objectCount = table.rangeCount = 0;
  dl_iterate_phdr(NoteObject, &table);
  current.store(next);
  // The unwinder is loaded and ready before a handler needs it.
  Frames frames;
  _Unwind_Backtrace(NoteFrame, &frames);
}

void NameLibraryOfStack(const void* context, char* name, std::size_t size) {
  name[0] = '\0';
  const int which = current.load();
  if (which < 0) return;
  const Table& table = tables[which];
  const std::uintptr_t interrupted =
      static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  Frames frames;
  _Unwind_Backtrace(NoteFrame, &frames);
  // The handler's own frames and the signal's return come first; the interrupted code starts
  // at its instruction. Where the unwinder could not get there, that instruction alone tells.
  int first = 0;
  while (first < frames.count && frames.address[first] != interrupted) ++first;
  if (first == frames.count) {
    frames.address[0] = interrupted;
    frames.exact[0] = true;
    frames.count = 1;
    first = 0;
  }
  for (int i = first; i < frames.count; ++i) {
    // A return address can be the first byte after the call's function.
    const std::uintptr_t address = frames.exact[i] ? frames.address[i] : frames.address[i] - 1;
    const Object* object = ObjectAt(table, address);
    if (!object || object->kind == Kind::kRuntime) continue;  // unknown code (a wild jump) tells nothing
    if (object->kind == Kind::kLibrary) CopyText(name, size, object->name);
    return;
  }
}
