// Library-wide values of the plug-in: its module handle and the string loader.
#pragma once

#include "platform/windows.h"

extern HINSTANCE hInstance;

// The text of string resource id in the one shared 256-character buffer (each call overwrites
// it), or null when there is no module handle yet or no such string.
const char* GetString(int id);

class ClassDesc;
ClassDesc* GetKvdExpDesc();
