/*
 * Enters the icon handler in the user's registry store or takes its file type entries out, then
 * brings the desktop into line. A file type is claimed only where its entry already names the
 * player's class; for the others, the removal rule is applied. Registration collects the owned
 * types and the player's path while the store is being updated, and the desktop step needs both,
 * so it has to come second. Unregistration runs the same desktop step with nothing owned.
 */
#include "auraicon/self_registration.h"

#include <unistd.h>

#include "auraicon/desktop_entries.h"
#include "sound/companion_player.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr char kThumbnailProgram[] = "mandra-thumbnail";

// The empty value name addresses the key's default value. A missing value and one that is not a
// string both give false and leave `text` alone.
bool DefaultValue(const RegistryTree& tree, const std::string& key, std::string* text) {
    RegValue value;
    if (tree.QueryValue(kHiveClassesRoot, key, "", &value) != kRegOk || value.type != kRegString) return false;
    text->assign(value.data.begin(), value.data.end());
    // SetString stores the terminating zero as part of the data, so the text is cut at the first
    // one; otherwise comparisons with plain strings would fail.
    const size_t end = text->find('\0');
    if (end != std::string::npos) text->resize(end);
    return true;
}

// Failures are dropped, so callers cannot tell whether the value was written. The extra byte is
// the terminating zero.
void SetString(RegistryTree& tree, RegHive hive, const std::string& key, const char* name, const std::string& text) {
    if (tree.CreateKey(hive, key) != kRegOk) return;
    tree.SetValue(hive, key, name, kRegString, text.c_str(), text.size() + 1);
}

// The extension's own key and two keys under the player's class. These are the same three that
// WriteTypeEntries fills for an owned type, so the two lists must change together.
std::vector<std::string> TypeEntryKeys(const MediaType& type) {
    const std::string cls = PlayerClassOf(type);
    return {type.extension, cls + "\\ShellEx\\IconHandler", cls + "\\DefaultIcon"};
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The thumbnail program is installed next to the library: <prefix>/bin beside <prefix>/lib.
std::string ThumbnailProgramBeside(const std::string& library_path) {
    // Two steps up from the library: "/usr/lib/x.so" gives "/usr" and then
    // "/usr/bin/mandra-thumbnail". The result is empty when that file is absent or not executable.
    const std::string candidate = FolderOf(FolderOf(library_path)) + "/bin/" + kThumbnailProgram;
    return access(candidate.c_str(), X_OK) == 0 ? candidate : std::string();
}

std::string RegisteredPlayer(const RegistryTree& tree) {
    RegValue value;
    if (tree.QueryValue(kHiveLocalMachine, kPlayerMachineKey, "", &value) != kRegOk || value.type != kRegString) return {};
    std::string path(value.data.begin(), value.data.end());
    const size_t end = path.find('\0');
    if (end != std::string::npos) path.resize(end);
    return path;
}

// An empty list is valid and means that no type is owned, which is how UnregisterServer calls it.
DesktopOwnership OwnershipOf(const std::vector<const MediaType*>& owned, const std::string& player,
                             const std::string& library_path) {
    DesktopOwnership o;
    for (const MediaType* type : owned) {
        o.mime_types.push_back(type->mime_type);
        o.extensions.push_back(type->extension);
    }
    o.thumbnail_program = ThumbnailProgramBeside(library_path);
    o.player_program = player;
    return o;
}

}  // namespace

void WriteClassEntries(RegistryTree& tree, const std::string& class_id, const std::string& library_path) {
    const std::string key = "CLSID\\" + class_id;
    SetString(tree, kHiveClassesRoot, key, "", kHandlerName);
    SetString(tree, kHiveClassesRoot, key + "\\InprocServer32", "", library_path);
    SetString(tree, kHiveClassesRoot, key + "\\InprocServer32", "ThreadingModel", "Apartment");
}

// Deletes a key, with everything below it, only if its default text contains the player's prefix
// anywhere, in upper or lower case. Keys without a default string, or with another program's name
// in it, are left alone.
void ApplyRemovalRule(RegistryTree& tree, const std::string& key) {
    std::string value;
    if (!DefaultValue(tree, key, &value)) return;
    if (LowerCase(value).find(LowerCase(kPlayerClassPrefix)) == std::string::npos) return;
    tree.DeleteTree(kHiveClassesRoot, key);
    // After its removal the ".wav" key is created again, naming the sound recorder's class, so
    // this extension does not end up without an entry.
    if (LowerCase(key) == ".wav") SetString(tree, kHiveClassesRoot, ".wav", "", kSoundRecorderClass);
}

std::vector<const MediaType*> WriteTypeEntries(RegistryTree& tree, const std::string& class_id) {
    std::vector<const MediaType*> owned;
    for (const MediaType& type : kMediaTypes) {
        std::string value;
        const std::string cls = PlayerClassOf(type);
        // Ownership needs an exact match, while the removal rule ignores case. A value that
        // differs from the class name only in case is therefore not owned and gets removed.
        const bool owns = DefaultValue(tree, type.extension, &value) && value == cls;
        if (owns) {
            SetString(tree, kHiveClassesRoot, type.extension, "", cls);
            SetString(tree, kHiveClassesRoot, cls + "\\ShellEx\\IconHandler", "", class_id);
            SetString(tree, kHiveClassesRoot, cls + "\\DefaultIcon", "", "%1");
            owned.push_back(&type);
        } else {
            for (const std::string& key : TypeEntryKeys(type)) ApplyRemovalRule(tree, key);
        }
    }
    return owned;
}

void RemoveTypeEntries(RegistryTree& tree) {
    for (const MediaType& type : kMediaTypes) {
        for (const std::string& key : TypeEntryKeys(type)) ApplyRemovalRule(tree, key);
    }
}

HResult RegisterServer(const std::string& library_path) {
    const std::string class_id = GuidText(kIconHandlerClassId);
    std::vector<const MediaType*> owned;
    std::string player;
    bool approved = false;
    // The lambda hands its findings out through the captured variables. Of the writes inside, only
    // the approval value affects the returned result.
    const int32_t written = UserStore().Update([&](RegistryTree& tree) {
        WriteClassEntries(tree, class_id, library_path);
        owned = WriteTypeEntries(tree, class_id);
        player = RegisteredPlayer(tree);
        // This platform counts as the NT family: the approval value is written.
        approved = tree.CreateKey(kHiveLocalMachine, kApprovalKey) == kRegOk &&
                   tree.SetValue(kHiveLocalMachine, kApprovalKey, class_id, kRegString, kApprovalText,
                                 sizeof kApprovalText) == kRegOk;
        return true;
    });
    // The lambda may have filled these in before the update failed, so they are reset; the desktop
    // is then left alone as well.
    if (written != kRegOk) {
        approved = false;
        owned.clear();
    }
    std::string ignored;  // the desktop's side fails as silently as the store's
    if (written == kRegOk) ApplyDesktopOwnership(CurrentDesktopFolders(), OwnershipOf(owned, player, library_path), &ignored);
    return approved ? kS_OK : kSELFREG_E_CLASS;
}

HResult UnregisterServer(const std::string& library_path) {
    // Only the file type entries are handled here; the class entries and the approval value stay
    // in the store. The result of the update is not looked at, and the call ends with kS_OK either
    // way.
    UserStore().Update([&](RegistryTree& tree) {
        RemoveTypeEntries(tree);
        return true;
    });
    std::string ignored;
    ApplyDesktopOwnership(CurrentDesktopFolders(), OwnershipOf({}, {}, library_path), &ignored);
    return kS_OK;
}

}  // namespace mandra
