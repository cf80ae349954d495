// The loader's entry point of the plug-in DLLs (QuorlEQ.clap, QuorlEQ.dll). A host that unloads the DLL with
// FreeLibrary expects what the plug-in kept for the whole process to go with it (on Linux the library is never
// unloaded). The editors' caches, the installed font and the window class went when the last editor closed; what
// is left is kept by the libraries linked into the DLL, which would leave it behind at every unload: the typeface
// faces kept for editors that open again, Cairo's fonts, glyphs and caches (its FreeType library among them) and
// the C++ runtime's emergency exception buffer. Pixman frees its own table (scripts/build-windows-deps gives the
// static library a destructor).
//
// At process exit (reserved is not null) nothing is done: the other threads were stopped wherever they were,
// possibly inside these libraries and holding their locks, and the system takes the memory back anyway.

#include "graphics/GraphicsCaches.h"
#include "graphics/Typeface.h"
#include "graphics/win/WinApi.h"

#include <cairo.h>

namespace __gnu_cxx {
// libstdc++ frees its emergency exception buffer here (meant for leak checkers); no header declares it.
void __freeres() noexcept;
} // namespace __gnu_cxx

namespace {

void ReleaseProcessState()
{
  using namespace ondrell::graphics;
  // Cairo's reset is only valid once no Cairo object of this DLL is left: not when the host unloads it with an
  // editor still open.
  if (BitmapCache().UserCount() == 0 && TypefaceCache().UserCount() == 0)
  {
    ReleaseKeptTypefaceFaces();
    cairo_debug_reset_static_data();
  }
  __gnu_cxx::__freeres();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
    ReleaseProcessState();
  return TRUE;
}
