// The picture button pressed on the real window (offscreen), against plain
// file I/O of the same pictures, measured in the same run.
//
//   bench_window [--pairs N] [--set key=value]...
//
//   --pairs N          floor and press runs, at least 3 (default 5)
//   --set key=value    a settings key for the picture stage, for instance
//                      the picture side and drawing size of a fine build
//
// Each press answers Yes, deletes the previous press's pictures, draws and
// saves every glyph of the shipped table, checks the frame and logs to the
// window's pane as a user's press does. Its floor, run in turn with it and
// the disk synced between: plain unlink(2)s of as many files, write(2)s of
// the same bytes as the pictures the press wrote, and read(2)s of them.
// The program folder goes under TMPDIR (default /tmp): keep it on a disk.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "pipeline/brenfo_Unit3.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "platform/qt/QtForms.h"
#include "toolkit/mq3sys.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: bench_window [--pairs N] [--set key=value]...\n"
                         "  --pairs N        floor and press runs, at least 3 (default 5)\n"
                         "  --set key=value  a settings key for the picture stage (e.g. q_size=768)\n");
    std::exit(2);
}

// The ini file with the given keys replaced or added, CR LF lines.
void SetKeys(const fs::path& Ini, const std::vector<std::string>& Keys)
{
    std::string text;
    {
        std::FILE* f = std::fopen(Ini.c_str(), "rb");
        if (!f)
            Fail("bench_window", "cannot read " + Ini.string());
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    for (const std::string& kv : Keys) {
        const std::string key = kv.substr(0, kv.find('=') + 1);
        size_t at = text.rfind("\n" + key) != std::string::npos ? text.find("\n" + key) + 1
                                                                  : (text.rfind(key, 0) == 0 ? 0 : std::string::npos);
        if (at == std::string::npos) {
            text += kv + "\r\n";
        } else {
            const size_t end = text.find("\r\n", at);
            text.replace(at, end == std::string::npos ? std::string::npos : end - at, kv);
        }
    }
    PlainWrite(Ini.string(), text);
}

} // namespace

int main(int argc, char** argv)
{
    int pairs = 5;
    std::vector<std::string> keys;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc) {
            pairs = std::max(3, std::atoi(argv[++i]));
        } else if (a == "--set" && i + 1 < argc && std::string(argv[i + 1]).find('=') != std::string::npos) {
            keys.push_back(argv[++i]);
        } else {
            Usage();
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);

    const fs::path dir = fs::temp_directory_path() / ("kq_bench_window." + std::to_string(::getpid()));
    for (const char* d : {"tool", "pic", "data", "floor"})
        fs::create_directories(dir / d);
    for (const auto& e : fs::directory_iterator(fs::path(KQ_SOURCE_DIR) / "program" / "tool"))
        fs::copy_file(e.path(), dir / "tool" / e.path().filename(), fs::copy_options::overwrite_existing);
    SetKeys(dir / "tool" / "kq2012.ini", keys);
    KeepPictureBuffersInHeap();

    SetExeFileNameWin(WinPathFromNative(dir.string()) + "\\brenfo2012");
    SetShellExecuteHook([](const std::string&, const std::string&, int) {});
    SetAskYesNoHook([](const std::string&) { return true; });
    std::string error;
    SetExceptionBoxHook([&](const std::string& m) { error = m; });
    SetProcessMessagesHook([] { QCoreApplication::processEvents(); });

    int status = 0;
    {
        Tmwin win;
        QPushButton* button = win.findChild<QPushButton*>(QStringLiteral("btnBmp"));
        if (!button)
            Fail("bench_window", "the window has no picture button");
        auto press = [&] {
            button->click();
            if (!error.empty())
                Fail("bench_window", "the press failed: " + error);
        };
        // One press first: the pictures it writes are what the floor writes.
        press();
        std::vector<std::string> pictures = FilesWithExt(dir / "pic", ".bmp");
        if (pictures.empty())
            Fail("bench_window", "the press drew no picture (is the source font installed?)");
        std::vector<std::string> contents;
        size_t bytes = 0;
        for (const std::string& p : pictures) {
            std::string b;
            std::FILE* f = std::fopen(p.c_str(), "rb");
            char buf[1 << 16];
            size_t n;
            while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
                b.append(buf, n);
            if (f)
                std::fclose(f);
            bytes += b.size();
            contents.push_back(std::move(b));
        }
        std::vector<char> readBuf(1 << 22);
        const fs::path floorDir = dir / "floor";
        Figure fig("picture button through the window", "<= 1.5 x");
        Measure(
            fig, pairs,
            [&] {
                for (const auto& e : fs::directory_iterator(floorDir))
                    ::unlink(e.path().c_str());
                std::vector<std::string> written;
                for (size_t i = 0; i < contents.size(); ++i) {
                    written.push_back((floorDir / (std::to_string(i) + ".bmp")).string());
                    PlainWrite(written.back(), contents[i]);
                }
                PlainReads(written, readBuf);
            },
            press, [] {});
        std::printf("%zu pictures, %zu bytes (%zu bytes each on average), %d pairs\n", pictures.size(), bytes,
                    bytes / pictures.size(), pairs);
        std::vector<double> ratios;
        for (size_t i = 0; i < fig.Floor.size(); ++i)
            ratios.push_back(fig.Subject[i] / fig.Floor[i]);
        std::printf("press   min %6.2f s  median %6.2f s\nfloor   min %6.2f s  median %6.2f s\n",
                    *std::min_element(fig.Subject.begin(), fig.Subject.end()), Median(fig.Subject),
                    *std::min_element(fig.Floor.begin(), fig.Floor.end()), Median(fig.Floor));
        Print(fig);

        // Where a press's time goes: its stage routines on their own, with
        // a pane of plain memory, then the press on the window's pane.
        class StageMemo : public TMemoryMemo {
        public:
            Clock::time_point checkStart{};
            void AddLine(const std::string& text) override
            {
                if (text.find("check pic data") != std::string::npos)
                    checkStart = Clock::now();
                TMemoryMemo::AddLine(text);
            }
        };
        for (int round = 0; round < 2; ++round) {
            ::sync();
            StageMemo memo;
            const std::string picDir = SysEnv.AppDir + "pic";
            const auto t0 = Clock::now();
            DeletePictureFiles(picDir, memo);
            const auto t1 = Clock::now();
            RenderGlyphPics(picDir + "\\", U8("宋体"), memo);
            const auto t2 = Clock::now();
            ::sync();
            const auto t3 = Clock::now();
            press();
            const auto t4 = Clock::now();
            std::printf("without the window: delete %.2f s, draw + save %.2f s, frame check %.2f s; the press %.2f s\n",
                        Seconds(t0, t1), Seconds(t1, memo.checkStart), Seconds(memo.checkStart, t2), Seconds(t3, t4));
        }
    }
    fs::remove_all(dir);
    return status;
}
