// The picture stage on a glyph table, against plain file I/O of as many
// pictures, measured in the same run.
//
//   bench_pictures [--pairs N] [--system-heap] [--breakdown] [glyph table file]
//
//   --pairs N       floor and subject runs, at least 3 (default 3)
//   --system-heap   picture buffers as the C library gives them
//   --breakdown     where the time of one glyph goes, part by part
//   glyph table     a glyph data table file (default: the shipped one)
//
// Floor and subject runs alternate, with the disk synced between runs, so
// that neither side pays for the write-back of the other. Each run starts
// from the files its previous run left. Figures:
//   - the stage as the window runs it after Yes (the old pictures deleted,
//     every glyph drawn and saved, the frame check) against plain unlink(2)s
//     of as many files, write(2)s of as many 256 x 256 32-bit bitmap files
//     and read(2)s of them;
//   - its parts: drawing + saving against the writes, the frame check
//     against the reads;
//   - the peak resident memory of the process during the stage.
// The pictures go under TMPDIR (default /tmp); keep it on the disk that the
// program's own folder would be on.
#include <dirent.h>
#include <sched.h>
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
#include <system_error>
#include <thread>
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

// Lists a folder with readdir(3) and removes each entry with unlinkat(2).
void UnlinkAllPlain(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ::unlinkat(::dirfd(d), e->d_name, 0);
    ::closedir(d);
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

// The cores this process may run on (taskset narrows them).
unsigned CoresToRunOn()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                         : std::thread::hardware_concurrency();
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "bench_pictures: %s\n", why.c_str());
    std::exit(1);
}

void Usage()
{
    std::fprintf(stderr, "usage: bench_pictures [--pairs N] [--system-heap] [--breakdown] [glyph table file]\n"
                         "  --pairs N      floor and subject runs, at least 3 (default 3)\n"
                         "  --system-heap  picture buffers as the C library gives them\n"
                         "  --breakdown    where the time of one glyph goes\n"
                         "  glyph table    a glyph data table file, lines index=field,name,picture,text\n"
                         "                 (default: the shipped program/tool/kq2012gdat.dat)\n");
    std::exit(2);
}

void Line(const char* what, const char* floorName, const std::vector<double>& floor, const std::vector<double>& ratio,
          const char* target)
{
    const Stats f = Of(floor), r = Of(ratio);
    std::printf("%-36s floor %-37s min %7.3f s median %7.3f s   ratio min %5.2fx median %5.2fx   target %s\n", what,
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
        if (a == "--system-heap") {
            keepHeap = false;
        } else if (a == "--breakdown") {
            breakdown = true;
        } else if (a == "--pairs" && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || v < 1 || v > 1000)
                Usage();
            pairs = std::max(3, static_cast<int>(v));
        } else if (a.rfind("-", 0) == 0) {
            Usage();
        } else {
            tablePath = a;
        }
    }
    std::error_code ec;
    const fs::path table = fs::absolute(tablePath, ec);
    if (ec || !fs::is_regular_file(table, ec))
        Fail("the glyph table " + tablePath + " is no file (it takes a glyph data table file, not a folder)");
    if (keepHeap)
        KeepPictureBuffersInHeap();
    const std::string iniPath = source + "/program/tool/kq2012.ini";
    const std::string font = U8("宋体");

    Folder f;
    fs::copy_file(table, f.path + "/tool/kq2012gdat.dat");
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

    TStringList lines;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", lines, 1);
    std::printf("glyph table %s: %d lines; q_x0=%d q_y0=%d q_size=%d; heap %s; folder %s; %d pairs, %u cores\n",
                table.c_str(), lines.Count(), GetSysSettingInt("q_x0"), GetSysSettingInt("q_y0"),
                GetSysSettingInt("q_size"), keepHeap ? "kept as the program keeps it" : "as the C library runs it",
                f.path.c_str(), pairs, CoresToRunOn());

    // One run first, not counted: the font is found and opened, the number
    // of pictures is known for the floor, and the first measured run has
    // pictures to delete, as a press after an earlier build has.
    try {
        StageMemo memo;
        RenderGlyphPics(picDir, font, memo);
    } catch (const std::exception& e) {
        Fail(std::string("the picture stage failed: ") + e.what());
    }
    const int n = static_cast<int>(FilesOf(picNative).size());
    if (n == 0)
        Fail("no picture drawn from " + table.string() + " (no line with a text to draw?)");

    const std::string bmp = WhiteBmp();
    for (int i = 0; i < n; ++i)
        WriteFilePlain(floorNative + "/p" + std::to_string(i) + ".bmp", bmp);
    ::sync();

    std::vector<char> buf(1 << 20);
    std::vector<double> wholeFloor, whole, wholeRatio, writeFloor, stageRatio, readFloor, check, checkRatio;
    std::string summary;
    size_t bytes = 0;
    long peakKb = 0;
    for (int p = 0; p < pairs; ++p) {
        // Floor: the files of the last floor run listed and removed, as
        // many written and read back.
        auto t0 = Clock::now();
        UnlinkAllPlain(floorNative);
        const auto tw = Clock::now();
        for (int i = 0; i < n; ++i)
            WriteFilePlain(floorNative + "/p" + std::to_string(i) + ".bmp", bmp);
        const auto tr = Clock::now();
        bytes = 0;
        for (int i = 0; i < n; ++i)
            bytes += ReadFilePlain(floorNative + "/p" + std::to_string(i) + ".bmp", buf);
        const auto t1 = Clock::now();
        wholeFloor.push_back(Seconds(t0, t1));
        writeFloor.push_back(Seconds(tw, tr));
        readFloor.push_back(Seconds(tr, t1));
        ::sync();

        // Subject: the press after Yes.
        StageMemo memo;
        ResetPeakMemory();
        t0 = Clock::now();
        DeleteFilesByMask(SysEnv.AppDir + "pic");
        const auto ts = Clock::now();
        RenderGlyphPics(picDir, font, memo);
        const auto te = Clock::now();
        peakKb = std::max(peakKb, PeakMemoryKb());
        if (!memo.seen)
            Fail("the stage ran no frame check");
        whole.push_back(Seconds(t0, te));
        wholeRatio.push_back(whole.back() / wholeFloor.back());
        stageRatio.push_back(Seconds(ts, memo.checkStart) / writeFloor.back());
        check.push_back(Seconds(memo.checkStart, te));
        checkRatio.push_back(check.back() / readFloor.back());
        summary = memo.Lines.Count() > 0 ? memo.Lines[memo.Lines.Count() - 1] : "";
        ::sync();
    }
    const int drawn = static_cast<int>(FilesOf(picNative).size());
    if (drawn != n || bytes == 0)
        Fail("the runs did not all draw the same pictures (" + std::to_string(drawn) + " of " + std::to_string(n) +
             ")");

    std::printf("work: %d pictures of %zu bytes each, %zu bytes read and written per run, %s\n", n,
                bytes / static_cast<size_t>(n), bytes, summary.c_str());
    std::printf("stage as the window runs it: min %.3f s median %.3f s\n", Of(whole).min, Of(whole).median);
    Line("picture stage as the window runs it", "plain unlink + write + read, as many", wholeFloor, wholeRatio,
         "<= 1.5x");
    Line("  drawing + saving", "plain writes of as many 256x256 BMPs", writeFloor, stageRatio, "-");
    Line("  picture frame check", "plain reads of the same bytes", readFloor, checkRatio, "<= 1.3x");
    std::printf("%-36s %.1f MB peak resident during the stage%45s target < 64 MB\n", "stage peak memory",
                peakKb / 1024.0, "");

    if (!breakdown)
        return 0;
    const std::vector<std::string> pics = FilesOf(picNative);
    // Where the time of the per-glyph path goes, one part at a time on the
    // calling thread.
    std::vector<TTtfGSgn> glyphs;
    for (int i = 0; i < lines.Count(); ++i) {
        TTtfGSgn g = ParseGlyphSign(lines[i]);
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
