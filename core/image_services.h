// What picture loading needs from the floors above the modules: the import filters in the store,
// the fault record of the saver key and the user's pictures folder. The run layer installs them;
// without it, imports fail, faults go unrecorded and an empty "Path" looks in
// $MANDRA_HOME/Pictures (else ~/Pictures).
#pragma once
#include <functional>
#include <string>

#include "platform/dib_reader.h"

namespace mandra {

struct ImageServices {
    // A file in a format other than the bitmap forms, through the graphics import filters.
    std::function<bool(const std::string& file, DibPicture* out)> import_picture;
    // Records a fault of a worker thread as the "Exception" value (where = its name).
    std::function<void(const char* where)> record_fault;
    // The folder that an empty "Path" looks in.
    std::function<std::string()> pictures_folder;
};

// Process-wide; safe to call from any thread.
void SetImageServices(ImageServices services);
ImageServices GetImageServices();

}  // namespace mandra
