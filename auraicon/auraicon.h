// The exports of libauraicon.so: the icon handler's class server, its registration, and the
// shell hook of the companion player. Programs that only load the library look these names up
// with dlsym; the signatures below are what they must call them with.
#pragma once
#include <cstdint>

#include "auraicon/com_types.h"

extern "C" {
mandra::HResult DllGetClassObject(const mandra::Guid* class_id, const mandra::Guid* iid, void** object);
mandra::HResult DllCanUnloadNow();
mandra::HResult DllRegisterServer();
mandra::HResult DllUnregisterServer();
// The player's window (its process id) and the hook handle; returns 0.
int32_t SetConsoleWindowHandleAndShellHook(uint32_t window, uint32_t hook);
intptr_t ConsoleShellHookProc(int32_t code, uintptr_t wparam, intptr_t lparam);
}

namespace mandra {
// Live class factories and icon objects of this process.
uint32_t LiveObjectCount();
// The library's own file name.
std::string LibraryPath();
}  // namespace mandra
