// Replacing a file so that a crash, a full disk or a file-size limit leaves the old file or the
// new one, never a half-written one: the bytes go to a temporary file in the same folder, which
// is flushed to disk and renamed over the final name.
#pragma once
#include <sys/types.h>

#include <string>

namespace mandra {

// Writes bytes as path. On failure returns false and sets *error (may be null) to a sentence
// naming the file and the system's reason ("cannot write /x/y.MDR: No space left on device");
// the old file, if any, is untouched. Temporary files that writers of the same file left when
// they died are removed first. Exceeding the process's file-size limit is an error here, not the
// end of the process.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error);

// The temporary name a writer of path uses: ".<name>.<pid>-<n>.tmp" in path's folder, with the
// name cut so the whole fits in a folder entry even when the final name is 255 bytes long.
std::string AtomicTemporaryName(const std::string& path, long pid, unsigned serial);

// Removes temporary files of path whose writer process no longer runs; the number removed.
int RemoveStaleTemporaries(const std::string& path);

// SIGXFSZ ignored for the whole process (writes beyond the limit then fail with EFBIG).
// Idempotent; called by WriteFileAtomically.
void IgnoreFileSizeSignal();

}  // namespace mandra
