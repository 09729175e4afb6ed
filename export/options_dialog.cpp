// STUB: to be replaced by its owner.
#include "export/kvd_exp.h"

void KvdExp::FillNodeTree(HWND, INode*, HTREEITEM) {}
INT_PTR OptionsDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void EnableSampleControls(HWND, BOOL) {}
void EnableBoneControls(HWND, BOOL) {}
void EnableObjectControls(HWND, BOOL) {}
HTREEITEM InsertTreeItem(HWND, int, const char*, HTREEITEM) { return nullptr; }
