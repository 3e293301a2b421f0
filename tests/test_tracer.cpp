#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/BmpFile.h"
#include "platform/GR32.h"
#include "tests/support/BatchSupport.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_pictures.h"
#include "toolkit/mq3sys_strings.h"

namespace {

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 256 x 256 picture as the picture stage writes it: 32 bits a pixel,
// bottom row first, the fourth byte 0; black in the given box, white around.
std::string SquareBmp(int left, int top, int right, int bottom)
{
    const uint32_t size = 256 * 256 * 4;
    std::string b = "BM";
    Put32(b, 54 + size);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, 256);
    Put32(b, 256);
    b += std::string("\x01\x00\x20\x00", 4);   // one plane, 32 bits
    Put32(b, 0);                                // uncompressed
    Put32(b, size);
    for (int i = 0; i < 4; ++i)
        Put32(b, 0);
    for (int row = 255; row >= 0; --row)
        for (int x = 0; x < 256; ++x) {
            const char v = (x >= left && x < right && row >= top && row < bottom) ? 0 : '\xFF';
            b += v;
            b += v;
            b += v;
            b += '\0';
        }
    return b;
}

class TracerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveCommand("potrace"))
            GTEST_SKIP() << "potrace is not installed; the tracer cannot run";
        script = InstallBatch(prog.Path(), "bmp2eps.bat");
    }
    int RunTracer(const std::string& env = "") { return RunBatch(script, prog.Native("trace.log"), env); }
    std::string Log() const { return ReadNative(prog.Native("trace.log")); }
    // Every coordinate of every contour lies in the picture's square; gives
    // the box of the points (x measured by its absolute value).
    void ExpectOutline(const std::string& picName, int minContours, int* box = nullptr)
    {
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
        TStringList eps, contours;
        LoadListFile("pic\\" + picName + ".eps", eps, 1);
        ParseEpsPath(eps, contours);
        EXPECT_GE(contours.Count(), minContours) << picName;
        for (int i = 0; i < contours.Count(); ++i) {
            std::string s = contours[i];
            while (!s.empty()) {
                std::string point;
                SplitFirst("#", s, point);
                std::string y = point;
                std::string x;
                SplitFirst(",", y, x);
                const int xv = std::abs(StrToIntZ(x)), yv = StrToIntZ(y);
                EXPECT_TRUE(xv >= 0 && xv <= 256 && yv >= 0 && yv <= 256) << picName << ": " << point;
                minX = std::min(minX, xv), maxX = std::max(maxX, xv);
                minY = std::min(minY, yv), maxY = std::max(maxY, yv);
            }
        }
        if (box) {
            box[0] = minX, box[1] = minY, box[2] = maxX, box[3] = maxY;
        }
    }
    TempProgramFolder prog;
    std::string script;
};

TEST_F(TracerTest, TracesEveryPictureIntoTheOutlineSubset)
{
    WriteNative(prog.Native("pic/uni4E00.bmp"), SquareBmp(64, 32, 192, 96));
    WriteNative(prog.Native("pic/two words.bmp"), SquareBmp(10, 10, 50, 240));
    ASSERT_EQ(RunTracer(), 0) << ReadNative(prog.Native("trace.log"));
    // The squares come back where they were drawn, in the reader's y-down form.
    int box[4];
    ExpectOutline("uni4E00", 1, box);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{64, 32, 192, 96}));
    ExpectOutline("two words", 1, box);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{10, 10, 50, 240}));
    EXPECT_NE(ReadNative(prog.Native("trace.log")).find("2 of 2"), std::string::npos);
}

TEST_F(TracerTest, FailureOnOnePictureStillTracesTheRestAndIsReported)
{
    WriteNative(prog.Native("pic/good.bmp"), SquareBmp(0, 0, 256, 128));
    WriteNative(prog.Native("pic/broken.bmp"), "not a picture");
    EXPECT_NE(RunTracer(), 0);
    ExpectOutline("good", 1);
    EXPECT_FALSE(ExistsNative(prog.Native("pic/broken.eps")));
}

TEST_F(TracerTest, EmptyPictureFolderIsNoFailure)
{
    EXPECT_EQ(RunTracer(), 0) << ReadNative(prog.Native("trace.log"));
}

// In a terminal window of its own the tracer waits for Enter, on success
// and on failure alike.
TEST_F(TracerTest, InATerminalWaitsForEnterOnEveryExit)
{
    if (!HaveCommand("script"))
        GTEST_SKIP() << "no script command to give the batch a terminal";
    EXPECT_EQ(RunBatchInTerminal(script, prog.Native("trace.log")), 0) << Log();
    EXPECT_NE(Log().find("Press Enter to close."), std::string::npos) << Log();
    WriteNative(prog.Native("pic/broken.bmp"), "not a picture");
    EXPECT_NE(RunBatchInTerminal(script, prog.Native("trace.log")), 0) << Log();
    EXPECT_NE(Log().find("Press Enter to close."), std::string::npos) << Log();
}

// Both batches need the file checks they share beside them; without it
// they say so, and a terminal window waits for Enter all the same.
TEST(Batches, WithoutTheirSharedChecksSayWhatIsMissing)
{
    if (!HaveCommand("script"))
        GTEST_SKIP() << "no script command to give the batch a terminal";
    for (const char* name : {"bmp2eps.bat", "ttbrenfo.bat"}) {
        SCOPED_TRACE(name);
        TempDir prog;
        const std::string script = InstallBatch(prog.Path(), name);
        std::filesystem::remove(prog.Native("tool/batchfiles.sh"));
        EXPECT_EQ(RunBatchInTerminal(script, prog.Native("out")), 2);
        const std::string out = ReadNative(prog.Native("out"));
        EXPECT_NE(out.find(prog.Native("tool/batchfiles.sh") + " is missing"), std::string::npos) << out;
        EXPECT_NE(out.find("Press Enter to close."), std::string::npos) << out;
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> v;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        v.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(v.begin(), v.end());
    return v;
}

// What the tracer prints also goes to data/bmp2eps.log, for a desktop that
// shows no terminal; each run replaces it. Output and errors keep their own
// ways out.
TEST_F(TracerTest, WritesWhatItPrintsToALogThatANewRunReplaces)
{
    const std::string logFile = prog.Native("data/bmp2eps.log");
    WriteNative(logFile, "an older run\n");
    WriteNative(prog.Native("pic/good.bmp"), SquareBmp(0, 0, 256, 128));
    WriteNative(prog.Native("pic/broken.bmp"), "not a picture");
    EXPECT_NE(RunTracer(), 0);
    EXPECT_EQ(ReadNative(logFile), Log());
    EXPECT_NE(Log().find("cannot trace broken.bmp"), std::string::npos) << Log();
    EXPECT_NE(Log().find("1 of 2 pictures traced"), std::string::npos) << Log();

    const std::string out = prog.Native("out.txt"), err = prog.Native("err.txt");
    EXPECT_NE(RunShell("cd / && " + ShellQuote(script) + " </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err)), 0);
    EXPECT_NE(ReadNative(out).find("1 of 2 pictures traced"), std::string::npos) << ReadNative(out);
    EXPECT_EQ(ReadNative(out).find("cannot trace"), std::string::npos) << ReadNative(out);
    EXPECT_NE(ReadNative(err).find("cannot trace broken.bmp"), std::string::npos) << ReadNative(err);
    EXPECT_EQ(Lines(ReadNative(logFile)), Lines(ReadNative(out) + ReadNative(err)));

    std::filesystem::remove(prog.Native("pic/broken.bmp"));
    EXPECT_EQ(RunTracer(), 0) << Log();
    EXPECT_EQ(ReadNative(logFile), Log());
    EXPECT_NE(Log().find("1 of 1 pictures traced"), std::string::npos) << Log();
}

// In a terminal the prompt comes last: the log is whole and the temporary
// files are gone while the tracer waits for Enter. The prompt stays out of
// the log.
TEST_F(TracerTest, WaitsForEnterOnlyWhenTheLogIsWholeAndTheTemporaryFilesAreGone)
{
    if (!HaveCommand("script"))
        GTEST_SKIP() << "no script command to give the batch a terminal";
    const std::string tmp = prog.Native("tmp"), shown = prog.Native("shown.txt"), seen = prog.Native("seen.txt");
    MakeDirNative(tmp);
    WriteNative(prog.Native("pic/good.bmp"), SquareBmp(0, 0, 256, 128));
    for (const bool withFailure : {false, true}) {
        if (withFailure)
            WriteNative(prog.Native("pic/broken.bmp"), "not a picture");
        // The feeder starts beside the batch: the previous run's prompt must
        // not be there for it to find.
        std::filesystem::remove(shown);
        // Types Enter once the prompt shows, after noting what lies in the
        // temporary folder and the picture folder and what the log holds.
        const std::string feeder = "i=0; while ! grep -q 'Press Enter' " + ShellQuote(shown) +
                                   " 2>/dev/null && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; "
                                   "{ ls -A " + ShellQuote(tmp) + "; echo '|'; ls -A " + ShellQuote(prog.Native("pic")) +
                                   "; echo '|'; cat " + ShellQuote(prog.Native("data/bmp2eps.log")) + "; } >" +
                                   ShellQuote(seen) + "; printf '\\n'";
        const int rc = RunShell("cd / && (" + feeder + ") | TMPDIR=" + ShellQuote(tmp) + " script -qec " +
                                ShellQuote(ShellQuote(script)) + " /dev/null >" + ShellQuote(shown) + " 2>&1");
        const std::string what = withFailure ? "with a failure" : "all traced";
        EXPECT_EQ(rc != 0, withFailure) << what << ": " << ReadNative(shown);
        const std::string picture = withFailure ? "broken.bmp\ngood.bmp\ngood.eps\n" : "good.bmp\ngood.eps\n";
        const std::string summary = withFailure ? "1 of 2 pictures traced" : "1 of 1 pictures traced";
        const std::string s = ReadNative(seen);
        EXPECT_EQ(s.substr(0, s.find("bmp2eps:")), "|\n" + picture + "|\n") << what;
        EXPECT_NE(s.find(summary), std::string::npos) << what << ": " << s;
        const std::string log = ReadNative(prog.Native("data/bmp2eps.log"));
        EXPECT_NE(log.find(summary), std::string::npos) << what << ": " << log;
        EXPECT_EQ(log.find("Press Enter"), std::string::npos) << what << ": " << log;
    }
}

std::vector<std::string> PicFolder(const TempDir& prog)
{
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(prog.Native("pic")))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// potrace says it succeeded whatever it managed to write (a full disk): an
// outline replaces the old one only when it is complete, else the picture
// counts as failed. Both ways through the tracer: pictures in batches, and
// one at a time after a batch that failed.
TEST_F(TracerTest, OnlyCompleteOutlinesReplaceOldOnes)
{
    const std::string square = KQ_TEST_DATA_DIR "/eps/square.eps";
    MakeDirNative(prog.Native("bin"));
    WriteNative(prog.Native("bin/potrace"), ReadNative(KQ_TEST_DATA_DIR "/build/potrace_stub.sh"));
    ::chmod(prog.Native("bin/potrace").c_str(), 0755);
    const struct {
        const char* outline;
        bool oneAtATime;
        bool replaced;
    } cases[] = {
        {"empty", false, false}, {"cut", false, false},     {"empty", true, false},
        {"cut", true, false},    {"complete", false, true}, {"complete", true, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.outline) + (c.oneAtATime ? ", one at a time" : ", in batches");
        for (const char* name : {"uni4E00", "uni4E8C"}) {
            WriteNative(prog.Native("pic/") + name + ".bmp", SquareBmp(64, 32, 192, 96));
            WriteNative(prog.Native("pic/") + name + ".eps", std::string("old outline of ") + name);
        }
        const std::string env = "PATH=" + ShellQuote(prog.Native("bin")) + ":\"$PATH\" STUB_OUTLINE=" + c.outline +
                                " STUB_SOURCE=" + ShellQuote(square) + (c.oneAtATime ? " STUB_REFUSE_BATCH=1" : "");
        const int rc = RunTracer(env);
        for (const char* name : {"uni4E00", "uni4E8C"})
            EXPECT_EQ(ReadNative(prog.Native("pic/") + name + ".eps"),
                      c.replaced ? ReadNative(square) : std::string("old outline of ") + name)
                << what << ": " << name;
        EXPECT_EQ(PicFolder(prog), (std::vector<std::string>{"uni4E00.bmp", "uni4E00.eps", "uni4E8C.bmp", "uni4E8C.eps"}))
            << what;
        const std::string log = Log();
        if (c.replaced) {
            EXPECT_EQ(rc, 0) << what << ": " << log;
            EXPECT_NE(log.find("2 of 2 pictures traced"), std::string::npos) << what << ": " << log;
        } else {
            EXPECT_NE(rc, 0) << what << ": " << log;
            EXPECT_NE(log.find("0 of 2 pictures traced"), std::string::npos) << what << ": " << log;
            EXPECT_NE(log.find("could not be traced: 2"), std::string::npos) << what << ": " << log;
        }
    }
}

// The same with the real potrace on a picture folder that is a full file
// system of its own; needs the right to mount one.
TEST_F(TracerTest, FullDiskKeepsEveryOldOutline)
{
    if (::geteuid() != 0 ||
        RunShell("mount -t tmpfs -o size=1m tmpfs " + ShellQuote(prog.Native("pic")) + " 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
        std::string at;
        ~Unmount() { RunShell("umount -l " + ShellQuote(at)); }
    } unmount{prog.Native("pic")};

    const char* names[] = {"uni4E00", "uni4E8C", "uni4E09"};
    for (const char* name : names) {
        WriteNative(prog.Native("pic/") + name + ".bmp", SquareBmp(10, 20, 200, 30));
        WriteNative(prog.Native("pic/") + name + ".eps", std::string("old outline of ") + name);
    }
    // Fill what is left of the file system.
    ASSERT_NE(RunShell("dd if=/dev/zero of=" + ShellQuote(prog.Native("pic/filler")) + " bs=1k 2>/dev/null"), -1);
    EXPECT_NE(RunTracer(), 0) << Log();
    for (const char* name : names)
        EXPECT_EQ(ReadNative(prog.Native("pic/") + name + ".eps"), std::string("old outline of ") + name) << name;
    EXPECT_NE(Log().find("0 of 3 pictures traced"), std::string::npos) << Log();
    EXPECT_NE(Log().find("could not be traced: 3"), std::string::npos) << Log();
    // Each with the reason the write gave.
    for (const char* name : names)
        EXPECT_NE(Log().find(std::string("cannot trace ") + name + ".bmp: write error: No space left on device\n"),
                  std::string::npos)
            << Log();
}

// A program folder of its own inside the test's folder, with the tracer.
std::string NewProgram(const TempDir& root, const std::string& name)
{
    const std::string app = root.Native(name);
    MakeDirNative(app + "/pic");
    MakeDirNative(app + "/data");
    InstallBatch(app, "bmp2eps.bat");
    return app;
}

// The names in a folder that the tracer makes for itself (they start with
// its name), which must be gone after every run.
std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find("bmp2eps.") != std::string::npos &&
            e.path().filename().string() != "bmp2eps.log")
            v.push_back(e.path().filename().string());
    return v;
}

// A link, a FIFO or a folder at a name the tracer writes (its log, an
// outline, an outline's old temporary name) is replaced or refused at once,
// never written through or waited on: in a batch and one picture at a time.
TEST_F(TracerTest, FilesPlantedAtItsNamesAreReplacedOrRefusedNeverWrittenThrough)
{
    const std::string square = KQ_TEST_DATA_DIR "/eps/square.eps";
    MakeDirNative(prog.Native("bin"));
    WriteNative(prog.Native("bin/potrace"), ReadNative(KQ_TEST_DATA_DIR "/build/potrace_stub.sh"));
    ::chmod(prog.Native("bin/potrace").c_str(), 0755);
    int n = 0;
    for (const bool oneAtATime : {false, true})
        for (const Planted kind : kEveryPlanted) {
            const std::string what = std::string(PlantedName(kind)) + (oneAtATime ? ", one at a time" : ", in a batch");
            const std::string app = NewProgram(prog, "case" + std::to_string(++n));
            const std::string outside = prog.Native("outside" + std::to_string(n));
            const std::vector<std::string> names = {"data/bmp2eps.log", "pic/a.eps", "pic/b.eps.part"};
            for (size_t i = 0; i < names.size(); ++i) {
                WriteNative(outside + "_" + std::to_string(i), "the user's own file");
                Plant(kind, app + "/" + names[i], outside + "_" + std::to_string(i));
            }
            WriteNative(app + "/pic/a.bmp", SquareBmp(64, 32, 192, 96));
            WriteNative(app + "/pic/b.bmp", SquareBmp(10, 10, 50, 240));
            const std::string env = oneAtATime ? "PATH=" + ShellQuote(prog.Native("bin")) +
                                                     ":\"$PATH\" STUB_REFUSE_BATCH=1 STUB_SOURCE=" + ShellQuote(square)
                                               : "";
            const int rc = RunBatchCapped(app + "/tool/bmp2eps.bat", prog.Native("trace.log"), env, "/", 60);
            ASSERT_NE(rc, -1) << what << ": the tracer hung";
            for (size_t i = 0; i < names.size(); ++i) {
                EXPECT_EQ(KindAt(outside + "_" + std::to_string(i)), "file") << what << ": " << names[i];
                EXPECT_EQ(ReadNative(outside + "_" + std::to_string(i)), "the user's own file") << what << ": " << names[i];
            }
            EXPECT_FALSE(ExistsNative(outside + "_0.gone")) << what;
            EXPECT_FALSE(ExistsNative(outside + "_1.gone")) << what;
            const std::string log = Log();
            if (kind == Planted::Folder) {
                EXPECT_EQ(KindAt(app + "/data/bmp2eps.log"), "folder") << what;
                EXPECT_NE(log.find("bmp2eps.log is a folder, not a file"), std::string::npos) << what << ": " << log;
                EXPECT_EQ(KindAt(app + "/pic/a.eps"), "folder") << what;
                EXPECT_NE(log.find("cannot trace a.bmp: a.eps is a folder"), std::string::npos) << what << ": " << log;
                EXPECT_NE(rc, 0) << what;
            } else {
                EXPECT_EQ(KindAt(app + "/data/bmp2eps.log"), "file") << what;
                EXPECT_EQ(ReadNative(app + "/data/bmp2eps.log"), log) << what;
                EXPECT_NE(log.find("a new log took its place"), std::string::npos) << what << ": " << log;
                EXPECT_EQ(KindAt(app + "/pic/a.eps"), "file") << what;
                EXPECT_NE(ReadNative(app + "/pic/a.eps").find("%%EOF"), std::string::npos) << what;
                EXPECT_EQ(rc, 0) << what << ": " << log;
            }
            // Not a name the tracer writes: what stands there stays.
            EXPECT_EQ(KindAt(app + "/pic/b.eps.part"), kind == Planted::Fifo     ? "fifo"
                                                       : kind == Planted::Folder ? "folder"
                                                                                 : "link")
                << what;
            EXPECT_EQ(KindAt(app + "/pic/b.eps"), "file") << what;
            EXPECT_NE(ReadNative(app + "/pic/b.eps").find("%%EOF"), std::string::npos) << what;
            EXPECT_EQ(Leftovers(app + "/pic"), std::vector<std::string>{}) << what;
            EXPECT_EQ(Leftovers(app + "/data"), std::vector<std::string>{}) << what;
        }
}

// Started through a tool folder that is a link, as the window starts it
// (the program folder's path), the tracer traces and logs in that program
// folder, not in the one beside the link's target.
TEST_F(TracerTest, ToolFolderThatIsALinkLeavesTheProgramWhereTheLinkStands)
{
    const std::string real = NewProgram(prog, "real"), app = prog.Native("app");
    MakeDirNative(app + "/pic");
    MakeDirNative(app + "/data");
    ASSERT_EQ(::symlink((real + "/tool").c_str(), (app + "/tool").c_str()), 0);
    WriteNative(app + "/pic/a.bmp", SquareBmp(64, 32, 192, 96));
    ASSERT_EQ(RunBatch(app + "/tool/bmp2eps.bat", prog.Native("trace.log")), 0) << Log();
    EXPECT_EQ(KindAt(app + "/pic/a.eps"), "file");
    EXPECT_EQ(ReadNative(app + "/data/bmp2eps.log"), Log());
    EXPECT_EQ(KindAt(real + "/pic/a.eps"), "none");
    EXPECT_EQ(KindAt(real + "/data/bmp2eps.log"), "none");
}

// Every name the file system allows is traced, or named, alone: a newline,
// a leading dash or dot, an equals sign, blanks, quotes and wildcards in
// one name cost no other picture its outline, and the summary counts what
// was traced. Two jobs, so that batches hold several pictures.
TEST_F(TracerTest, PicturesOfAnyNameAreTracedOrNamedAlone)
{
    const std::vector<std::string> names = {"line\nbreak", "-dash", ".dot", "a=b", "tab\tand blank",
                                            "star*?[x]", "quote'\"", "back\\slash"};
    for (const auto& name : names)
        WriteNative(prog.Native("pic/") + name + ".bmp", SquareBmp(20, 30, 120, 200));
    WriteNative(prog.Native("pic/broken\nname.bmp"), "not a picture");
    EXPECT_EQ(RunTracer("OMP_NUM_THREADS=2"), 1) << Log();
    for (const auto& name : names) {
        EXPECT_NE(ReadNative(prog.Native("pic/") + name + ".eps").find("%%EOF"), std::string::npos) << name;
        // The program's own paths take a backslash as a separator.
        if (name.find('\\') != std::string::npos)
            continue;
        int box[4];
        ExpectOutline(name, 1, box);
        EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{20, 30, 120, 200})) << name;
    }
    EXPECT_FALSE(ExistsNative(prog.Native("pic/broken\nname.eps")));
    const std::string log = Log();
    EXPECT_NE(log.find("cannot trace broken\nname.bmp"), std::string::npos) << log;
    EXPECT_NE(log.find("8 of 9 pictures traced"), std::string::npos) << log;
    EXPECT_NE(log.find("could not be traced: 1\n"), std::string::npos) << log;
    EXPECT_EQ(Leftovers(prog.Native("pic")), std::vector<std::string>{});
}

// A folder of links to every command of the usual folders but Command, to
// stand for those folders in PATH.
std::string CommandsWithout(const std::string& Folder, const std::string& Command)
{
    MakeDirNative(Folder);
    std::error_code ec;
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            if (name != Command)
                std::filesystem::create_symlink(e.path(), Folder + "/" + name, ec);
        }
    return Folder;
}

// Killed or stopped, the tracer takes its tracing with it: no potrace runs
// on, no outline is written after, no temporary folder stays; a stop says
// so in the log. A stop needs no parent-death signal (setpriv), a kill does.
TEST_F(TracerTest, StoppingTheBatchStopsItsTracing)
{
    MakeDirNative(prog.Native("bin"));
    WriteNative(prog.Native("bin/potrace"), ReadNative(KQ_TEST_DATA_DIR "/build/potrace_stub.sh"));
    ::chmod(prog.Native("bin/potrace").c_str(), 0755);
    const std::string withoutSetpriv = CommandsWithout(prog.Native("nosetpriv"), "setpriv");
    const struct {
        int Sig;
        bool Setpriv;
    } cases[] = {{SIGKILL, true}, {SIGTERM, true}, {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.Sig)) + (c.Setpriv ? "" : ", no setpriv"));
        const std::string app = NewProgram(prog, "case" + std::to_string(++n)), started = app + "/started";
        for (const char* name : {"a", "b", "c", "d"})
            WriteNative(app + "/pic/" + name + ".bmp", SquareBmp(64, 32, 192, 96));
        const std::string path = ShellQuote(prog.Native("bin")) + ":" + (c.Setpriv ? "\"$PATH\"" : ShellQuote(withoutSetpriv));
        const std::string env = "PATH=" + path + " STUB_DELAY=4 STUB_STARTED=" + ShellQuote(started) +
                                " STUB_SOURCE=" + ShellQuote(KQ_TEST_DATA_DIR "/eps/square.eps");
        const int pid = StartBatch(app + "/tool/bmp2eps.bat", prog.Native("trace.log"), env);
        for (int i = 0; i < 400 && ReadNative(started).empty(); ++i)
            ::usleep(50000);
        ASSERT_FALSE(ReadNative(started).empty()) << Log();
        ::kill(pid, c.Sig);
        EXPECT_EQ(FinishBatch(pid, 30), c.Sig == SIGKILL ? 128 + SIGKILL : 143);
        EXPECT_TRUE(NoProcessHolds(prog.Path(), 15)) << "a worker runs on";
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(app + "/pic"))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "d.bmp"}));
        if (c.Sig != SIGKILL) {
            EXPECT_NE(Log().find("stopped before every picture was traced"), std::string::npos) << Log();
        }
    }
}

// PNG pictures alone: nothing is left in the folder the tracer was started
// from, nor in the picture folder. The converter stands in for netpbm's.
TEST_F(TracerTest, PngPicturesAloneLeaveNothingBehind)
{
    MakeDirNative(prog.Native("bin"));
    MakeDirNative(prog.Native("here"));
    WriteNative(prog.Native("bin/pngtopnm"), "#!/bin/sh\ncat \"$STUB_PICTURE\"\n");
    ::chmod(prog.Native("bin/pngtopnm").c_str(), 0755);
    WriteNative(prog.Native("square.bmp"), SquareBmp(64, 32, 192, 96));
    WriteNative(prog.Native("pic/only.png"), "stands for a PNG picture");
    const std::string env =
        "PATH=" + ShellQuote(prog.Native("bin")) + ":\"$PATH\" STUB_PICTURE=" + ShellQuote(prog.Native("square.bmp"));
    EXPECT_EQ(RunBatchCapped(script, prog.Native("trace.log"), env, prog.Native("here"), 60), 0) << Log();
    EXPECT_NE(Log().find("1 of 1 pictures traced"), std::string::npos) << Log();
    EXPECT_TRUE(std::filesystem::is_empty(prog.Native("here")));
    EXPECT_EQ(PicFolder(prog), (std::vector<std::string>{"only.eps", "only.png"}));
}

// A TMPDIR that is missing or no folder stops nothing: the temporary files
// go to the program's data folder, and none is left there.
TEST_F(TracerTest, UnusableTemporaryFolderFallsBackToTheDataFolder)
{
    WriteNative(prog.Native("a file"), "");
    WriteNative(prog.Native("pic/a.bmp"), SquareBmp(64, 32, 192, 96));
    for (const std::string& tmp : {prog.Native("missing"), prog.Native("a file")}) {
        EXPECT_EQ(RunTracer("TMPDIR=" + ShellQuote(tmp)), 0) << tmp << ": " << Log();
        EXPECT_NE(ReadNative(prog.Native("data/bmp2eps.log")).find("1 of 1 pictures traced"), std::string::npos)
            << tmp << ": " << Log();
        std::vector<std::string> data;
        for (const auto& e : std::filesystem::directory_iterator(prog.Native("data")))
            data.push_back(e.path().filename().string());
        EXPECT_EQ(data, std::vector<std::string>{"bmp2eps.log"}) << tmp;
    }
}

} // namespace

// Pictures whose names differ only in the case of the extension would give
// the same outline: each name is traced once, the picture stage's own
// ".bmp" first, into the outline of that name, and the others are named.
TEST_F(TracerTest, CaseTwinsAreTracedOnceIntoTheOutlineOfTheirName)
{
    WriteNative(prog.Native("pic/uni0041.bmp"), SquareBmp(10, 20, 100, 120));
    WriteNative(prog.Native("pic/uni0041.BMP"), SquareBmp(150, 150, 250, 250));
    WriteNative(prog.Native("pic/uni0042.BMP"), SquareBmp(30, 30, 60, 60));
    WriteNative(prog.Native("pic/uni0042.Bmp"), SquareBmp(40, 50, 140, 150));
    WriteNative(prog.Native("pic/uni0043.BMP"), SquareBmp(5, 5, 25, 25));
    ASSERT_EQ(RunTracer(), 0) << Log();
    int box[4];
    ExpectOutline("uni0041", 1, box);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{10, 20, 100, 120}));
    ExpectOutline("uni0042", 1, box);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{40, 50, 140, 150}));
    ExpectOutline("uni0043", 1, box);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{5, 5, 25, 25}));
    const std::string log = Log();
    EXPECT_NE(log.find("3 of 3 pictures traced"), std::string::npos) << log;
    const std::string head = "pictures whose name another picture has but for the case of its extension, not traced "
                             "(each name is traced once): 2 (";
    const size_t at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string named = log.substr(at + head.size(), log.find('\n', at) - at - head.size());
    EXPECT_TRUE(named == "uni0041.BMP, uni0042.BMP)" || named == "uni0042.BMP, uni0041.BMP)") << named;
}

// A KILL gives the tracer's workers no time to remove their folders: a
// later run removes those of tracers that have ended, and leaves a running
// tracer's folder, links and other files of such names alone.
TEST_F(TracerTest, LeftoverFoldersOfEndedTracersAreRemoved)
{
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const pid_t running = ::fork();
    if (running == 0) {
        ::execl("/bin/sleep", "bmp2eps-stand-in", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{running};
    const std::string endedDir = ".bmp2eps." + std::to_string(ended) + ".AbCdEf";
    const std::string runningDir = ".bmp2eps." + std::to_string(running) + ".GhIjKl";
    for (const std::string& d : {endedDir, std::string(".bmp2eps.MnOpQr"), runningDir}) {
        MakeDirNative(prog.Native("pic/" + d));
        WriteNative(prog.Native("pic/" + d + "/uni4E00.eps"), "part of an outline");
    }
    MakeDirNative(prog.Native("outside"));
    WriteNative(prog.Native("outside/keep.eps"), "the user's own file");
    ASSERT_EQ(::symlink("../outside", prog.Native("pic/.bmp2eps.1.StUvWx").c_str()), 0);
    WriteNative(prog.Native("pic/.bmp2eps.1.file"), "a file");
    WriteNative(prog.Native("pic/uni4E00.bmp"), SquareBmp(64, 32, 192, 96));
    // Until /proc tells it, the stand-in may not yet carry its name.
    for (int i = 0; i < 100 && ReadNative("/proc/" + std::to_string(running) + "/cmdline").find("bmp2eps") ==
                                   std::string::npos;
         ++i)
        ::usleep(10000);
    ASSERT_EQ(RunTracer(), 0) << Log();
    std::vector<std::string> kept = {".bmp2eps.1.StUvWx", ".bmp2eps.1.file", runningDir, "uni4E00.bmp", "uni4E00.eps"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(PicFolder(prog), kept);
    EXPECT_EQ(ReadNative(prog.Native("pic/" + runningDir + "/uni4E00.eps")), "part of an outline");
    EXPECT_EQ(ReadNative(prog.Native("outside/keep.eps")), "the user's own file");
}

namespace {

// pic/ as a link to a folder of the user's: the tracer follows it, traces
// there only the pictures of the glyph table's picture names, and writes no
// outline of its own beside the user's pictures.
TEST_F(TracerTest, LinkedPictureFolderGetsOnlyTheGlyphsOutlines)
{
    TempDir pictures;
    std::filesystem::remove_all(prog.Native("pic"));
    ASSERT_EQ(::symlink(pictures.Path().c_str(), prog.Native("pic").c_str()), 0);
    WriteNative(prog.Native("tool/kq2012gdat.dat"), "0001=4E00,uni4E00, uni4E00 ,x\r\n");
    for (const char* n : {"uni4E00.bmp", "scan.bmp", "logo.bmp"})
        WriteNative(pictures.Native(n), SquareBmp(40, 40, 200, 200));
    WriteNative(pictures.Native("logo.eps"), "mine");
    EXPECT_EQ(RunTracer(), 0) << Log();
    EXPECT_EQ(FolderEntries(pictures.Path()),
              (std::vector<std::string>{"logo.bmp", "logo.eps", "scan.bmp", "uni4E00.bmp", "uni4E00.eps"}))
        << Log();
    EXPECT_EQ(ReadNative(pictures.Native("logo.eps")), "mine");
    ExpectOutline("uni4E00", 1);
}

} // namespace

namespace {

// A ring drawn in grey as the picture stage draws glyphs: each pixel as
// dark as the share of it that the ring covers, measured on a 4 x 4 grid.
TBitmap32 RingPicture(int Side)
{
    TBitmap32 b;
    b.SetSize(Side, Side);
    b.Clear(0x00FFFFFF);
    const double c = Side / 2.0, inner = 0.2 * Side, outer = 0.4 * Side;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            int in = 0;
            for (int k = 0; k < 16; ++k) {
                const double d = std::hypot(x + (k % 4 + 0.5) / 4 - c, y + (k / 4 + 0.5) / 4 - c);
                in += d > inner && d < outer;
            }
            if (in == 0)
                continue;
            const uint32_t v = 255 - static_cast<uint32_t>(in * 255 / 16);
            b.SetPixel(x, y, (v << 16) | (v << 8) | v);
        }
    return b;
}

// The contours of a glyph element: each point's x, y and whether it is on
// the curve.
struct GlyphPoint {
    double X, Y;
    bool On;
};
std::vector<std::vector<GlyphPoint>> ContoursOf(const std::string& TTGlyph)
{
    std::vector<std::vector<GlyphPoint>> out;
    size_t at = 0;
    while ((at = TTGlyph.find("<contour>", at)) != std::string::npos) {
        const size_t end = TTGlyph.find("</contour>", at);
        out.emplace_back();
        for (size_t p = TTGlyph.find("<pt ", at); p != std::string::npos && p < end; p = TTGlyph.find("<pt ", p + 1)) {
            GlyphPoint g{};
            EXPECT_EQ(std::sscanf(TTGlyph.c_str() + p, "<pt x=\"%lf\" y=\"%lf\"", &g.X, &g.Y), 2);
            g.On = TTGlyph.compare(TTGlyph.find("on=\"", p) + 4, 1, "1") == 0;
            out.back().push_back(g);
        }
        at = end;
    }
    return out;
}

// Twice the signed area of the contour's points, y up: below zero for a
// clockwise contour.
double SignedArea(const std::vector<GlyphPoint>& C)
{
    double a = 0;
    for (size_t i = 0; i < C.size(); ++i) {
        const GlyphPoint& p = C[i];
        const GlyphPoint& q = C[(i + 1) % C.size()];
        a += p.X * q.Y - q.X * p.Y;
    }
    return a;
}

} // namespace

// A ring traced by potrace comes into the TTX document the TrueType way:
// its outer contour clockwise, its hole counter-clockwise. At 256 pixels
// the outline is a polygon in whole pixels; a larger picture is a
// two-colour file, traced with curves in tenths of a pixel, which become
// quadratic splines.
TEST_F(TracerTest, RingComesOutClockwiseWithItsHoleTheOtherWay)
{
    for (const int side : {256, 1024}) {
        SCOPED_TRACE(side);
        const TBitmap32 ring = RingPicture(side);
        const std::string name = "ring" + std::to_string(side);
        std::vector<uint8_t> bits;
        if (side > 256) {
            PackInkBits(ring, bits);
            SaveInkBitmap("pic\\" + name + ".bmp", side, side, bits);
        } else {
            SaveGraphicFile("pic\\" + name + ".bmp", ring);
        }
    }
    ASSERT_EQ(RunTracer(), 0) << Log();
    for (const int side : {256, 1024}) {
        SCOPED_TRACE(side);
        const std::string name = "ring" + std::to_string(side);
        const std::string eps = ReadNative(prog.Native("pic/" + name + ".eps"));
        EXPECT_EQ(eps.find("0.100000 0.100000 scale") != std::string::npos, side > 256) << eps.substr(0, 400);
        EXPECT_EQ(eps.find("rcurveto") != std::string::npos, side > 256);
        const auto contours = ContoursOf(EpsToTTGlyph("pic\\" + name + ".eps", name));
        ASSERT_EQ(contours.size(), 2u);
        const double a0 = SignedArea(contours[0]), a1 = SignedArea(contours[1]);
        const auto& outer = std::abs(a0) > std::abs(a1) ? contours[0] : contours[1];
        const auto& hole = std::abs(a0) > std::abs(a1) ? contours[1] : contours[0];
        EXPECT_LT(SignedArea(outer), 0);
        EXPECT_GT(SignedArea(hole), 0);
        // The ring's radii come through (the polygon's corners may stand a
        // pixel out); the fine outline keeps curves, every segment's end on
        // the circle.
        for (const auto* c : {&outer, &hole}) {
            const double r = (c == &outer ? 0.4 : 0.2) * side;
            size_t off = 0;
            for (const GlyphPoint& p : *c) {
                off += !p.On;
                if (p.On) {
                    EXPECT_NEAR(std::hypot(p.X - side / 2.0, p.Y - side / 2.0), r, side > 256 ? 0.75 : 1.5)
                        << p.X << "," << p.Y;
                }
            }
            EXPECT_EQ(off > 0, side > 256);
        }
    }
}

// The two-colour picture is the grey one as potrace thresholds it: both
// trace to the same outline.
TEST_F(TracerTest, TwoColourPictureTracesAsItsGreyOriginal)
{
    const TBitmap32 ring = RingPicture(1024);
    SaveGraphicFile("pic\\grey.bmp", ring);
    std::vector<uint8_t> bits;
    PackInkBits(ring, bits);
    SaveInkBitmap("pic\\bits.bmp", 1024, 1024, bits);
    ASSERT_EQ(RunTracer(), 0) << Log();
    const std::string grey = ReadNative(prog.Native("pic/grey.eps"));
    EXPECT_NE(grey.find("rcurveto"), std::string::npos);
    EXPECT_EQ(ReadNative(prog.Native("pic/bits.eps")), grey);
}
