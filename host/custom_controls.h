// The host's custom controls: the spinner linked to an edit field, and window helpers.
#pragma once

#include "platform/windows.h"

// Sent to the dialog when a spinner's value changes (wParam: spinner id; lParam: the spinner).
constexpr UINT CC_SPINNER_CHANGE = 1624;

enum EditSpinnerType { EDITTYPE_INT = 0, EDITTYPE_FLOAT = 1, EDITTYPE_UNIVERSE = 2, EDITTYPE_POS_INT = 3 };

class ISpinnerControl {
 public:
  virtual ~ISpinnerControl() = default;
  virtual void LinkToEdit(HWND edit, EditSpinnerType type) = 0;
  virtual void SetLimits(int min, int max, int limitCurValue = TRUE) = 0;
  virtual void SetLimits(float min, float max, int limitCurValue = TRUE) = 0;
  virtual void SetScale(float s) = 0;
  virtual void SetValue(int v, int notify) = 0;
  virtual void SetValue(float v, int notify) = 0;
  virtual int GetIVal() = 0;
  virtual float GetFVal() = 0;
};

// The spinner interface of a "SpinnerControl" window; give it back with ReleaseISpinner.
ISpinnerControl* GetISpinner(HWND spinner);
void ReleaseISpinner(ISpinnerControl* spinner);
// Places a window at the centre of another one.
void CenterWindow(HWND child, HWND parent);
// Registers the "CustEdit" and "SpinnerControl" window classes for a module.
void InitCustomControls(HINSTANCE instance);
