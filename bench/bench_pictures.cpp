// The picture stage on the shipped glyph table, against plain file I/O of
// the same pictures measured in the same run.
//
//   bench_pictures [--system-heap] [glyph table]
//
// Prints glyphs per second, the ratios against the floors and a breakdown of
// the per-glyph path. The pictures (about 2 GB) go under TMPDIR; point it at
// a memory file system (TMPDIR=/dev/shm) to measure the program rather than
// the disk's write-back. The heap is kept as the program keeps it;
// --system-heap leaves the C library's default, under which handing the
// picture-sized buffers back after each picture dominates the cost.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Memory.h"
#include "toolkit/mq3sys.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

// A 256 x 256, 32 bits per pixel bottom-up bitmap file of a white picture.
std::string WhiteBmp()
{
    const uint32_t pixels = 256u * 256u * 4u;
    std::string s(54 + pixels, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, 54 + pixels);
    Put32(s, 10, 54);
    Put32(s, 14, 40);
    Put32(s, 18, 256);
    Put32(s, 22, 256);
    s[26] = 1;
    s[28] = 32;
    Put32(s, 34, pixels);
    for (size_t i = 54; i < s.size(); i += 4) {
        s[i] = s[i + 1] = s[i + 2] = static_cast<char>(0xFF);
        s[i + 3] = 0;
    }
    return s;
}

void WriteFilePlain(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::perror(path.c_str());
    if (fd >= 0)
        ::close(fd);
}

size_t ReadFilePlain(const std::string& path, std::vector<char>& buf)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    ::close(fd);
    return total;
}

std::vector<std::string> FilesOf(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().string());
    return out;
}

struct Folder {
    std::string path;
    Folder()
    {
        std::string tmpl = (fs::temp_directory_path() / "kqbench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::exit(1);
        path = tmpl;
        for (const char* d : {"tool", "pic", "data", "floor"})
            fs::create_directories(path + "/" + d);
    }
    ~Folder() { fs::remove_all(path); }
};

void Report(const char* what, double seconds, int n)
{
    std::printf("  %-44s %8.3f s  %9.1f /s  %8.1f us each\n", what, seconds, n / seconds, seconds * 1e6 / n);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string source = KQ_SOURCE_DIR;
    std::string tablePath = source + "/program/tool/kq2012gdat.dat";
    bool keepHeap = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--system-heap")
            keepHeap = false;
        else
            tablePath = argv[i];
    }
    if (keepHeap)
        KeepPictureBuffersInHeap();
    const std::string iniPath = source + "/program/tool/kq2012.ini";
    const std::string font = U8("宋体");

    Folder f;
    fs::copy_file(tablePath, f.path + "/tool/kq2012gdat.dat");
    if (fs::exists(iniPath))
        fs::copy_file(iniPath, f.path + "/tool/kq2012.ini");
    SysEnv.AppDir = WinPathFromNative(f.path) + "\\";
    SysEnv.IniFile = "tool\\kq2012.ini";
    SysEnv.LogCounter = 0;
    SysSettings = new TStringList;
    LoadListFile(SysEnv.IniFile, *SysSettings, 1);
    const std::string picDir = SysEnv.AppDir + "pic\\";
    TMemoryMemo memo;

    TStringList table;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);
    std::printf("glyph table: %d lines; q_x0=%d q_y0=%d q_size=%d; heap %s\n", table.Count(), GetSysSettingInt("q_x0"),
                GetSysSettingInt("q_y0"), GetSysSettingInt("q_size"), keepHeap ? "kept as the program keeps it" : "as the C library runs it");

    // The whole stage (it ends with the frame check of the new pictures).
    auto t0 = Clock::now();
    RenderGlyphPics(picDir, font, memo);
    auto t1 = Clock::now();
    const std::vector<std::string> pics = FilesOf(f.path + "/pic");
    const int n = static_cast<int>(pics.size());
    if (n == 0) {
        std::printf("no pictures drawn\n");
        return 1;
    }
    const double stage = Seconds(t0, t1);

    // The frame check alone over the same pictures.
    t0 = Clock::now();
    const std::string summary = CheckPicFrame(picDir, memo);
    t1 = Clock::now();
    const double check = Seconds(t0, t1);
    const double render = stage - check;

    // Floors: the same number of pictures written and read with plain calls.
    const std::string bmp = WhiteBmp();
    t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        WriteFilePlain(f.path + "/floor/p" + std::to_string(i) + ".bmp", bmp);
    t1 = Clock::now();
    const double writeFloor = Seconds(t0, t1);

    std::vector<char> buf(1 << 20);
    size_t bytes = 0;
    t0 = Clock::now();
    for (const std::string& p : pics)
        bytes += ReadFilePlain(p, buf);
    t1 = Clock::now();
    const double readFloor = Seconds(t0, t1);

    std::printf("\n%d pictures, %s\n", n, summary.c_str());
    Report("RenderGlyphPics (with its frame check)", stage, n);
    Report("  drawing and saving (stage - check)", render, n);
    Report("plain writes of as many BMP files", writeFloor, n);
    std::printf("  ratio drawing / write floor: %.2fx (target <= 2x)\n", render / writeFloor);
    Report("CheckPicFrame", check, n);
    Report("plain reads of the same files", readFloor, n);
    std::printf("  ratio frame check / read floor: %.2fx (target <= 2x); %zu bytes read\n", check / readFloor, bytes);

    // Where the time of the per-glyph path goes.
    std::printf("\nbreakdown over the same %d glyphs:\n", n);
    std::vector<TTtfGSgn> glyphs;
    for (int i = 0; i < table.Count(); ++i) {
        TTtfGSgn g = ParseGlyphSign(table[i]);
        if (g.Text != "<nil>")
            glyphs.push_back(g);
    }
    TBitmap32 b;
    ResetBitmap32(b, 256, 256);
    b.Font.Name = font;
    b.Font.Size = GetSysSettingInt("q_size");
    const int x0 = GetSysSettingInt("q_x0"), y0 = GetSysSettingInt("q_y0");

    t0 = Clock::now();
    for (const TTtfGSgn& g : glyphs) {
        b.Clear(0x00FFFFFF);
        b.Textout(x0, y0, g.Text);
    }
    t1 = Clock::now();
    Report("Clear + Textout", Seconds(t0, t1), n);

    fs::remove_all(f.path + "/floor");
    fs::create_directories(f.path + "/floor");
    const std::string floorDir = SysEnv.AppDir + "floor\\";
    t0 = Clock::now();
    for (const TTtfGSgn& g : glyphs)
        SaveGraphicFile(floorDir + g.PicName + ".bmp", b);
    t1 = Clock::now();
    Report("SaveGraphicFile", Seconds(t0, t1), n);

    t0 = Clock::now();
    for (const TTtfGSgn& g : glyphs)
        LogToMemo(g.GlyphName + "," + g.Text, 100, memo);
    t1 = Clock::now();
    Report("LogToMemo", Seconds(t0, t1), n);

    t0 = Clock::now();
    for (const std::string& p : pics)
        LoadGraphicFile(WinPathFromNative(p), b);
    t1 = Clock::now();
    Report("LoadGraphicFile", Seconds(t0, t1), n);

    int sink = 0;
    t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        int l, t, w, h;
        GetInkBox(b, l, t, w, h);
        sink += l + t + w + h;
    }
    t1 = Clock::now();
    Report("GetInkBox (last picture)", Seconds(t0, t1), n);
    std::printf("(%d)\n", sink & 1);
    return 0;
}
