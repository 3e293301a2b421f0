#include "platform/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/FileIO.h"

namespace {

int AttributesFromStat(const struct stat& st, const char* name)
{
    int attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else if (S_ISREG(st.st_mode))
        attr |= faArchive;
    else if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        attr |= faSysFile;
    if (!(st.st_mode & S_IWUSR))
        attr |= faReadOnly;
    if (name[0] == '.')
        attr |= faHidden;
    return attr;
}

// The bits an entry is sure to have from its name and the type its folder
// entry gives (none for a link, which takes its target's type, or when the
// file system does not say).
int AttributesKnownFromEntry(const dirent& e)
{
    int attr = e.d_name[0] == '.' ? faHidden : 0;
    switch (e.d_type) {
    case DT_DIR: return attr | faDirectory;
    case DT_REG: return attr | faArchive;
    case DT_SOCK:
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK: return attr | faSysFile;
    default: return attr;
    }
}

int AttributesAt(int dirFd, const char* name)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, 0) != 0) {
        // A link that leads nowhere is still an entry that can be removed.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        st.st_mode = (st.st_mode & ~S_IFMT) | S_IFREG;
    }
    return AttributesFromStat(st, name);
}

} // namespace

int FileAttributesOf(const std::string& nativePath)
{
    std::string base = nativePath;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return -1;
    const size_t slash = base.rfind('/');
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0) {
        if (::lstat(base.c_str(), &st) != 0)
            return -1;
        st.st_mode = (st.st_mode & ~S_IFMT) | S_IFREG;
    }
    return AttributesFromStat(st, name.c_str());
}

bool BuildFileList(const std::string& searchPath, int allowed, TStrings& list)
{
    const size_t cut = searchPath.rfind('\\');
    // "\*.*" names the root of the current drive.
    std::string folder = cut == std::string::npos ? std::string(".") : searchPath.substr(0, cut);
    if (folder.empty())
        folder = "\\";
    else if (folder.size() == 2 && folder[1] == ':')
        folder += '\\';
    const std::string native = NativePath(folder);
    if (native.empty())
        return false;
    DIR* dir = ::opendir(native.c_str());
    if (!dir)
        return false;
    const int fd = ::dirfd(dir);
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) {
            complete = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // An entry that is left out for what its folder entry already says
        // needs no look at the file: the look is most of the listing's time.
        if ((AttributesKnownFromEntry(*e) & ~allowed & faAnyFile) != 0)
            continue;
        const int attr = AttributesAt(fd, e->d_name);
        if (attr < 0)
            continue;   // gone since the folder was read
        // A name that GBK cannot hold would come back as another name (a
        // "?" in place of the character): such an entry is not listed, so
        // nothing works on a file of that other name.
        std::string ansi;
        if ((attr & allowed) == (attr & faAnyFile) && Utf8ToAnsiExact(e->d_name, ansi))
            list.Add(ansi);
    }
    ::closedir(dir);
    return complete;
}
