#include "audiotap/listen/registration.h"

namespace mandra {

bool RegisterAsPlayer(const std::string&, std::string* error) {
    *error = "registration not available in this build";
    return false;
}

bool UnregisterAsPlayer(std::string* error) {
    *error = "registration not available in this build";
    return false;
}

}  // namespace mandra
