// The options dialog (dialog 103): shows the options record and the bone file path, lists the
// scene's nodes, enables only what the current choices use, and on OK writes everything back
// into the exporter. The exporter rides in the window's user-data slot; the dialog keeps nothing.
#include <cstring>
#include <vector>

#include "export/kvd_exp.h"
#include "host/custom_controls.h"
#include "plugin/plugin_main.h"
#include "plugin/resource.h"

namespace {

// The bone path field is read into 260 bytes; the path kept is at most kBonePathMax characters.
constexpr int kBonePathBuffer = 260;

KvdExp* ExporterOf(HWND dialog) {
  return reinterpret_cast<KvdExp*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
std::uint8_t CheckedFlag(HWND dialog, int id) { return IsChecked(dialog, id) ? 1 : 0; }
void SetCheck(HWND dialog, int id, bool checked) {
  CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}
void EnableControls(HWND dialog, std::initializer_list<int> ids, BOOL enable) {
  for (int id : ids) EnableWindow(GetDlgItem(dialog, id), enable);
}

// Frames from ticks, truncating towards zero as the host's integer division does.
int FrameOf(TimeValue t) {
  int ticksPerFrame = GetTicksPerFrame();
  return ticksPerFrame > 0 ? t / ticksPerFrame : t;
}

void SetUpSpinner(HWND dialog, int spinnerId, int editId, int first, int last, int value) {
  ISpinnerControl* spinner = GetISpinner(GetDlgItem(dialog, spinnerId));
  if (!spinner) return;
  spinner->LinkToEdit(GetDlgItem(dialog, editId), EDITTYPE_INT);
  spinner->SetLimits(first, last, TRUE);
  spinner->SetScale(1.0f);
  spinner->SetValue(value, FALSE);
  ReleaseISpinner(spinner);
}

int SpinnerValue(HWND dialog, int spinnerId) {
  ISpinnerControl* spinner = GetISpinner(GetDlgItem(dialog, spinnerId));
  if (!spinner) return 0;
  int value = spinner->GetIVal();
  ReleaseISpinner(spinner);
  return value;
}

// Every tree item shows the list's one picture.
void SetUpTreeImages(HWND dialog) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR16, 1, 10);
  HBITMAP icon = LoadBitmapA(hInstance, MAKEINTRESOURCEA(IDB_TREE_ICON));
  ImageList_Add(images, icon, nullptr);
  DeleteObject(icon);
  SendMessageA(GetDlgItem(dialog, IDC_NODE_TREE), TVM_SETIMAGELIST, TVSIL_NORMAL,
               reinterpret_cast<LPARAM>(images));
}

// A tree view does not own its image list; the dialog gives it back as it goes.
void ReleaseTreeImages(HWND dialog) {
  HWND tree = GetDlgItem(dialog, IDC_NODE_TREE);
  if (!tree) return;
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0));
  if (images) ImageList_Destroy(images);
}

void InitDialog(HWND dialog, KvdExp* exporter) {
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(exporter));
  CenterWindow(dialog, GetParent(dialog));

  // The spinners start from the scene's animation range every time; the frame numbers of the
  // settings file are not taken up.
  Interval range = exporter->hostInterface->GetAnimRange();
  int first = FrameOf(range.Start());
  int last = FrameOf(range.End());
  SetUpSpinner(dialog, IDC_ANIM_START_SPIN, IDC_ANIM_START_EDIT, first, last, first);
  SetUpSpinner(dialog, IDC_ANIM_END_SPIN, IDC_ANIM_END_EDIT, first, last, last);
  SetUpSpinner(dialog, IDC_BONE_START_SPIN, IDC_BONE_START_EDIT, first, last, first);
  SetUpSpinner(dialog, IDC_BONE_END_SPIN, IDC_BONE_END_EDIT, first, last, last);
  SetUpSpinner(dialog, IDC_STATIC_FRAME_SPIN, IDC_STATIC_FRAME_EDIT, first, last, first);

  SetUpTreeImages(dialog);
  exporter->FillNodeTree(dialog, nullptr, nullptr);

  const ExportOptions& options = exporter->options;
  for (const OptionCheckbox& box : kOptionCheckboxes) SetCheck(dialog, box.controlId, options.*box.flag != 0);
  SetCheck(dialog, IDC_SAMPLE_MATRIX, options.sampleMatrix);
  SetCheck(dialog, IDC_SAMPLE_VERTEX, !options.sampleMatrix);
  SetDlgItemTextA(dialog, IDC_BONE_PATH, exporter->boneFilePath.c_str());

  EnableObjectControls(dialog, options.exportObjects != 0);
  EnableBoneControls(dialog, options.exportBones != 0);
}

// Disabled controls give their state too: what the user set before greying them out stays.
void StoreChoices(HWND dialog, KvdExp* exporter) {
  ExportOptions& options = exporter->options;
  for (const OptionCheckbox& box : kOptionCheckboxes)
    if (box.storedAtOk) options.*box.flag = CheckedFlag(dialog, box.controlId);
  options.sampleMatrix = CheckedFlag(dialog, IDC_SAMPLE_MATRIX);

  if (options.sampleAnimation) {
    options.animStart = SpinnerValue(dialog, IDC_ANIM_START_SPIN);
    options.animEnd = SpinnerValue(dialog, IDC_ANIM_END_SPIN);
  } else {
    // One static frame: the sampled range is that frame alone.
    options.animStart = options.animEnd = SpinnerValue(dialog, IDC_STATIC_FRAME_SPIN);
  }
  options.boneAnimStart = SpinnerValue(dialog, IDC_BONE_START_SPIN);
  options.boneAnimEnd = SpinnerValue(dialog, IDC_BONE_END_SPIN);

  char path[kBonePathBuffer] = {};
  GetDlgItemTextA(dialog, IDC_BONE_PATH, path, kBonePathBuffer);
  exporter->boneFilePath.assign(path, strnlen(path, kBonePathMax));
  // A longer text would name another file; the run refuses it by its whole text.
  exporter->bonePathTyped.clear();
  HWND field = GetDlgItem(dialog, IDC_BONE_PATH);
  const int length = GetWindowTextLengthA(field);
  if (length > static_cast<int>(kBonePathMax)) {
    std::vector<char> whole(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(field, whole.data(), length + 1);
    exporter->bonePathTyped = whole.data();
  }
}

}  // namespace

INT_PTR OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Without an exporter over a scene there is nothing to show or to store.
      auto* exporter = reinterpret_cast<KvdExp*>(lParam);
      if (!exporter || !exporter->hostInterface) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      InitDialog(dialog, exporter);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          if (KvdExp* exporter = ExporterOf(dialog)) StoreChoices(dialog, exporter);
          EndDialog(dialog, IDOK);
          break;
        case IDCANCEL:  // also Escape and the close box
          EndDialog(dialog, 0);
          break;
        case IDC_SAMPLE_ANIM:
          EnableSampleControls(dialog, IsChecked(dialog, IDC_SAMPLE_ANIM));
          break;
        case IDC_EXPORT_BONES:
          EnableBoneControls(dialog, IsChecked(dialog, IDC_EXPORT_BONES));
          break;
        case IDC_EXPORT_OBJECTS:
          EnableObjectControls(dialog, IsChecked(dialog, IDC_EXPORT_OBJECTS));
          break;
        default:  // the "..." button has no action
          break;
      }
      return TRUE;
    case CC_SPINNER_CHANGE:
      return TRUE;
    case WM_DESTROY:
      ReleaseTreeImages(dialog);
      return FALSE;
    default:
      return FALSE;
  }
}

// Exactly one of the From/To pair and the Static Frame spinner is in use.
void EnableSampleControls(HWND dialog, BOOL enable) {
  EnableControls(dialog, {IDC_ANIM_START_SPIN, IDC_ANIM_END_SPIN, IDC_ANIM_START_EDIT, IDC_ANIM_END_EDIT},
                 enable);
  EnableControls(dialog, {IDC_STATIC_FRAME_SPIN, IDC_STATIC_FRAME_EDIT}, !enable);
}

void EnableBoneControls(HWND dialog, BOOL enable) {
  EnableControls(dialog,
                 {IDC_BONE_START_SPIN, IDC_BONE_END_SPIN, IDC_BONE_START_EDIT, IDC_BONE_END_EDIT,
                  IDC_BONE_PATH, IDC_BONE_PATH_BROWSE},
                 enable);
}

void EnableObjectControls(HWND dialog, BOOL enable) {
  EnableControls(dialog,
                 {IDC_ONLY_SELECTED, IDC_SAMPLE_ANIM, IDC_EXPORT_SKIN, IDC_ANIM_START_SPIN, IDC_ANIM_END_SPIN,
                  IDC_ANIM_START_EDIT, IDC_ANIM_END_EDIT, IDC_SAMPLE_MATRIX, IDC_SAMPLE_VERTEX,
                  IDC_STATIC_FRAME_SPIN, IDC_STATIC_FRAME_EDIT, IDC_STITCH_STRIPS},
                 enable);
  if (enable) EnableSampleControls(dialog, IsChecked(dialog, IDC_SAMPLE_ANIM));
}

// Pre-order, each node under its parent in child-index order. The walk keeps its own stack so
// that a very deep hierarchy cannot exhaust the thread's.
void KvdExp::FillNodeTree(HWND dialog, INode* node, HTREEITEM parent) {
  if (!node && hostInterface) node = hostInterface->GetRootNode();
  if (!node) return;
  struct Level {
    INode* node;
    HTREEITEM item;
    int nextChild;
  };
  std::vector<Level> stack;
  stack.push_back({node, InsertTreeItem(dialog, IDC_NODE_TREE, node->GetName(), parent), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.nextChild >= level.node->NumberOfChildren()) {
      stack.pop_back();
      continue;
    }
    INode* child = level.node->GetChildNode(level.nextChild++);
    if (!child) continue;
    HTREEITEM item = InsertTreeItem(dialog, IDC_NODE_TREE, child->GetName(), level.item);
    stack.push_back({child, item, 0});
  }
}

HTREEITEM InsertTreeItem(HWND dialog, int controlId, const char* text, HTREEITEM parent) {
  TVINSERTSTRUCTA insert;
  insert.hParent = parent ? parent : TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<char*>(text ? text : "");
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(GetDlgItem(dialog, controlId), TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}
