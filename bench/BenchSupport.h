#pragma once
// Shared by the outline and TTX benchmarks: a scratch program folder with
// the glyph pictures and outlines of the shipped table, made once by the
// picture stage and the tracer batch, and fair figures: the floor (plain
// read(2)/write(2) of the same bytes) and the subject alternate, with
// written files deleted and sync between runs; minimum and median printed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Memory.h"
#include "toolkit/mq3sys.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The program folder at Dir, made current: tool/ from the sources, pic/
// drawn by the picture stage and traced by the tracer batch when it holds
// no outlines yet. False when that fails.
inline bool PrepareProgramFolder(const fs::path& Dir)
{
    KeepPictureBuffersInHeap();   // as the program runs
    for (const char* d : {"tool", "pic", "data"})
        fs::create_directories(Dir / d);
    for (const auto& e : fs::directory_iterator(fs::path(KQ_SOURCE_DIR) / "program" / "tool"))
        if (!fs::exists(Dir / "tool" / e.path().filename()))
            fs::copy_file(e.path(), Dir / "tool" / e.path().filename());
    SysEnv.AppDir = WinPathFromNative(fs::absolute(Dir).string()) + "\\";
    SysEnv.IniFile = "tool\\kq2012.ini";
    SysEnv.LogCounter = 0;
    if (!SysSettings)
        SysSettings = new TStringList;
    LoadListFile(SysEnv.IniFile, *SysSettings, 1);

    bool traced = false;
    for (const auto& e : fs::directory_iterator(Dir / "pic"))
        traced = traced || e.path().extension() == ".eps";
    if (traced)
        return true;
    std::printf("drawing the glyph pictures into %s ...\n", (Dir / "pic").c_str());
    TMemoryMemo memo;
    RenderGlyphPics(SysEnv.AppDir + "pic\\", U8("宋体"), memo);
    std::printf("tracing ...\n");
    const fs::path script = Dir / "tool" / "bmp2eps.bat";
    ::chmod(script.c_str(), 0755);
    const std::string cmd = "'" + script.string() + "' </dev/null >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A benchmark that cannot measure what it says stops with a message,
// never with a figure.
[[noreturn]] inline void Fail(const char* Program, const std::string& Why)
{
    std::fprintf(stderr, "%s: %s\n", Program, Why.c_str());
    std::exit(1);
}

// The arguments of a benchmark on a program folder: [program folder]
// [pairs], the usage (FolderHolds says what the folder is to hold) printed
// and exit 2 when they are not that; the folder resolved to a full path and
// made ready, or the run ends with a message that starts with Name.
inline void ProgramFolderFromArgs(const char* Name, const char* FolderHolds, int argc, char** argv, fs::path& Dir,
                                  int& Pairs)
{
    const char* prog = argc > 0 ? argv[0] : Name;
    auto usage = [&] {
        std::fprintf(stderr,
                     "usage: %s [program folder] [pairs]\n"
                     "  program folder  holds, or is made to hold, %s\n"
                     "                  (default: kq_bench_program in TMPDIR)\n"
                     "  pairs           floor and subject runs of each figure, at least 3 (default 5)\n",
                     prog, FolderHolds);
        std::exit(2);
    };
    if (argc > 3)
        usage();
    Pairs = 5;
    if (argc > 2) {
        char* end = nullptr;
        const long v = std::strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || v < 1 || v > 1000)
            usage();
        Pairs = std::max(3, static_cast<int>(v));
    }
    if (argc > 1 && argv[1][0] == '-')
        usage();
    std::error_code ec;
    Dir = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kq_bench_program", ec);
    if (ec)
        Fail(prog, "cannot resolve the program folder " + std::string(argv[1]));
    Dir = Dir.lexically_normal();
    if (!Dir.has_filename() && Dir.has_parent_path())
        Dir = Dir.parent_path();
    if (fs::exists(Dir, ec) && !fs::is_directory(Dir, ec))
        Fail(prog, Dir.string() + " is no folder (it takes a program folder)");
    std::printf("program folder %s\n", Dir.c_str());
    bool ready = false;
    try {
        ready = PrepareProgramFolder(Dir);
    } catch (const std::exception& e) {
        Fail(prog, "cannot prepare the program folder " + Dir.string() + ": " + e.what());
    }
    if (!ready)
        Fail(Name, "the pictures of " + Dir.string() + " could not be drawn or traced");
}

// Native names of the files of Dir with the extension, sorted.
inline std::vector<std::string> FilesWithExt(const fs::path& Dir, const std::string& Ext)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Dir))
        if (e.path().extension() == Ext)
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The floor's reads: every file opened, read whole with read(2) into one
// buffer, closed. Returns the bytes read.
inline size_t PlainReads(const std::vector<std::string>& Files, std::vector<char>& Buf)
{
    size_t total = 0;
    for (const std::string& f : Files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (;;) {
            const ssize_t n = ::read(fd, Buf.data(), Buf.size());
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    return total;
}

// The floor's write: the bytes to a new file with write(2).
inline void PlainWrite(const std::string& Path, const std::string& Bytes)
{
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < Bytes.size()) {
        const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (fd >= 0)
        ::close(fd);
}

struct Figure {
    Figure(std::string W, std::string T) : What(std::move(W)), Target(std::move(T)) {}
    std::string What, Target;
    std::vector<double> Floor, Subject;
};

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pairs of floor and subject runs, alternating; Between runs after every
// run (deletes what the run wrote) and is followed by sync.
template <class FloorF, class SubjectF, class BetweenF>
void Measure(Figure& F, int Pairs, FloorF&& Floor, SubjectF&& Subject, BetweenF&& Between)
{
    auto settle = [&] {
        Between();
        ::sync();
    };
    settle();
    for (int i = 0; i < Pairs; ++i) {
        auto t0 = Clock::now();
        Floor();
        F.Floor.push_back(Seconds(t0, Clock::now()));
        settle();
        t0 = Clock::now();
        Subject();
        F.Subject.push_back(Seconds(t0, Clock::now()));
        settle();
    }
}

// One line: what, the floor, the ratio (minimum and median of the pairs),
// the target.
inline void Print(const Figure& F)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < F.Floor.size(); ++i)
        ratios.push_back(F.Subject[i] / F.Floor[i]);
    std::printf("%-46s floor %8.4f s (median)  subject %8.4f s  ratio min %5.2f x  median %5.2f x  target %s\n",
                F.What.c_str(), Median(F.Floor), Median(F.Subject), *std::min_element(ratios.begin(), ratios.end()),
                Median(ratios), F.Target.c_str());
}

} // namespace bench
