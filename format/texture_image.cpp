// Texture images made with DevIL (see texture_image.h). DevIL's three libraries are opened the
// first time an image is made: with its toolkit library they bring in some forty others (SDL,
// OpenGL, sound), which a run without a texture never needs and a run with one needs only on the
// worker that converts.
#include "format/texture_image.h"

#include <IL/il.h>
#include <IL/ilu.h>
#include <IL/ilut.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "export/kvd_exp.h"
#include "format/texture_side.h"

namespace {

constexpr int kSmallestSide = 8;

// The DevIL calls the conversion makes, taken from the libraries once they are opened.
struct Devil {
  decltype(&::ilInit) ilInit;
  decltype(&::iluInit) iluInit;
  decltype(&::ilutInit) ilutInit;
  decltype(&::iluImageParameter) iluImageParameter;
  decltype(&::ilEnable) ilEnable;
  decltype(&::ilGenImages) ilGenImages;
  decltype(&::ilBindImage) ilBindImage;
  decltype(&::iluLoadImage) iluLoadImage;
  decltype(&::ilGetInteger) ilGetInteger;
  decltype(&::ilGetError) ilGetError;
  decltype(&::iluErrorString) iluErrorString;
  decltype(&::ilConvertImage) ilConvertImage;
  decltype(&::iluScale) iluScale;
  decltype(&::ilTexImage) ilTexImage;
  decltype(&::ilSetWrite) ilSetWrite;
  decltype(&::ilResetWrite) ilResetWrite;
  decltype(&::ilSave) ilSave;
  decltype(&::ilIsImage) ilIsImage;
  decltype(&::ilDeleteImages) ilDeleteImages;
};

// The libraries as Debian installs them; they stay open for the rest of the process, as DevIL's
// state does.
const Devil* openDevil(std::string* reason) {
  static std::once_flag once;
  static Devil calls;
  static std::string failure;
  std::call_once(once, [] {
    void* libraries[3] = {};
    const char* names[3] = {"libIL.so.1", "libILU.so.1", "libILUT.so.1"};
    for (int i = 0; i < 3; ++i) {
      libraries[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
      if (!libraries[i]) {
        const char* why = dlerror();
        failure = std::string("the image library cannot be loaded: ") + (why ? why : names[i]);
        return;
      }
    }
    bool found = true;
    auto take = [&](auto& call, int library, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(libraries[library], name));
      if (!call && found) {
        found = false;
        failure = std::string("the image library has no ") + name;
      }
    };
    take(calls.ilInit, 0, "ilInit");
    take(calls.iluInit, 1, "iluInit");
    take(calls.ilutInit, 2, "ilutInit");
    take(calls.iluImageParameter, 1, "iluImageParameter");
    take(calls.ilEnable, 0, "ilEnable");
    take(calls.ilGenImages, 0, "ilGenImages");
    take(calls.ilBindImage, 0, "ilBindImage");
    take(calls.iluLoadImage, 1, "iluLoadImage");
    take(calls.ilGetInteger, 0, "ilGetInteger");
    take(calls.ilGetError, 0, "ilGetError");
    take(calls.iluErrorString, 1, "iluErrorString");
    take(calls.ilConvertImage, 0, "ilConvertImage");
    take(calls.iluScale, 1, "iluScale");
    take(calls.ilTexImage, 0, "ilTexImage");
    take(calls.ilSetWrite, 0, "ilSetWrite");
    take(calls.ilResetWrite, 0, "ilResetWrite");
    take(calls.ilSave, 0, "ilSave");
    take(calls.ilIsImage, 0, "ilIsImage");
    take(calls.ilDeleteImages, 0, "ilDeleteImages");
  });
  if (!failure.empty()) {
    *reason = failure;
    return nullptr;
  }
  return &calls;
}

// DevIL keeps a stack of errors; the first one since the last clear is the cause.
void clearDevilErrors(const Devil& il) {
  while (il.ilGetError() != IL_NO_ERROR) {
  }
}

std::string devilError(const Devil& il) {
  ILenum first = il.ilGetError();
  clearDevilErrors(il);
  if (first == IL_NO_ERROR) return "unknown reason";
  const char* text = il.iluErrorString(first);
  return text && *text ? text : "unknown reason";
}

bool isPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Whether a file already is what the engine takes: a PNG of 8-bit RGBA, square, of a side that
// is a power of two from 8 to 512. Reads the signature and the header chunk only.
bool isEngineReadyPng(const std::string& path) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char head[26];
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got != sizeof head || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return false;
  auto u32 = [&](int at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
           std::uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  const std::uint32_t width = u32(16), height = u32(20);
  const int bitDepth = head[24], colourType = head[25];
  return width == height && isPowerOfTwo(width) && width >= kSmallestSide && width <= 512 && bitDepth == 8 &&
         colourType == 6;
}

// The image that stands for a texture that could not be read: a magenta and black checker, so
// that the model shows plainly where its texture is missing.
bool makePlaceholder(const Devil& il) {
  std::vector<ILubyte> pixels(kSmallestSide * kSmallestSide * 4);
  for (int y = 0; y < kSmallestSide; ++y)
    for (int x = 0; x < kSmallestSide; ++x) {
      ILubyte* p = &pixels[(y * kSmallestSide + x) * 4];
      const bool lit = ((x / 2) + (y / 2)) % 2 == 0;
      p[0] = lit ? 255 : 0;
      p[1] = 0;
      p[2] = lit ? 255 : 0;
      p[3] = 255;
    }
  return il.ilTexImage(kSmallestSide, kSmallestSide, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, pixels.data()) == IL_TRUE;
}

// DevIL's own file writer reports success on a full disk, leaving a cut or empty image, so the
// PNG is encoded into memory through write procedures of ours and reaches the disk through the
// checked writer. DevIL takes the procedures process-wide, as it keeps all its state.
std::vector<std::uint8_t>* pngBytes = nullptr;
ILHANDLE ILAPIENTRY openPngBytes(ILconst_string) { return pngBytes; }
void ILAPIENTRY closePngBytes(ILHANDLE) {}
ILint ILAPIENTRY putPngByte(ILubyte c, ILHANDLE) {
  pngBytes->push_back(c);
  return c;
}
ILint ILAPIENTRY seekPngBytes(ILHANDLE, ILint, ILint) { return -1; }  // the PNG encoder never seeks
ILint ILAPIENTRY tellPngBytes(ILHANDLE) { return static_cast<ILint>(pngBytes->size()); }
ILint ILAPIENTRY writePngBytes(const void* data, ILuint size, ILuint count, ILHANDLE) {
  const auto* first = static_cast<const std::uint8_t*>(data);
  pngBytes->insert(pngBytes->end(), first, first + std::size_t{size} * count);
  return static_cast<ILint>(count);
}

bool encodePng(const Devil& il, std::vector<std::uint8_t>* bytes, std::string* reason) {
  bytes->clear();
  pngBytes = bytes;
  il.ilSetWrite(openPngBytes, closePngBytes, putPngByte, seekPngBytes, tellPngBytes, writePngBytes);
  clearDevilErrors(il);
  // The name is never opened; it only has to be one DevIL accepts.
  const bool encoded = il.ilSave(IL_PNG, "image.png") == IL_TRUE;
  il.ilResetWrite();
  pngBytes = nullptr;
  if (!encoded || bytes->empty()) {
    *reason = devilError(il);
    return false;
  }
  return true;
}

}  // namespace

TextureImageWork::TextureImageWork(KvdExp& exporter) : exporter(exporter) {}

TextureImageWork::~TextureImageWork() {
  try {
    task.Wait();
  } catch (...) {
    // What the work threw was for its image, which nobody takes now.
  }
}

void TextureImageWork::Start(const std::string& key, const std::string& source, const std::string& materialName) {
  if (workers::ThreadCount() == 1) return;
  bool begin = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (byKey.count(key)) return;
    auto ahead = std::make_unique<Ahead>();
    ahead->source = source;
    ahead->materialName = materialName;
    byKey.emplace(key, ahead.get());
    queue.push_back(std::move(ahead));
    begin = !working;
    working = true;
  }
  // Aside: a wait of the walk's never takes the images up, which would hold the walk for as long.
  if (begin) task = workers::SubmitAside([this] { makeQueued(); });
}

// On a worker: every image queued, one after the other, until none is left.
void TextureImageWork::makeQueued() {
  for (;;) {
    Ahead* ahead = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (next == queue.size()) {
        working = false;
        return;
      }
      ahead = queue[next++].get();
    }
    try {
      LineHold hold(&ahead->lines);
      ahead->image = make(ahead->source, ahead->materialName.c_str());
    } catch (...) {
      // Left unmade, so that taking it makes it again and meets the failure on the run's thread.
      std::lock_guard<std::mutex> lock(mutex);
      ahead->lines.clear();
      working = false;
      throw;
    }
    std::lock_guard<std::mutex> lock(mutex);
    ahead->made = true;
  }
}

TextureImage TextureImageWork::Take(const std::string& key, const std::string& source, const char* materialName) {
  // The walk is over: nothing more is queued, and once the work is done DevIL is this thread's.
  try {
    task.Wait();
  } catch (...) {
  }
  task = workers::Task(nullptr);
  auto known = byKey.find(key);
  if (known != byKey.end() && known->second->made && known->second->source == source &&
      known->second->materialName == materialName) {
    Ahead& ahead = *known->second;
    exporter.PrintHeld(ahead.lines);
    ahead.lines.clear();
    return std::move(ahead.image);
  }
  return make(source, materialName);
}

// Loads, converts and scales the source, or makes the stand-in when it cannot be read; every
// failure is reported.
TextureImage TextureImageWork::make(const std::string& source, const char* materialName) {
  TextureImage result;
  std::string reason;
  const Devil* devil = openDevil(&reason);
  if (!devil) {
    exporter.ReportError("!!! Cannot convert texture %s for material %s: %s", source.c_str(), materialName,
                         reason.c_str());
    return result;
  }
  const Devil& il = *devil;
  if (!devilReady) {
    il.ilInit();
    il.iluInit();
    il.ilutInit();
    il.iluImageParameter(ILU_FILTER, ILU_BILINEAR);
    // Images are encoded into memory under a name DevIL must not look for on disk.
    il.ilEnable(IL_FILE_OVERWRITE);
    devilReady = true;
  }

  // The image DevIL loads into; iluLoadImage also hands back a name of its own, released with it.
  ILuint image = 0;
  il.ilGenImages(1, &image);
  il.ilBindImage(image);
  clearDevilErrors(il);
  const ILuint loadedName = il.iluLoadImage(source.c_str());
  const bool loaded = loadedName != 0;
  const ILuint current = static_cast<ILuint>(il.ilGetInteger(IL_CUR_IMAGE));
  bool haveImage = false;
  if (!loaded) {
    exporter.ReportError("!!! Cannot load texture %s for material %s: %s", source.c_str(), materialName,
                         devilError(il).c_str());
  } else {
    result.sourceIsReady = isEngineReadyPng(source);
    const int side = textureSide(il.ilGetInteger(IL_IMAGE_WIDTH), il.ilGetInteger(IL_IMAGE_HEIGHT));
    clearDevilErrors(il);
    haveImage = il.ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE) && il.iluScale(side, side, 1);
    if (!haveImage)
      exporter.ReportError("!!! Cannot convert texture %s for material %s: %s", source.c_str(), materialName,
                           devilError(il).c_str());
  }
  if (!haveImage && !makePlaceholder(il))
    exporter.ReportError("!!! Cannot make the stand-in image for texture %s of material %s: %s", source.c_str(),
                         materialName, devilError(il).c_str());
  if (!encodePng(il, &result.png, &reason)) {
    result.png.clear();
    exporter.ReportError("!!! Cannot make the PNG image of texture %s for material %s: %s", source.c_str(),
                         materialName, reason.c_str());
  }
  il.ilBindImage(0);
  for (ILuint name : {image, loadedName, current})
    if (name != 0 && il.ilIsImage(name)) il.ilDeleteImages(1, &name);
  return result;
}
