#include "runtime/os.h"

namespace {
Os g_os;
}

Os& os() { return g_os; }

OsBinding::OsBinding(const Os& bindings) : saved_(g_os) { g_os = bindings; }
OsBinding::~OsBinding() { g_os = saved_; }
