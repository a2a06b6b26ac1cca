// The shell hook: media and volume keys become commands for the companion player. The player's
// "window" (its process id) and the hook handle are kept in a small shared object that every
// process of the user sees: "/MDSAuraIconHookData.<uid>", or "$MANDRA_SHM.hook" when set.
#pragma once
#include <cstdint>
#include <string>

namespace mandra {

constexpr int32_t kHshellAppCommand = 12;

std::string HookDataName();

// Stores both handles (false when the shared object cannot be had).
bool StoreHookHandles(uint32_t window, uint32_t hook);
// Reads them; zero when nothing is stored.
void LoadHookHandles(uint32_t* window, uint32_t* hook);

// The hook procedure's decision: commands 8 to 14 of code 12 go to the stored window and are
// swallowed (1), stored window or not; everything else is passed on.
intptr_t ShellHookProc(int32_t code, uintptr_t wparam, intptr_t lparam);

// Posts an application command to a player window: a one-way call on the session bus, never
// waited for. False when there is no bus or no window.
bool PostAppCommand(uint32_t window, uintptr_t wparam, intptr_t lparam);

// The rest of the hook chain: there is no further hook here, so the key goes on (0).
intptr_t CallNextHook(uint32_t hook, int32_t code, uintptr_t wparam, intptr_t lparam);

}  // namespace mandra
