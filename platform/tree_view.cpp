// The tree view of the common controls ("SysTreeView32"): items with a text and an image index
// under a parent, siblings in insertion order, and the messages that insert and walk them.
#include <memory>
#include <unordered_set>

#include "platform/automation.h"
#include "platform/window_system.h"

// Keeps a tree of linked nodes behind a window and answers the messages that build and read it.
// Creation hangs a TreeData on the window; each later message fetches it back and goes to a
// helper, while messages the tree does not know fall to the default procedure. A node's address
// doubles as its item handle, so handles from callers are looked up in a set of known nodes before
// they are followed. GetTreeViewLines bypasses the messages and flattens the same links into
// indented lines. The class must be registered through InitCommonControls before such a window can
// be created.
struct PlatformTreeItem {
  std::string text;
  int image = 0;
  LPARAM param = 0;
  PlatformTreeItem* parent = nullptr;
  PlatformTreeItem* firstChild = nullptr;
  PlatformTreeItem* lastChild = nullptr;
  PlatformTreeItem* previous = nullptr;
  PlatformTreeItem* next = nullptr;
};

namespace {

constexpr UINT kTvifParam = 0x0004;
constexpr UINT kTvifChildren = 0x0040;
constexpr UINT kTvgnPrevious = 0x0002;
constexpr UINT kTvgnParent = 0x0003;

struct TreeData : platform::ControlData {
  // Owns the nodes. Each sits in its own allocation, so its address, which callers hold as a
  // handle, survives growth of the vector.
  std::vector<std::unique_ptr<PlatformTreeItem>> items;
  // Must gain an entry for every node added to items; a node absent here is refused as a handle.
  std::unordered_set<const PlatformTreeItem*> known;
  // The root level is kept as the children of an item that is never shown.
  PlatformTreeItem root;
  HIMAGELIST images = nullptr;

  // Turns a caller's handle into a node without dereferencing it first. Null and TVI_ROOT both
  // mean the hidden root; an unknown handle gives null.
  PlatformTreeItem* resolve(HTREEITEM handle) {
    if (!handle || handle == TVI_ROOT) return &root;
    return known.count(handle) ? handle : nullptr;
  }
};

// Null for a dead handle and also for a live window of another class, whose data is no TreeData.
TreeData* treeOf(HWND tree) {
  platform::Window* w = platform::FindWindowObject(tree);
  return w ? dynamic_cast<TreeData*>(w->data.get()) : nullptr;
}

// Expects a fresh item whose sibling links are still null. A null after puts it first, which is
// also how the first child of an empty parent arrives.
void link(PlatformTreeItem* parent, PlatformTreeItem* item, PlatformTreeItem* after) {
  item->parent = parent;
  if (!after) {  // first
    item->next = parent->firstChild;
    if (parent->firstChild) parent->firstChild->previous = item;
    parent->firstChild = item;
    // Only an empty parent has no last child; otherwise the old last child stays last.
    if (!parent->lastChild) parent->lastChild = item;
    return;
  }
  item->previous = after;
  item->next = after->next;
  if (after->next) after->next->previous = item;
  after->next = item;
  // Keeps lastChild right when appending: with children A, B and after = B, the new item becomes
  // the last; with after = A it does not.
  if (parent->lastChild == after) parent->lastChild = item;
}

// Returns the new item's handle, or 0 when the parent is unknown. Fields whose mask bit is unset
// keep the node's defaults.
LRESULT insertItem(TreeData& tree, const TVINSERTSTRUCTA* insert) {
  if (!insert) return 0;
  PlatformTreeItem* parent = tree.resolve(insert->hParent);
  if (!parent) return 0;
  auto item = std::make_unique<PlatformTreeItem>();
  const TVITEMA& attributes = insert->item;
  if ((attributes.mask & TVIF_TEXT) && attributes.pszText) item->text = attributes.pszText;
  if (attributes.mask & TVIF_IMAGE) item->image = attributes.iImage;
  if (attributes.mask & kTvifParam) item->param = attributes.lParam;
  // After the last sibling unless told first or after a given sibling of the same parent.
  PlatformTreeItem* after = parent->lastChild;
  // The set lookup below comes before the parent comparison because that comparison dereferences
  // the handle. A null, unknown or foreign sibling therefore means appending.
  if (insert->hInsertAfter == TVI_FIRST) {
    after = nullptr;
  } else if (insert->hInsertAfter != TVI_LAST && tree.known.count(insert->hInsertAfter) &&
             insert->hInsertAfter->parent == parent) {
    after = insert->hInsertAfter;
  }
  // Taken before the move below empties the unique_ptr.
  PlatformTreeItem* raw = item.get();
  link(parent, raw, after);
  tree.known.insert(raw);
  tree.items.push_back(std::move(item));
  return reinterpret_cast<LRESULT>(raw);
}

// Gives 0 both for an unknown handle and for a relation that leads nowhere.
LRESULT nextItem(TreeData& tree, UINT relation, HTREEITEM handle) {
  PlatformTreeItem* found = nullptr;
  if (relation == TVGN_ROOT) {
    found = tree.root.firstChild;
  } else if (PlatformTreeItem* item = tree.resolve(handle)) {
    // Also allowed on the root, so asking for the child of TVI_ROOT gives the first top-level
    // item.
    if (relation == TVGN_CHILD) found = item->firstChild;
    if (item != &tree.root) {
      if (relation == TVGN_NEXT) found = item->next;
      if (relation == kTvgnPrevious) found = item->previous;
      // A top-level item reports no parent, which keeps the hidden root's address from leaking out
      // as a handle.
      if (relation == kTvgnParent && item->parent != &tree.root) found = item->parent;
    }
  }
  return reinterpret_cast<LRESULT>(found);
}

LRESULT getItem(TreeData& tree, TVITEMA* attributes) {
  // The hidden root is not in the set, so it cannot be queried as an item.
  if (!attributes || !attributes->hItem || !tree.known.count(attributes->hItem)) return FALSE;
  const PlatformTreeItem& item = *attributes->hItem;
  if ((attributes->mask & TVIF_TEXT) && attributes->pszText && attributes->cchTextMax > 0)
    platform::CopyText(item.text, attributes->pszText, static_cast<std::size_t>(attributes->cchTextMax));
  if (attributes->mask & TVIF_IMAGE) attributes->iImage = item.image;
  if (attributes->mask & kTvifParam) attributes->lParam = item.param;
  if (attributes->mask & kTvifChildren) attributes->cChildren = item.firstChild ? 1 : 0;
  return TRUE;
}

LRESULT treeViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::Window* w = platform::FindWindowObject(window);
  if (!w) return 0;
  if (message == platform::kMessageCreate) {
    w->data = std::make_unique<TreeData>();
    return 0;
  }
  TreeData* tree = dynamic_cast<TreeData*>(w->data.get());
  if (!tree) return platform::DefaultWindowProc(window, message, wParam, lParam);
  switch (message) {
    case TVM_INSERTITEMA:
      return insertItem(*tree, reinterpret_cast<const TVINSERTSTRUCTA*>(lParam));
    case TVM_SETIMAGELIST: {
      if (wParam != TVSIL_NORMAL) return 0;
      // The tree only stores the image list and hands back the former one; it destroys neither.
      HIMAGELIST previous = tree->images;
      tree->images = reinterpret_cast<HIMAGELIST>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case TVM_GETNEXTITEM:
      return nextItem(*tree, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETITEMA:
      return getItem(*tree, reinterpret_cast<TVITEMA*>(lParam));
    case TVM_GETCOUNT:
      // The hidden root is a member, not an entry of items, so it is not counted.
      return static_cast<LRESULT>(tree->items.size());
    default:
      return platform::DefaultWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

void InitCommonControls() { platform::RegisterWindowClass("SysTreeView32", treeViewProc); }

std::vector<TreeLine> GetTreeViewLines(HWND treeView) {
  std::vector<TreeLine> lines;
  TreeData* tree = treeOf(treeView);
  if (!tree) return lines;
  lines.reserve(tree->items.size());
  // Depth first without recursion: deep bone chains make deep trees.
  const PlatformTreeItem* item = tree->root.firstChild;
  int depth = 0;
  while (item) {
    lines.push_back({depth, item->text});
    if (item->firstChild) {
      item = item->firstChild;
      ++depth;
      continue;
    }
    // Climbs until an ancestor has a next sibling. For A with child B, followed by C: B has none,
    // so the walk returns to A and depth 0, then moves on to C. After C it reaches the root and
    // ends.
    while (item && !item->next) {
      item = item->parent;
      --depth;
      if (item == &tree->root) item = nullptr;
    }
    if (item) item = item->next;
  }
  return lines;
}
