#include "ToolkitEnvironment.h"

#include <cstdlib>

namespace toolkit {

#if defined(_WIN32)
void KeepOffOpenGl() {}
void RestoreEnvironment() {}
#else
namespace {
bool g_setHere = false;
}

void KeepOffOpenGl() {
    if (std::getenv("GDK_GL") != nullptr) return;
    g_setHere = ::setenv("GDK_GL", "disable", 0) == 0;
}

void RestoreEnvironment() {
    // GTK read the variable when it started.
    if (g_setHere) ::unsetenv("GDK_GL");
    g_setHere = false;
}
#endif

}  // namespace toolkit
