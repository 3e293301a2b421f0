// The picture stage on the shipped glyph table, against plain file I/O of as
// many pictures, measured in the same run.
//
//   bench_pictures [--pairs N] [--system-heap] [--breakdown] [glyph table]
//
// Floor and subject runs alternate (N pairs, at least 3), with the written
// files deleted and the disk synced between runs, so that neither side pays
// for the write-back of the other. Figures:
//   - drawing + saving (the stage up to its frame check) against plain
//     write(2)s of as many 256 x 256 32-bit bitmap files;
//   - the picture frame check against plain read(2)s of the same files;
//   - the peak resident memory of the process during the stage.
// The pictures go under TMPDIR (default /tmp); keep it on the disk that the
// program's own folder would be on.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    std::sort(out.begin(), out.end());
    return out;
}

// Deletes the files of a folder and waits until the disk holds the change.
void EmptyAndSync(const std::string& dir)
{
    for (const std::string& p : FilesOf(dir))
        ::unlink(p.c_str());
    ::sync();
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

// Notes when the stage hands over to its frame check: what comes before is
// drawing and saving.
class StageMemo : public TMemoryMemo {
public:
    Clock::time_point checkStart{};
    bool seen = false;
    void AddLine(const std::string& text) override
    {
        if (!seen && text.find("check pic data") != std::string::npos) {
            checkStart = Clock::now();
            seen = true;
        }
        TMemoryMemo::AddLine(text);
    }
};

// The process's peak resident set starts again from its present size.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakMemoryKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Stats {
    double min, median;
};

Stats Of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

void Line(const char* what, const char* floorName, const std::vector<double>& floor, const std::vector<double>& ratio,
          const char* target)
{
    const Stats f = Of(floor), r = Of(ratio);
    std::printf("%-34s floor %-36s min %7.3f s median %7.3f s   ratio min %5.2fx median %5.2fx   target %s\n", what,
                floorName, f.min, f.median, r.min, r.median, target);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string source = KQ_SOURCE_DIR;
    std::string tablePath = source + "/program/tool/kq2012gdat.dat";
    bool keepHeap = true;
    bool breakdown = false;
    int pairs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--system-heap")
            keepHeap = false;
        else if (a == "--breakdown")
            breakdown = true;
        else if (a == "--pairs" && i + 1 < argc)
            pairs = std::max(3, std::atoi(argv[++i]));
        else
            tablePath = a;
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
    const std::string picNative = f.path + "/pic";
    const std::string floorNative = f.path + "/floor";

    TStringList table;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);
    std::printf("glyph table: %d lines; q_x0=%d q_y0=%d q_size=%d; heap %s; folder %s; %d pairs\n", table.Count(),
                GetSysSettingInt("q_x0"), GetSysSettingInt("q_y0"), GetSysSettingInt("q_size"),
                keepHeap ? "kept as the program keeps it" : "as the C library runs it", f.path.c_str(), pairs);

    // One run first, not counted: the font is found and opened, and the
    // number of pictures is known for the floor.
    {
        StageMemo memo;
        RenderGlyphPics(picDir, font, memo);
    }
    const int n = static_cast<int>(FilesOf(picNative).size());
    if (n == 0) {
        std::printf("no pictures drawn\n");
        return 1;
    }
    EmptyAndSync(picNative);

    const std::string bmp = WhiteBmp();
    std::vector<double> writeFloor, stage, stageRatio;
    long peakKb = 0;
    for (int p = 0; p < pairs; ++p) {
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            WriteFilePlain(floorNative + "/p" + std::to_string(i) + ".bmp", bmp);
        auto t1 = Clock::now();
        writeFloor.push_back(Seconds(t0, t1));
        EmptyAndSync(floorNative);

        StageMemo memo;
        ResetPeakMemory();
        t0 = Clock::now();
        RenderGlyphPics(picDir, font, memo);
        peakKb = std::max(peakKb, PeakMemoryKb());
        stage.push_back(Seconds(t0, memo.checkStart));
        stageRatio.push_back(stage.back() / writeFloor.back());
        if (p + 1 < pairs)
            EmptyAndSync(picNative);
        else
            ::sync();
    }

    // The frame check over the pictures of the last run, against plain
    // reads of the same files; the files stay, only the disk is synced.
    const std::vector<std::string> pics = FilesOf(picNative);
    std::vector<char> buf(1 << 20);
    std::vector<double> readFloor, check, checkRatio;
    std::string summary;
    size_t bytes = 0;
    for (int p = 0; p < pairs; ++p) {
        bytes = 0;
        auto t0 = Clock::now();
        for (const std::string& path : pics)
            bytes += ReadFilePlain(path, buf);
        auto t1 = Clock::now();
        readFloor.push_back(Seconds(t0, t1));
        ::sync();

        TMemoryMemo memo;
        t0 = Clock::now();
        summary = CheckPicFrame(picDir, memo);
        t1 = Clock::now();
        check.push_back(Seconds(t0, t1));
        checkRatio.push_back(check.back() / readFloor.back());
        ::sync();
    }

    std::printf("%d pictures (%zu bytes), %s\n", n, bytes, summary.c_str());
    std::printf("stage min %.3f s median %.3f s; frame check min %.3f s median %.3f s\n", Of(stage).min,
                Of(stage).median, Of(check).min, Of(check).median);
    Line("picture stage: drawing + saving", "plain writes of as many 256x256 BMPs", writeFloor, stageRatio, "<= 1.5x");
    Line("picture frame check", "plain reads of the same files", readFloor, checkRatio, "<= 1.3x");
    std::printf("%-34s %.1f MB peak resident during the stage%45s target < 64 MB\n", "stage peak memory",
                peakKb / 1024.0, "");

    if (!breakdown)
        return 0;
    // Where the time of the per-glyph path goes, one part at a time on the
    // calling thread.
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
    const double per = 1e6 / static_cast<double>(glyphs.size());
    auto t0 = Clock::now();
    for (const TTtfGSgn& g : glyphs) {
        b.Clear(0x00FFFFFF);
        b.Textout(x0, y0, g.Text);
    }
    auto t1 = Clock::now();
    std::printf("breakdown: Clear + Textout %.1f us", Seconds(t0, t1) * per);
    const std::string floorDir = SysEnv.AppDir + "floor\\";
    t0 = Clock::now();
    for (const TTtfGSgn& g : glyphs)
        SaveGraphicFile(floorDir + g.PicName + ".bmp", b);
    t1 = Clock::now();
    std::printf(", SaveGraphicFile %.1f us", Seconds(t0, t1) * per);
    EmptyAndSync(floorNative);
    TMemoryMemo memo;
    t0 = Clock::now();
    for (const TTtfGSgn& g : glyphs)
        LogToMemo(g.GlyphName + "," + g.Text, 100, memo);
    t1 = Clock::now();
    std::printf(", LogToMemo %.2f us", Seconds(t0, t1) * per);
    t0 = Clock::now();
    for (const std::string& p : pics)
        LoadGraphicFile(WinPathFromNative(p), b);
    t1 = Clock::now();
    std::printf(", LoadGraphicFile %.1f us a glyph\n", Seconds(t0, t1) * 1e6 / static_cast<double>(pics.size()));
    return 0;
}
