// How far the glyphs reach: the ink frame of the pictures and the coordinate
// frame of the traced outlines of one folder, kept in the settings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>
#include <exception>
#include <system_error>
#include <thread>
#include <string>
#include <unordered_set>
#include <vector>

#include "pipeline/ContourString.h"
#include "pipeline/EpsForm.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/PicReadAhead.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

namespace {

// Stores the frame under KeyPrefix + x1, y1, x9, y9 (in that order), saves
// the settings, logs the summary and returns it.
std::string StoreFrame(const std::string& KeyPrefix, const std::string& Head, int X1, int Y1, int X9, int Y9,
                       TMemo& Memo)
{
    SetSysSetting(KeyPrefix + "x1", IntToStrTrim(X1));
    SetSysSetting(KeyPrefix + "y1", IntToStrTrim(Y1));
    SetSysSetting(KeyPrefix + "x9", IntToStrTrim(X9));
    SetSysSetting(KeyPrefix + "y9", IntToStrTrim(Y9));
    SaveSysSettings();

    const std::string summary = Head + " x1:" + IntToStrTrim(X1) + ",y1:" + IntToStrTrim(Y1) +
                                ";x9:" + IntToStrTrim(X9) + ",y9:" + IntToStrTrim(Y9);
    LogToMemo("\r\n" + summary, -1, Memo);
    return summary;
}

// Keeps of Names the pictures and outlines of the glyph table's picture
// names: the folder may be a link to a folder of the user's, whose pictures
// are no glyphs. Without a table every name stays.
void KeepTableNames(TStringList& Names)
{
    const std::set<std::string> own = TablePictureNames();
    if (own.empty())
        return;
    for (int i = 0; i < Names.Count(); ++i) {
        const size_t dot = Names[i].rfind('.');
        if (dot == std::string::npos || !own.count(Names[i].substr(0, dot)))
            Names[i].clear();
    }
    CleanList(Names);
}

// Names of the plain files of Dir that hold Pattern, sorted, no repeats.
void ListMatchingFiles(const std::string& Dir, const std::string& Pattern, TStringList& Names)
{
    ListFolder(Dir, Names, 0);
    FilterList(Pattern, Names, 1);
}

// Whether a file of this mode is one that the listing of plain files takes:
// no folder, no device, socket or pipe, and writable by its owner.
bool ListedAsPlainFile(mode_t Mode)
{
    if (S_ISDIR(Mode) || S_ISSOCK(Mode) || S_ISFIFO(Mode) || S_ISCHR(Mode) || S_ISBLK(Mode))
        return false;
    return (Mode & S_IWUSR) != 0;
}

// Whether the listing of plain files takes the entry Name of the open folder
// (a link that leads nowhere counts as a plain file); false when it is gone.
bool ListedAt(int DirFd, const char* Name)
{
    struct stat st {};
    if (::fstatat(DirFd, Name, &st, 0) == 0)
        return ListedAsPlainFile(st.st_mode);
    if (::fstatat(DirFd, Name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return (st.st_mode & S_IWUSR) != 0;
}

// A name whose GBK and native forms are the same plain ASCII, which list
// cleaning and the path mapping leave as it is.
bool PlainAsciiName(const char* Name)
{
    for (const char* p = Name; *p; ++p)
        if (*p < 0x21 || *p > 0x7E || *p == '\\')
            return false;
    return true;
}

// The outlines of an outline folder, in the order and with the names that
// ListFolder(Dir, names, 0) and FilterList("eps", names, 1) give. A plain
// file with a plain ASCII name is not looked at while listing: most of a
// listing's time goes into that look, and the read that follows does it
// on the open file (Included).
class OutlineFolder {
public:
    // False when Dir is not a full folder name ending in "\\" or its folder
    // cannot be opened; the caller then lists and reads by name.
    bool Open(const std::string& Dir)
    {
        if (Dir.size() < 3 || Dir.back() != '\\' || Dir.find(':') == std::string::npos ||
            Dir.find("\\\\") != std::string::npos)
            return false;
        std::string folder = Dir.substr(0, Dir.size() - 1);
        if (folder.size() == 2 && folder[1] == ':')
            folder += '\\';
        const std::string native = NativePath(folder);
        dir_ = native.empty() ? nullptr : ::opendir(native.c_str());
        if (!dir_)
            return false;
        fd_ = ::dirfd(dir_);
        TStringList looked;
        std::vector<std::string> unlooked;
        for (;;) {
            const dirent* e = ::readdir(dir_);
            if (!e)
                break;
            // Hidden names, and what the entry tells is no plain file, are
            // never listed.
            if (e->d_name[0] == '.')
                continue;
            const unsigned char t = e->d_type;
            if (t == DT_DIR || t == DT_SOCK || t == DT_FIFO || t == DT_CHR || t == DT_BLK)
                continue;
            if (t == DT_REG && PlainAsciiName(e->d_name)) {
                Names.Add(e->d_name);
                unlooked.push_back(e->d_name);
            } else if (std::string ansi; ListedAt(fd_, e->d_name) && Utf8ToAnsiExact(e->d_name, ansi)) {
                // As folder listings do: a name GBK cannot hold is left out.
                Names.Add(ansi);
                looked.Add(ansi);
            }
        }
        CleanList(Names);
        FilterList("eps", Names, 1);
        // A name that a looked-at entry also gives is listed whatever the
        // unlooked file turns out to be.
        CleanList(looked);
        const std::unordered_set<std::string> confirmed(looked.Lines().begin(), looked.Lines().end());
        for (std::string& n : unlooked)
            if (!confirmed.count(n))
                unlooked_.insert(std::move(n));
        return true;
    }
    ~OutlineFolder()
    {
        if (dir_)
            ::closedir(dir_);
    }

    // Whether the listing takes Name; when it does and the file is open,
    // Fd is that file (the caller closes it), else -1.
    bool Included(const std::string& Name, int& Fd) const
    {
        Fd = -1;
        if (!unlooked_.count(Name))
            return true;
        const int fd = ::openat(fd_, Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return ListedAt(fd_, Name.c_str());
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ListedAsPlainFile(st.st_mode)) {
            ::close(fd);
            return false;
        }
        Fd = fd;
        return true;
    }

    TStringList Names;

private:
    DIR* dir_ = nullptr;
    int fd_ = -1;
    std::unordered_set<std::string> unlooked_;
};

// The whole open file into the front of Buf; its length. A file that is as
// long as it was when opened needs no read that finds its end. An outline
// over the bound of its kind is refused, naming it, before it is read.
size_t ReadOpenFile(int Fd, std::vector<char>& Buf, const std::string& WinPath)
{
    struct stat st {};
    const size_t expected = ::fstat(Fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    if (expected > kMaxOutlineFileBytes)
        throw EInOutError(FileTooLargeText(WinPath, kMaxOutlineFileBytes));
    if (Buf.size() < expected + 1 || Buf.size() < 65536)
        Buf.resize(std::max<size_t>(expected + 1, 65536));
    size_t size = 0;
    for (;;) {
        if (size > kMaxOutlineFileBytes)
            throw EInOutError(FileTooLargeText(WinPath, kMaxOutlineFileBytes));
        if (size == Buf.size())
            Buf.resize(std::min(Buf.size() * 2, kMaxOutlineFileBytes + 1));
        const ssize_t r = ::read(Fd, Buf.data() + size, Buf.size() - size);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError(FileErrorText("Cannot read file", WinPath, errno));
        }
        if (r == 0)
            break;
        size += static_cast<size_t>(r);
        if (size == expected && size < Buf.size())
            break;
    }
    return size;
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::string CheckPicFrame(const std::string& Dir, TMemo& Memo)
{
    TStringList names;
    PicReadAhead ahead(Dir);
    ListMatchingFiles(Dir, "bmp|png", names);
    KeepTableNames(names);
    // The helper reads nothing more once the order of the files is known.
    ahead.Stop();

    LogToMemo("\r\ncheck pic data...\r\n", -1, Memo);
    // What the helper did not read is read on a few threads at once; each
    // picture's box, or its failure, waits for its turn below, so the log
    // and the error that ends the check are those of one picture at a time.
    const size_t count = static_cast<size_t>(names.Count());
    std::vector<PicInkBox> boxes(count);
    std::vector<std::exception_ptr> failures(count);
    std::vector<uint8_t> known(count, 0);
    for (size_t i = 0; i < count; ++i)
        known[i] = ahead.Find(names[static_cast<int>(i)], boxes[i]);
    {
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next++) < count;) {
                if (known[i])
                    continue;
                PicInkBox& b = boxes[i];
                try {
                    b.Ink = GetPictureInkBox(Dir + names[static_cast<int>(i)], b.Left, b.Top, b.Width, b.Height);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            }
        };
        std::vector<std::thread> readers;
        const unsigned cores = std::thread::hardware_concurrency();
        try {
            for (unsigned k = 1; k < std::clamp(cores, 1u, 4u); ++k)
                readers.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
        for (std::thread& t : readers)
            t.join();
    }

    // A frame's start that any ink of a picture lies before.
    const int start = std::max(999, PictureSide());
    int x1 = start, y1 = start, x9 = 0, y9 = 0;
    // The next log call makes the counter 0, so it follows the file index.
    SysEnv.LogCounter = -1;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names[i];
        LogToMemo(IntToStrThousands(i) + "," + name, -50, Memo);
        if (failures[static_cast<size_t>(i)])
            std::rethrow_exception(failures[static_cast<size_t>(i)]);
        const PicInkBox& box = boxes[static_cast<size_t>(i)];
        // A blank picture (a space) has no ink to frame: its box 0, 0, 1, 1
        // would pull the frame to the corner.
        if (!box.Ink)
            continue;
        x1 = VarMinOf(x1, box.Left);
        x9 = VarMaxOf(x9, box.Left + box.Width);
        y1 = VarMinOf(y1, box.Top);
        y9 = VarMaxOf(y9, box.Top + box.Height);
    }

    return StoreFrame("q_", "pic", x1, y1, x9, y9, Memo);
}

std::string CheckVecFrame(const std::string& Dir, TMemo& Memo)
{
    OutlineFolder folder;
    const bool direct = folder.Open(Dir);
    if (!direct)
        ListMatchingFiles(Dir, "eps", folder.Names);
    KeepTableNames(folder.Names);
    const TStringList& names = folder.Names;
    std::vector<char> buf;

    const int start = std::max(999, PictureSide());
    TFrame frame{start, start, 0, 0};
    TFirstNames foreign;
    LogToMemo("\r\ncheck vec data...\r\n", -1, Memo);
    SysEnv.LogCounter = -1;
    int index = 0;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string& name = names[i];
        int fd = -1;
        if (direct && !folder.Included(name, fd))
            continue;
        const FdCloser closer{fd};
        LogToMemo(IntToStrThousands(index++) + "," + name, -100, Memo);
        // The file's lines read and their contours bounded, as the lines of
        // LoadListFile(Dir + name, lines, 1) through ParseEpsPath and
        // PointListBounds would be.
        const std::string path = Dir + name;
        size_t size = 0;
        if (fd >= 0)
            size = ReadOpenFile(fd, buf, path);
        else if (!ReadFileIfExists(ProgramFullPath(path), buf, size))
            continue;
        ReadEpsBounds(std::string_view(buf.data(), size), frame, path);
        NoteForeignEpsLines(std::string_view(buf.data(), size), name, foreign);
    }
    LogForeignEpsFiles(foreign, Memo);

    return StoreFrame("q_v", "vec", frame.MinX, frame.MinY, frame.MaxX, frame.MaxY, Memo);
}
