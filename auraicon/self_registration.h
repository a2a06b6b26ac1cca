// What DllRegisterServer and DllUnregisterServer do to the store's HKEY_CLASSES_ROOT, and the
// desktop's side of it.
#pragma once
#include <string>
#include <vector>

#include "auraicon/com_types.h"
#include "auraicon/media_types.h"
#include "platform/registry_store.h"

namespace mandra {

constexpr char kHandlerName[] = "Auralith Icon Handler Extension";
constexpr char kApprovalKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
constexpr char kApprovalText[] = "Auralith Context Menu Extension";
constexpr char kSoundRecorderClass[] = "soundrec";

// The class entries: "CLSID\{...}" and its "InprocServer32" with the library's path.
void WriteClassEntries(RegistryTree& tree, const std::string& class_id, const std::string& library_path);
// For each type in table order: its three entries when the player owns it, else the removal rule.
// Returns the owned types.
std::vector<const MediaType*> WriteTypeEntries(RegistryTree& tree, const std::string& class_id);
// The removal rule for the three entries of every type.
void RemoveTypeEntries(RegistryTree& tree);
// The removal rule for one key.
void ApplyRemovalRule(RegistryTree& tree, const std::string& key);

// The whole jobs, on the user's store and desktop. Register: kSELFREG_E_CLASS when the approval
// value cannot be written, else kS_OK.
HResult RegisterServer(const std::string& library_path);
HResult UnregisterServer(const std::string& library_path);

}  // namespace mandra
