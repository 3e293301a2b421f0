#include "pipeline/PicReadAhead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"

namespace {

// LoadGraphicFile takes a name ending so for a bitmap file.
bool BitmapName(const std::string& Name)
{
    if (Name.size() < 4)
        return false;
    const char* e = Name.c_str() + Name.size() - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'b' && (e[2] | 0x20) == 'm' && (e[3] | 0x20) == 'p';
}

bool PlainFile(int DirFd, const dirent& E)
{
    if (E.d_type != DT_UNKNOWN)
        return E.d_type == DT_REG;
    struct stat st {};
    return ::fstatat(DirFd, E.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

} // namespace

PicReadAhead::PicReadAhead(const std::string& Dir) : dir_(Dir)
{
    // Without the helper every picture is read by the caller.
    try {
        thread_ = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
    }
}

void PicReadAhead::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool PicReadAhead::Find(const std::string& Name, PicInkBox& Box) const
{
    const auto it = boxes_.find(Name);
    if (it == boxes_.end())
        return false;
    Box = it->second;
    return true;
}

// Each picture is read with the very call the caller makes for the same
// name, so a box found is the box the caller would get; a picture that
// fails is left to the caller, who meets the failure.
void PicReadAhead::Read()
{
    try {
        const std::string native = NativePath(AppFullPath(dir_));
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(native.empty() ? nullptr : ::opendir(native.c_str()),
                                                      ::closedir);
        if (!dir)
            return;
        while (!stop_) {
            const dirent* e = ::readdir(dir.get());
            if (!e)
                break;
            // Only plain files: opening a pipe would wait for a writer.
            if (!PlainFile(dirfd(dir.get()), *e))
                continue;
            std::string name;
            if (!Utf8ToAnsiExact(e->d_name, name) || !BitmapName(name))
                continue;
            PicInkBox b{};
            try {
                b.Ink = GetPictureInkBox(dir_ + name, b.Left, b.Top, b.Width, b.Height);
            } catch (const Exception&) {
                continue;
            }
            boxes_.emplace(std::move(name), b);
        }
    } catch (...) {
        // Whatever was not read is read by the caller.
    }
}
