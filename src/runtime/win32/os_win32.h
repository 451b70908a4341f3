// The operating-system seams bound to the real ANSI Win32 calls.
#pragma once
#include "runtime/os.h"

// Every seam bound; the objects behind them live as long as the process.
Os Win32Os();
