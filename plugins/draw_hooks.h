// What libmandra-plugin.so.1 offers the saver alone (not part of the public header).
#pragma once

extern "C" {
// Every drawing function calls land (when set) as it returns; see PlugInSafePoint.
void mandra_host_set_safe_point(void (*land)(void));
}
