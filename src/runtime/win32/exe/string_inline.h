// Read before every source of the Windows build (-include): the standard string's members
// are compiled where they are used instead of taken from the C++ run-time, whose
// instantiation of the whole class is one object of 33 KB that links as a whole. The
// value -1 is the library's own switch for this, and touches no other class.
#pragma once
#include <bits/c++config.h>

#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
