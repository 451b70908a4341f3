// The one way Win32 files of this program include <windows.h>: first, and with the
// A/W macros undone that would rename our own methods of the same name.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef MessageBox
#undef TextOut
#undef CreateWindow
#undef GetObject
