// The first-run set-up for the commands that read the saved displays: on a fresh home they see
// the default displays, as the saver's own first run would leave them.
#pragma once

namespace mandra {

void SetUpFirstRunForCommand();

}  // namespace mandra
