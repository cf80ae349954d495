// A C++ DLL that does next to nothing, linked like the plug-ins (C++ runtime, libgcc and winpthread inside it), the
// yardstick of the unload test (PluginUnloadTest.cpp): what loading and unloading a DLL of this toolchain leaves
// behind in a process whatever the DLL does. Like the plug-ins it gives back the C++ runtime's emergency exception
// buffer when it is unloaded (72 KB that the runtime allocates at load and never frees by itself).

#include <windows.h>

#include <string>

namespace __gnu_cxx {
void __freeres() noexcept;
} // namespace __gnu_cxx

extern "C" __declspec(dllexport) int PlainModuleTextLength(const char* text)
{
  return static_cast<int>(std::string(text).size());
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
    __gnu_cxx::__freeres();
  return TRUE;
}
