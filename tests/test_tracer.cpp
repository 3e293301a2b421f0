#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_env.h"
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

bool HavePotrace() { return std::system("command -v potrace >/dev/null 2>&1") == 0; }

class TracerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HavePotrace())
            GTEST_SKIP() << "potrace is not installed; the tracer cannot run";
        script = prog.Native("tool/bmp2eps.bat");
        WriteNative(script, ReadNative(KQ_SOURCE_DIR "/program/tool/bmp2eps.bat"));
        ::chmod(script.c_str(), 0755);
    }
    int RunTracer()
    {
        const std::string cmd = "'" + script + "' </dev/null >'" + prog.Native("trace.log") + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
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

} // namespace
