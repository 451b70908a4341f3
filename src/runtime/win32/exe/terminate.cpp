// The setup's terminate handler. A GUI program has no standard error stream to say what
// was thrown on, so it aborts at once. Defined under the name the run-time installs its
// own default handler by, so that one, with the demangler it names the exception's type
// with and the printf it says it with (a third of the program), is never linked.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
