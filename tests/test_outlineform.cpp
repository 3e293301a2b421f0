// What the stages that read outlines do with outlines the tracer did not
// write: too large ones, and lines outside the tracer's form.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "pipeline/GlyphPipeline.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys.h"

namespace {

// A file of Size bytes that takes no room on the disk.
void WriteSparse(const std::string& Path, off_t Size)
{
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << Path;
    EXPECT_EQ(::ftruncate(fd, Size), 0);
    ::close(fd);
}

} // namespace

// The frame check takes the bound that every outline read has, refusing a
// larger file by name before reading it, so that memory stays bounded.
TEST(OutlineBound, TheFrameCheckRefusesAnOutlineBeyondTheBoundByName)
{
    const struct {
        off_t size;
        bool refused;
    } cases[] = {{static_cast<off_t>(kMaxOutlineFileBytes), false},
                 {static_cast<off_t>(kMaxOutlineFileBytes) + 1, true},
                 {off_t{3} << 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempProgramFolder f;
        WriteNative(f.Native("pic/a.eps"), "10 20 moveto\n5 0 rlineto\nclosepath\n");
        WriteSparse(f.Native("pic/huge.eps"), c.size);
        ChildLimits limits;
        limits.ExtraAddressSpace = 256LL << 20;
        const std::string got = RunInChild(limits, [&] {
            TMemoryMemo memo;
            return CheckVecFrame(f.Win() + "pic\\", memo);
        });
        if (c.refused)
            EXPECT_EQ(got, "exception: Cannot read file \"" + f.Native("pic/huge.eps") +
                               "\": it holds more than 64000000 bytes, more than a file of its kind can need");
        else
            EXPECT_EQ(got, "vec x1:10,y1:236;x9:15,y9:236");
    }
}
