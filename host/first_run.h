// The first-run set-up for the commands that read the saved displays: on a fresh home they see
// the default displays, as the saver's own first run would leave them.
#pragma once

namespace mandra {

// False when a default display could not be written (the reason is on standard error).
bool SetUpFirstRunForCommand();

}  // namespace mandra
