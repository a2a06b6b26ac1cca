// Keeps the texture tests away from a real user's settings and shared block.
#include "module_rig.h"

namespace {

const mandra::module_rig::PrivateHome kPrivateHome;

}  // namespace
