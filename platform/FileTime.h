#pragma once
// When a file was last written, to tell whether a file made from another
// is older than its source.
#include <string>

// The file's last modification in nanoseconds since the epoch; false when
// there is no file or folder of that name.
bool FileModifiedNs(const std::string& winPath, long long& ns);
