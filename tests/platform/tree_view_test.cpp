// The tree view: items inserted under parents in sibling order, walked by messages and listed
// in display order with their depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/resources.h"

namespace {

constexpr int kDialog = 500;
// The id is used both in the template and by GetDlgItem in SetUp, so the two must match.
constexpr int kTree = 1009;

const ModuleResources& resources() {
  static const ModuleResources r = {
      {},
      {{kDialog,
        "Tree",
        0,
        0,
        100,
        100,
        "MS Shell Dlg",
        8,
        WS_POPUP,
        {{kTree, "SysTreeView32", "", TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0, 0, 90, 90,
          WS_EX_CLIENTEDGE}}}},
      {}};
  return r;
}

// Only WM_INITDIALOG is answered; everything else is left to the default dialog handling.
INT_PTR plainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Returns the new item's handle, or null when the tree refuses it. A null parent and TVI_ROOT both
// mean the top level, and without an explicit position the item goes behind its siblings.
HTREEITEM insert(HWND tree, const char* text, HTREEITEM parent, HTREEITEM after = TVI_LAST) {
  TVINSERTSTRUCTA insert;
  insert.hParent = parent;
  insert.hInsertAfter = after;
  // The mask names the text as the one valid field; the other fields of the item are left unset
  // and must not be read.
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<char*>(text);
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

std::string itemText(HWND tree, HTREEITEM item, int max = 64) {
  char buffer[64] = "";
  TVITEMA attributes;
  attributes.mask = TVIF_TEXT | TVIF_HANDLE;
  attributes.hItem = item;
  attributes.pszText = buffer;
  attributes.cchTextMax = max;
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&attributes))) return "<none>";
  return buffer;
}

// The relation is one of the TVGN_ values; for TVGN_ROOT there is no starting item, so callers
// pass null. A null result means there is no such neighbour.
HTREEITEM next(HWND tree, UINT relation, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

class TreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCommonControls();
    InitCommonControls();  // once or twice, the same
    static HINSTANCE module = RegisterStaticModule(&resources(), "tree-test");
    dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(kDialog), nullptr, plainProc, 0);
    ASSERT_NE(dialog, nullptr);
    tree = GetDlgItem(dialog, kTree);
  }
  void TearDown() override { DestroyWindow(dialog); }
  HWND dialog = nullptr, tree = nullptr;
};

TEST_F(TreeView, ListsItemsUnderTheirParentsInDisplayOrder) {
  HTREEITEM scene = insert(tree, "Scene Root", nullptr);
  HTREEITEM hips = insert(tree, "Hips", scene);
  HTREEITEM spine = insert(tree, "Spine", hips);
  insert(tree, "Head", spine);
  insert(tree, "LeftLeg", hips);
  insert(tree, "Camera", scene);
  // TVI_FIRST puts this ahead of "Hips", which was inserted earlier. The next call names "Hips" as
  // the sibling to follow, so its item lands between "Hips" and "Camera" although it comes last.
  insert(tree, "First", scene, TVI_FIRST);
  insert(tree, "AfterHips", scene, hips);
  insert(tree, "Second root", TVI_ROOT);

  std::vector<TreeLine> lines = GetTreeViewLines(tree);
  // Display order is parent, then its whole subtree, then the next sibling. "AfterHips" therefore
  // follows "LeftLeg", the last item below "Hips", and not "Hips" itself.
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "Scene Root"}, {1, "First"},     {1, "Hips"},   {2, "Spine"},       {3, "Head"},
      {2, "LeftLeg"},    {1, "AfterHips"}, {1, "Camera"}, {0, "Second root"},
  };
  // Checked with ASSERT because the loop indexes expected by the number of lines found.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].depth, expected[i].first) << i;
    EXPECT_EQ(lines[i].text, expected[i].second) << i;
  }
  EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 9);
}

TEST_F(TreeView, WalkingAndReadingItems) {
  HTREEITEM root = insert(tree, "Root", nullptr);
  HTREEITEM a = insert(tree, "A long name", root);
  HTREEITEM b = insert(tree, "B", root);
  EXPECT_EQ(next(tree, TVGN_ROOT, nullptr), root);
  EXPECT_EQ(next(tree, TVGN_CHILD, root), a);
  EXPECT_EQ(next(tree, TVGN_NEXT, a), b);
  EXPECT_EQ(next(tree, TVGN_NEXT, b), nullptr);
  EXPECT_EQ(next(tree, TVGN_CHILD, a), nullptr);
  EXPECT_EQ(itemText(tree, a), "A long name");
  // A limit of 5 leaves four characters and the terminator, so "A long name" is cut to "A lo".
  EXPECT_EQ(itemText(tree, a, 5), "A lo");
  EXPECT_EQ(itemText(tree, nullptr), "<none>");

  // The address of a local variable is no handle the tree gave out. The insertion has to be
  // refused without changing the tree, so the count stays at 3.
  EXPECT_EQ(insert(tree, "orphan", reinterpret_cast<HTREEITEM>(&root)), nullptr) << "unknown parent";
  EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 3);
}

TEST_F(TreeView, ImageListFromABitmapResource) {
  static const ModuleResources withBitmap = {
      {}, {}, {{104, 14, 14, 4, std::vector<unsigned char>(14 * 14, 3)}}};
  static HINSTANCE module = RegisterStaticModule(&withBitmap, "bitmap-test");
  // The images are 16 by 16 while the bitmap is 14 by 14; adding the smaller bitmap still works.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR16, 1, 10);
  ASSERT_NE(list, nullptr);
  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(104));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCEA(105)), nullptr);
  // ImageList_Add returns the index of the new image, so the same bitmap added twice gives 0 and
  // then 1. Once the bitmap is deleted, the result is -1.
  EXPECT_EQ(ImageList_Add(list, bitmap, nullptr), 0);
  EXPECT_EQ(ImageList_Add(list, bitmap, nullptr), 1);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap)) << "deleted already";
  EXPECT_EQ(ImageList_Add(list, bitmap, nullptr), -1);

  // The message returns the list that was set before: none at first, then this list when 0
  // detaches it. It is detached before ImageList_Destroy, so the tree does not keep a handle to a
  // destroyed list.
  EXPECT_EQ(SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(list)), 0);
  EXPECT_EQ(SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0), reinterpret_cast<LRESULT>(list));
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
}

}  // namespace
