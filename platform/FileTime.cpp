/*
 * Gives a file's last modification time in nanoseconds by turning its Windows path into a native
 * one and reading the stat modification time.
 */
#include "platform/FileTime.h"

#include <sys/stat.h>

#include "platform/FileIO.h"

bool FileModifiedNs(const std::string& winPath, long long& ns)
{
    const std::string n = NativePath(winPath);
    struct stat st {};
    // An empty native name (unmapped drive or a name GBK cannot hold) counts as no file, like a
    // failed stat.
    if (n.empty() || ::stat(n.c_str(), &st) != 0)
        return false;
    // Whole seconds times 10^9 plus the nanosecond part: 2 s and 5 ns give 2000000005.
    ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}
