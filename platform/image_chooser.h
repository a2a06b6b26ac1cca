// What the image file chooser ("Open Bitmap") works out, for the configuration dialog to show:
// where it opens, its file types from the import filters, and the preview's picture and text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dib_reader.h"

namespace mandra {

class RegistryStore;

constexpr char kChooserTitle[] = "Open Bitmap";
constexpr size_t kChooserExtensionChars = 15;  // a 16-byte buffer per extension

// The folder the chooser opened last with OK; process-wide, starts empty.
std::string RememberedPictureFolder();
void SetRememberedPictureFolder(const std::string& folder);

struct ChooserStart {
    std::string folder;     // where the dialog opens
    std::string file_name;  // the file name it starts with
};
// The remembered folder, else default_folder; when path names an existing folder the chooser
// opens there with no file name, otherwise the file name starts as path.
ChooserStart ChooserStartFor(const std::string& path, const std::string& default_folder);

struct ChooserFileType {
    std::string label;
    std::string patterns;
};
// "Graphics files" (only with at least one filter: the bitmap forms and every filter's
// extension), "Bitmaps (*.bmp,*.dib,*.rle)", "Animations (*.1)", "All files (*.*)"; the first
// is preselected.
std::vector<ChooserFileType> ChooserFileTypes(RegistryStore& store);

// "%lux%lux%lubpp": width, height, planes x bits per pixel.
std::string PictureInfoText(const DibPicture& picture);
// The preview of a file: through the import filters first, else as a bitmap file. False (and
// an empty text) when neither reads it or it is a folder.
bool LoadPreviewPicture(RegistryStore& store, const std::string& file, DibPicture* out, std::string* info);

// OK: the chosen file becomes path and its folder the remembered one.
void AcceptChosenFile(const std::string& chosen, std::string* path);

}  // namespace mandra
