// A module's resources in use: string loading, dialog templates by id, bitmaps, and the image
// lists that tree views draw their icons from.
#include "platform/resources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

// Finds strings, dialogs and bitmaps in the resource tables of a module and keeps the graphics
// objects made at run time. LoadBitmapA copies a bitmap resource into an object of its own, and
// ImageList_Add copies that object into a list, so the bitmap can be deleted once it has been
// added. A handle is the address of its object and also its key in one of two process-wide tables,
// which own the objects until they are deleted or destroyed.
struct PlatformBitmap {
  int width = 0, height = 0, bitsPerPixel = 0;
  std::vector<unsigned char> pixels;
};

struct PlatformImageList {
  int cx = 0, cy = 0;
  UINT flags = 0;
  int grow = 0;
  std::vector<PlatformBitmap> images;
};

namespace {

// Graphics objects by handle: a handle not in the table (never made, or deleted) is refused.
std::unordered_map<const void*, std::unique_ptr<PlatformBitmap>>& bitmaps() {
  // Allocated once and never freed, so the table outlives the destructors of other static objects
  // at process exit.
  static auto* instance = new std::unordered_map<const void*, std::unique_ptr<PlatformBitmap>>;
  return *instance;
}

std::unordered_map<const void*, std::unique_ptr<PlatformImageList>>& imageLists() {
  static auto* instance = new std::unordered_map<const void*, std::unique_ptr<PlatformImageList>>;
  return *instance;
}

}  // namespace

// The result points into the module's own table, so the caller must not free it; an unknown module
// or id gives null.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id) {
  const ModuleResources* resources = GetModuleResources(instance);
  if (!resources) return nullptr;
  for (const auto& dialog : resources->dialogs)
    if (dialog.id == id) return &dialog;
  return nullptr;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) return 0;
  // Emptied before the lookup, so a failed one leaves an empty string along with the result 0.
  buffer[0] = '\0';
  const ModuleResources* resources = GetModuleResources(instance);
  if (!resources) return 0;
  for (const auto& string : resources->strings) {
    if (string.id != id || !string.text) continue;
    // One byte stays reserved for the terminator: with bufferMax 4, "Hello" is stored as "Hel" and
    // 3 is returned.
    std::size_t count = std::min(std::strlen(string.text), static_cast<std::size_t>(bufferMax) - 1);
    std::memcpy(buffer, string.text, count);
    buffer[count] = '\0';
    return static_cast<int>(count);
  }
  return 0;
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  const ModuleResources* resources = GetModuleResources(instance);
  auto value = reinterpret_cast<UINT_PTR>(name);
  if (!resources || !name || value > 0xFFFF) return nullptr;  // bitmaps are named by number only
  for (const auto& resource : resources->bitmaps) {
    if (resource.id != static_cast<int>(value)) continue;
    auto bitmap = std::make_unique<PlatformBitmap>();
    bitmap->width = resource.width;
    bitmap->height = resource.height;
    bitmap->bitsPerPixel = resource.bitsPerPixel;
    bitmap->pixels = resource.pixels;
    // Taken before the move below, which leaves the local pointer empty.
    HBITMAP handle = bitmap.get();
    bitmaps().emplace(handle, std::move(bitmap));
    return handle;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) { return object && bitmaps().erase(object) > 0; }

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto list = std::make_unique<PlatformImageList>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  list->grow = grow;
  // Only reserves room, with a negative count taken as 0; the list still starts without images.
  list->images.reserve(static_cast<std::size_t>(std::max(initial, 0)));
  HIMAGELIST handle = list.get();
  imageLists().emplace(handle, std::move(list));
  return handle;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  auto found = imageLists().find(list);
  auto picture = bitmaps().find(image);
  if (found == imageLists().end() || picture == bitmaps().end()) return -1;
  // A strip of cells makes one image per cell width; a narrower picture still makes one.
  PlatformImageList& images = *found->second;
  // With cx 16, a picture 64 wide counts 4 and one 10 wide counts 0, raised to 1. ImageList_Create
  // refuses a cx below 1, so the division is defined.
  int count = std::max(1, picture->second->width / images.cx);
  int first = static_cast<int>(images.images.size());
  for (int i = 0; i < count; ++i) images.images.push_back(*picture->second);
  return first;
}

BOOL ImageList_Destroy(HIMAGELIST list) { return list && imageLists().erase(list) > 0; }
