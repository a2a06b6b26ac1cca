// The run's image services for the Bitmap module (engine/image_services.h): the import filters
// of the user's store, the saver key's fault record and the pictures folder.
#pragma once
#include <cstdint>
#include <string>

namespace mandra {

constexpr char kImageFilterLibrary[] = "libmandra-imgfilter.so";

// Our filter library beside the program: <program folder>/../lib/libmandra-imgfilter.so.
std::string ImageFilterLibraryPath();
// Installs the services (every run start does).
void InstallImageServices();
// Registers our filter library in the user's store when it lists no filter (or always with
// force); the number of filters written.
int32_t RegisterOwnImportFilters(bool force);

}  // namespace mandra
