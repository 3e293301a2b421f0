#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "platform/GR32.h"
#include "platform/Graphics.h"
#include "platform/PictureFiles.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_pictures.h"

namespace fs = std::filesystem;

namespace {

// Caps the size of files this process may write, so that a write fails even
// for root; the signal the kernel sends instead is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Work in a child of at most 1 GiB; "hung" when it has not ended within
// Seconds.
std::string RunWithin(int Seconds, const std::function<std::string()>& Work)
{
    ChildLimits limits;
    limits.AddressSpace = 1LL << 30;
    limits.Seconds = Seconds;
    return RunInChild(limits, Work);
}

// Each reader of the program with the file it reads, relative to the
// program folder ("d/" stands for drive D:).
struct FileReader {
    const char* file;
    std::function<void()> read;
};

std::vector<FileReader> EveryReader()
{
    auto list = [](const char* name) {
        return [name] {
            TStringList l;
            LoadListFile(name, l, 1);
        };
    };
    auto picture = [](const char* name) {
        return [name] {
            TBitmap b;
            LoadGraphicFile(name, b);
        };
    };
    return {
        {"tool/kq2012.ini", list("tool\\kq2012.ini")},
        {"tool/kq2012gdat.dat", list("tool\\kq2012gdat.dat")},
        {"d/00t/n01.txt", list("d:\\00t\\n01.txt")},
        {"pic/a.eps",
         [] {
             TContourSet set;
             ReadEpsFile("pic\\a.eps", set);
         }},
        {"pic/a.bmp", picture("pic\\a.bmp")},
        {"pic/a.png", picture("pic\\a.png")},
        {"pic/a.jpg", picture("pic\\a.jpg")},
        {"pic/a.gif", picture("pic\\a.gif")},
    };
}

} // namespace

TEST(AppFullPath, ResolvesAgainstTheProgramFolder)
{
    const std::string saved = SysEnv.AppDir;
    SysEnv.AppDir = "Z:\\p\\";
    const struct {
        const char* name;
        const char* full;
    } cases[] = {
        {"tool\\a.ini", "Z:\\p\\tool\\a.ini"},
        {"d:\\x\\y.txt", "d:\\x\\y.txt"},
        {"http://kq.cn/a", "http://kq.cn/a"},       // a ":" anywhere
        {"\\pic\\a.bmp", "Z:\\p\\pic\\a.bmp"},
        {"a\\\\b", "Z:\\p\\a\\b"},
        {"a\\\\\\b", "Z:\\p\\a\\\\b"},              // three become two
        {" a", "Z:\\p\\ a"},                        // not trimmed
        {"", "Z:\\p\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppFullPath(c.name), c.full) << c.name;
    SysEnv.AppDir = saved;
}

TEST(TextFiles, WriteTheTextAndOneLineBreak)
{
    TempProgramFolder app;
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"", "\r\n"},
        {"abc", "abc\r\n"},
        {"a<q_scr>b<Q_Scr>", "a\r\nb\r\n\r\n"},
    };
    for (const auto& c : cases) {
        WriteNative(app.Native("data/t.txt"), "an older and longer content");
        SaveTextFile("data\\t.txt", c.text);
        EXPECT_EQ(ReadNative(app.Native("data/t.txt")), c.bytes) << c.text;
    }
}

TEST(TextFiles, AppendCreatesThenAppends)
{
    TempProgramFolder app;
    AppendTextFile("data\\log.txt", "A");
    AppendTextFile("data\\log.txt", "B");
    EXPECT_EQ(ReadNative(app.Native("data/log.txt")), "A\r\nB\r\n");
    EXPECT_EQ(WriteTextFileMode(app.Win() + "data\\log.txt", "C", 7), 1);
    EXPECT_EQ(ReadNative(app.Native("data/log.txt")), "A\r\nB\r\nC\r\n");
}

TEST(TextFiles, AFileThatCannotComeIntoBeingRaisesTheSystemError)
{
    TempProgramFolder app;
    for (const char* name : {"nofolder\\a.txt", "q:\\a.txt", "pic"}) {
        EXPECT_THROW(SaveTextFile(name, "x"), EOSError) << name;
        EXPECT_THROW(AppendTextFile(name, "x"), EOSError) << name;
    }
    EXPECT_FALSE(ExistsNative(app.Native("nofolder")));
    EXPECT_TRUE(fs::is_directory(app.Native("pic")));
    EXPECT_TRUE(FolderEntries(app.Native("pic")).empty());
}

TEST(TextFiles, AFailedRewriteKeepsTheOldFileWhole)
{
    TempProgramFolder app;
    WriteNative(app.Native("tool/kq2012.ini"), "nam=old\r\n\r\n");
    {
        FileSizeLimit limit(8);
        EXPECT_THROW(SaveTextFile("tool\\kq2012.ini", std::string(64, 'x')), EInOutError);
    }
    EXPECT_EQ(ReadNative(app.Native("tool/kq2012.ini")), "nam=old\r\n\r\n");
    EXPECT_EQ(FolderEntries(app.Native("tool")), std::vector<std::string>{"kq2012.ini"});
}

TEST(ListFiles, LoadSplitsAtEveryLineBreakThenTidiesByMode)
{
    TempProgramFolder app;
    WriteNative(app.Native("tool/l.txt"), "b\r\na\rb\n\n w \r\n*\r\n");
    const struct {
        int mode;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {"b", "a", "b", "", " w ", "*"}},
        {1, {"b", "a", "b", "w"}},
        {2, {"w", "a", "b"}},   // " w " sorts by its leading blank
    };
    for (const auto& c : cases) {
        TStringList list;
        list.Add("stale");
        LoadListFile("tool\\l.txt", list, c.mode);
        EXPECT_EQ(list.Lines(), c.lines) << c.mode;
    }
}

TEST(ListFiles, LoadOfAMissingFileLeavesTheListEmpty)
{
    TempProgramFolder app;
    TStringList list;
    list.Add("stale");
    LoadListFile("tool\\missing.txt", list, 1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(ListFiles, SaveTidiesTheCallersListAndEndsWithTwoLineBreaks)
{
    TempProgramFolder app;
    TStringList list;
    for (const char* l : {" a ", "", "*", "b"})
        list.Add(l);
    SaveListFile("data\\l.txt", list, 1);
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadNative(app.Native("data/l.txt")), "a\r\nb\r\n\r\n");
}

namespace {

// "ok", or the class of the file error and its message.
std::string Outcome(const std::function<void()>& Write)
{
    try {
        Write();
        return "ok";
    } catch (const EInOutError& e) {
        return "EInOutError|" + e.Message();
    } catch (const EOSError& e) {
        return "EOSError|" + e.Message();
    } catch (const Exception& e) {
        return "Exception|" + e.Message();
    }
}

ino_t Inode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Run as an ordinary user: a rewrite never does what a rewrite in place
// could not, and does what it could.
TEST(TextFiles, RewriteHonoursTheFileAndFolderPermissions)
{
    const struct {
        const char* what;
        mode_t fileMode;   // 0: no file
        bool folderOpen;
        const char* outcome;   // class, or "ok"
        const char* content;
        bool sameFile;
    } cases[] = {
        {"read-only file in an open folder", 0444, true, "EInOutError", "old\r\n", true},
        {"writable file in a closed folder", 0644, false, "ok", "new\r\n", true},
        {"writable file in an open folder keeps its mode", 0640, true, "ok", "new\r\n", false},
        {"missing file in a closed folder", 0, false, "EOSError", nullptr, false},
    };
    for (const auto& c : cases) {
        TempDir root;
        fs::permissions(root.Path(), fs::perms(0755));
        const std::string dir = root.Native("d");
        const std::string file = dir + "/kq2012.ini";
        MakeDirNative(dir);
        if (c.fileMode) {
            WriteNative(file, "old\r\n");
            GiveToUnprivileged(file);
            ::chmod(file.c_str(), c.fileMode);
        }
        if (c.folderOpen)
            GiveToUnprivileged(dir);
        ::chmod(dir.c_str(), c.folderOpen ? 0755 : 0555);
        const ino_t before = Inode(file);

        const std::string out = RunUnprivileged(
            [&] { return Outcome([&] { WriteTextFileMode(WinPathFromNative(file), "new", 1); }); });

        EXPECT_EQ(out.substr(0, out.find('|')), c.outcome) << c.what << ": " << out;
        if (c.content) {
            EXPECT_EQ(ReadNative(file), c.content) << c.what;
            EXPECT_EQ(Mode(file), c.fileMode) << c.what;
            if (c.sameFile)
                EXPECT_EQ(Inode(file), before) << c.what;
        } else {
            EXPECT_FALSE(ExistsNative(file)) << c.what;
        }
        ::chmod(dir.c_str(), 0755);
        EXPECT_EQ(FolderEntries(dir), c.content ? std::vector<std::string>{"kq2012.ini"} : std::vector<std::string>{})
            << c.what;
    }
}

TEST(TextFiles, ReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may hand a new file to another owner";
    TempDir root;
    const std::string file = root.Native("kq2012.ini");
    WriteNative(file, "old\r\n");
    GiveToUnprivileged(file);
    ::chmod(file.c_str(), 0604);
    WriteTextFileMode(WinPathFromNative(file), "new", 1);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadNative(file), "new\r\n");
}

// Messages say what failed and name the file by its native path; a long
// name is cut, so a box stays narrow and quick to build.
TEST(FileMessages, SayWhatFailedAndShowTheNativePath)
{
    TempDir root;
    fs::permissions(root.Path(), fs::perms(0755));
    const std::string ro = root.Native("ro.txt");
    WriteNative(ro, "x");
    GiveToUnprivileged(ro);
    ::chmod(ro.c_str(), 0444);
    const std::string big = root.Native("big.txt");
    const std::string missing = root.Native("nofolder/a.txt");
    const std::string longName = root.Native("nofolder/" + std::string(5000, 'n'));

    const struct {
        const char* what;
        std::string outcome;
        std::string starts;
    } cases[] = {
        {"append to a read-only file",
         RunUnprivileged([&] { return Outcome([&] { WriteTextFileMode(WinPathFromNative(ro), "y", 0); }); }),
         "EInOutError|Cannot open file for writing \"" + ro + "\": "},
        {"rewrite of a read-only file",
         RunUnprivileged([&] { return Outcome([&] { WriteTextFileMode(WinPathFromNative(ro), "y", 1); }); }),
         "EInOutError|Cannot open file for writing \"" + ro + "\": "},
        {"file in a missing folder", Outcome([&] { WriteTextFileMode(WinPathFromNative(missing), "y", 1); }),
         "EOSError|Cannot create file \"" + missing + "\": "},
        {"write beyond the size limit",
         Outcome([&] {
             FileSizeLimit limit(4);
             WriteTextFileMode(WinPathFromNative(big), std::string(64, 'x'), 0);
         }),
         "EInOutError|Cannot write file \"" + big + "\": "},
        {"read of a folder", Outcome([&] { ReadFileBytes(WinPathFromNative(root.Path())); }),
         "Exception|Cannot open file \"" + root.Path() + "\": "},
        {"very long name", Outcome([&] { WriteTextFileMode(WinPathFromNative(longName), "y", 1); }),
         "EOSError|Cannot create file \"" + longName.substr(0, 200) + "...\": "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outcome.substr(0, c.starts.size()), c.starts) << c.what << ": " << c.outcome;
        EXPECT_EQ(c.outcome.find("Z:\\"), std::string::npos) << c.what;
        EXPECT_LT(c.outcome.size(), 400u) << c.what;
    }
}

TEST(FileMessages, AConversionErrorCutsItsText)
{
    try {
        StrToInt(std::string(100000, '7'));
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + std::string(200, '7') + "...' is not a valid integer value");
    }
    try {
        StrToInt("1.5");
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'1.5' is not a valid integer value");
    }
}

// A FIFO, or a link to a device, where a file is read: the read ends at
// once with an error that names the file, and takes no memory.
TEST(ReadFiles, AnythingButARegularFileIsRefusedAtOnce)
{
    for (const char* kind : {"fifo", "/dev/zero", "/dev/urandom"}) {
        for (const FileReader& r : EveryReader()) {
            TempProgramFolder app;
            MakeDirNative(app.Native("d"));
            MakeDirNative(app.Native("d/00t"));
            MapDrive('d', app.Native("d"));
            const std::string name = app.Native(r.file);
            if (std::string(kind) == "fifo")
                ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
            else
                fs::create_symlink(kind, name);
            const std::string got = RunWithin(5, [&] {
                r.read();
                return std::string("read");
            });
            EXPECT_TRUE(got.starts_with("exception: ") && got.find("\"" + name + "\"") != std::string::npos)
                << kind << " at " << r.file << ": " << got;
            MapDrive('d', "");
        }
    }
}

// A file over what its kind can hold is not read: the error names it. The
// files are sparse, so they cost no disk.
TEST(ReadFiles, AFileOverItsBoundIsRefused)
{
    std::string bmp(54, '\0');   // 16 x 16, 24 bits
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[18] = 16, bmp[22] = 16, bmp[26] = 1, bmp[28] = 24;
    std::string png = "\x89PNG\r\n\x1a\n";   // 16 x 16, 8 bits RGBA
    png += std::string("\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 21);
    const struct {
        const char* file;
        std::string head;
        size_t size;
    } cases[] = {
        {"tool/kq2012.ini", "nam=x\r\n", kMaxTextFileBytes + 1},
        {"tool/kq2012gdat.dat", "", kMaxTextFileBytes + 1},
        {"pic/a.eps", "%!PS-Adobe-3.0 EPSF-3.0\n", kMaxOutlineFileBytes + 1},
        {"pic/a.bmp", bmp, 4u << 20},
        {"pic/a.png", png, 4u << 20},
    };
    for (const auto& c : cases) {
        TempProgramFolder app;
        const std::string name = app.Native(c.file);
        WriteNative(name, c.head);
        fs::resize_file(name, c.size);
        for (const FileReader& r : EveryReader()) {
            if (std::string(r.file) != c.file)
                continue;
            const std::string got = RunWithin(10, [&] {
                r.read();
                return std::string("read");
            });
            EXPECT_TRUE(got.starts_with("exception: ") && got.find("\"" + name + "\"") != std::string::npos &&
                        got.find("more than") != std::string::npos)
                << c.file << ": " << got;
        }
    }
}

// A picture's bound follows the size its header declares, and never
// exceeds that of the largest picture the readers take.
TEST(ReadFiles, PictureBoundFollowsTheDeclaredSize)
{
    std::string bmp(54, '\0');
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[28] = 32;
    bmp[19] = 1, bmp[23] = 1;   // 256 x 256
    EXPECT_EQ(PictureFileBound(PictureKind::Bmp, bmp), 54 + 256 * 256 * 4 + kPictureExtraBytes);
    bmp[21] = 1;   // 65536 x 256 pixels, more than any reader takes
    bmp[19] = 0;
    bmp[25] = 0x7F;
    EXPECT_EQ(PictureFileBound(PictureKind::Bmp, bmp), kPictureExtraBytes);
    EXPECT_EQ(PictureFileBound(PictureKind::Gif, std::string_view("GIF89a\x10\0\x10\0", 10)), 3 * 256 + kPictureExtraBytes);
    EXPECT_EQ(PictureFileBound(PictureKind::Jpeg, "not a picture"), kPictureExtraBytes);
}

// The document's temporary file gets a fresh name: a link at the name it
// used to have is left alone, and nothing outside the folder is written.
TEST(TempFiles, ALinkAtAnOldTemporaryNameIsNeverWrittenThrough)
{
    TempProgramFolder app;
    TempDir outside;
    WriteNative(outside.Native("victim"), "keep");
    fs::create_symlink(outside.Native("victim"), app.Native("data/kq2012.ttx.tmp"));
    WriteNative(app.Native("tool/kq2012gdat.dat"), "1=x,g1,p1,<nil>\r\n");
    WriteNative(app.Native("tool/kq2012gtbl.dat"), "<head/>\r\n");
    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    EXPECT_EQ(ReadNative(outside.Native("victim")), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app.Native("data/kq2012.ttx"))));
    EXPECT_NE(ReadNative(app.Native("data/kq2012.ttx")).find("</ttFont>"), std::string::npos);
    EXPECT_EQ(FolderEntries(app.Native("data")), (std::vector<std::string>{"kq2012.nomap", "kq2012.ttx", "kq2012.ttx.tmp"}));

    // A run that fails removes its own temporary file, and only that.
    WriteNative(app.Native("tool/kq2012gdat.dat"), "1=x,g1,p1,t\r\n");
    WriteNative(app.Native("pic/p1.bmp"), "BM not a bitmap");
    EXPECT_THROW(WriteTtx("data\\kq2012.ttx", memo), Exception);
    EXPECT_EQ(FolderEntries(app.Native("data")), (std::vector<std::string>{"kq2012.nomap", "kq2012.ttx", "kq2012.ttx.tmp"}));
    EXPECT_EQ(ReadNative(outside.Native("victim")), "keep");
}

// Once made, a temporary file is written only while its name holds it: a
// link put in its place is neither written through nor moved.
TEST(TempFiles, ALinkPutInPlaceOfATemporaryFileIsNeverWrittenThrough)
{
    TempProgramFolder app;
    TempDir outside;
    WriteNative(outside.Native("victim"), "keep");
    const std::string target = app.Win() + "data\\out.txt";
    for (int write = 0; write < 2; ++write) {
        const std::string temp = CreateTempFileBeside(target);
        ASSERT_EQ(temp.rfind(app.Win() + "data\\", 0), 0u) << temp;
        const std::string native = NativePath(temp);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(native)));
        EXPECT_NE(CreateTempFileBeside(target), temp);
        fs::remove(native);
        fs::create_symlink(outside.Native("victim"), native);
        if (write == 0)
            EXPECT_THROW(SaveTextFile(temp, "doc"), Exception);
        else
            EXPECT_THROW(AppendTextFile(temp, "doc"), Exception);
        EXPECT_FALSE(RenameFileWin(temp, target));
        EXPECT_EQ(ReadNative(outside.Native("victim")), "keep");
        EXPECT_TRUE(DeleteFileWin(temp));
    }
    EXPECT_FALSE(ExistsNative(app.Native("data/out.txt")));
}

namespace {

// An id that no running process holds: a child's, once it has ended.
pid_t EndedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::string TempNameOf(pid_t pid, const std::string& n)
{
    return ".kq" + std::to_string(pid) + "_" + n + ".tmp";
}

// A glyph table of one blank glyph and a template: a document in a moment.
void PlantTinyTable(const TempProgramFolder& app)
{
    WriteNative(app.Native("tool/kq2012gdat.dat"), "1=x,g1,p1,<nil>\r\n");
    WriteNative(app.Native("tool/kq2012gtbl.dat"), "<head/>\r\n");
}

// Puts a file of the kind named at Path: "file", "link" (to Target),
// "fifo" or "folder".
void Plant(const std::string& path, const std::string& kind, const std::string& target)
{
    if (kind == "file")
        WriteNative(path, "left");
    else if (kind == "link")
        fs::create_symlink(target, path);
    else if (kind == "fifo")
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    else
        MakeDirNative(path);
}

} // namespace

// The temporary files that killed runs leave are removed by a later run
// that makes one in the same folder, once their process has ended; the
// files of running processes, links, FIFOs, folders and other names stay.
TEST(TempFiles, LeftoversOfEndedRunsAreRemovedAndNothingElse)
{
    TempProgramFolder app;
    TempDir outside;
    WriteNative(outside.Native("victim"), "keep");
    PlantTinyTable(app);
    const pid_t gone = EndedProcessId();
    const struct {
        std::string name;
        const char* kind;
        bool stays;
    } planted[] = {
        {TempNameOf(gone, "1"), "file", false},
        {TempNameOf(gone, "18446744073709551615"), "file", false},
        {TempNameOf(::getpid(), "2"), "file", true},
        {TempNameOf(1, "3"), "file", true},
        {TempNameOf(gone, "4"), "link", true},
        {TempNameOf(gone, "5"), "fifo", true},
        {TempNameOf(gone, "6"), "folder", true},
        {TempNameOf(gone, "7") + ".bak", "file", true},
        {TempNameOf(gone, "x"), "file", true},
        {TempNameOf(gone, "8").substr(1), "file", true},
    };
    for (const char* dir : {"data/", "tool/"})
        for (const auto& p : planted)
            Plant(app.Native(dir + p.name), p.kind, outside.Native("victim"));

    TMemoryMemo memo;
    WriteTtx("data\\kq2012.ttx", memo);
    SaveSysSettings();

    for (const char* dir : {"data/", "tool/"})
        for (const auto& p : planted)
            EXPECT_EQ(fs::exists(fs::symlink_status(app.Native(dir + p.name))), p.stays) << dir << p.name;
    EXPECT_EQ(ReadNative(outside.Native("victim")), "keep");
}

// A link to a file outside, a link that leads nowhere, a FIFO or a folder
// at any name the program writes: nothing outside the program folder is
// written or made, and every write ends at once (with the file written
// elsewhere, or an error).
TEST(PlantedFiles, NothingOutsideIsWrittenAndNothingHangs)
{
    const pid_t gone = EndedProcessId();
    const struct {
        std::string file;
        std::function<void()> write;
    } names[] = {
        {"tool/kq2012.ini", [] { SaveSysSettings(); }},
        {"tool/" + TempNameOf(gone, "1"), [] { SaveSysSettings(); }},
        {"data/kq2012.ttx",
         [] {
             TMemoryMemo memo;
             WriteTtx("data\\kq2012.ttx", memo);
         }},
        {"data/" + TempNameOf(gone, "1"),
         [] {
             TMemoryMemo memo;
             WriteTtx("data\\kq2012.ttx", memo);
         }},
        {"data/kq2012.nomap",
         [] {
             TMemoryMemo memo;
             WriteTtx("data\\kq2012.ttx", memo);
         }},
        {"pic/uni4E00.bmp",
         [] {
             TBitmap32 b;
             b.SetSize(4, 4);
             SaveGraphicFile("pic\\uni4E00.bmp", b);
         }},
    };
    for (const auto& n : names) {
        for (const char* kind : {"link", "dangling", "fifo", "folder"}) {
            TempProgramFolder app;
            TempDir outside;
            WriteNative(outside.Native("victim"), "keep");
            PlantTinyTable(app);
            SysSettings->Add("nam=kq");
            const std::string name = app.Native(n.file);
            const bool dangling = std::string(kind) == "dangling";
            Plant(name, dangling ? "link" : kind, outside.Native(dangling ? "none" : "victim"));

            const std::string got = RunWithin(20, [&] {
                n.write();
                return std::string("written");
            });
            EXPECT_NE(got, "hung") << kind << " at " << n.file;
            EXPECT_EQ(ReadNative(outside.Native("victim")), "keep") << kind << " at " << n.file << ": " << got;
            EXPECT_EQ(FolderEntries(outside.Path()), std::vector<std::string>{"victim"}) << kind << " at " << n.file;
            if (std::string(kind) == "folder") {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(name))) << n.file << ": " << got;
            }
        }
    }
}
