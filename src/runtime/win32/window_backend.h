// The windowing system of the exe: real Win32 windows behind the class library's forms.
#pragma once
#include "runtime/forms.h"

// The process's one Win32 backend, for the application object.
WindowBackend& Win32WindowBackend();
