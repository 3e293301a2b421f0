// Documents the compiler batch cannot take: each refused in one sentence
// that names the element, the table or the bound, without Python's trace.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/support/BatchSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Every case in the first test starts from this document and changes one spot in it with a single
// regex substitution.
const std::string kTiny = KQ_TEST_DATA_DIR "/build/tiny.ttx";

// The batch is installed in a temporary app folder. It reads data/kq2012.ttx there and would write
// data/kq/kq2012.ttf, which the first test checks is never created.
class CompilerInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveCommand("ttx"))
            GTEST_SKIP() << "fontTools' ttx is not installed; the compiler cannot run";
        // The data folder is created in SetUp, so Document() has a folder to be written into
        // before any test calls Compile.
        app = dir.Native("app");
        MakeDirNative(app + "/data");
        script = InstallBatch(app, "ttbrenfo.bat");
    }
    std::string Document() const { return app + "/data/kq2012.ttx"; }
    // The batch's output; its memory capped well below what reading a
    // document beyond the bound would take.
    std::string Compile(int& Status)
    {
        // ulimit -v counts in KiB, so 1500000 caps the batch at about 1.43 GiB of virtual memory.
        // Reading a document past the 1 GiB bound would be likely to fail under that cap rather
        // than reach the size check. The log file is read back only after the batch has exited.
        Status = RunBatch(script, dir.Native("compile.log"), "ulimit -v 1500000 &&");
        return ReadNative(dir.Native("compile.log"));
    }

    TempDir dir;
    std::string app, script;
};

std::string Replaced(const std::string& Text, const std::string& Pattern, const std::string& By)
{
    // Only the first match is replaced. The default ECMAScript grammar lets "[^]" match any
    // character, newlines included, and "*" is greedy. So "<glyf>[^]*</glyf>" runs from the first
    // "<glyf>" to the last "</glyf>", across lines.
    return std::regex_replace(Text, std::regex(Pattern), By, std::regex_constants::format_first_only);
}

} // namespace

TEST_F(CompilerInputTest, ADocumentItCannotReadIsNamedInOneSentence)
{
    const std::string tiny = ReadNative(kTiny);
    const struct {
        const char* what;
        std::string document;
        std::string sentence;
    } cases[] = {
        {"a coordinate that is no number", Replaced(tiny, "<pt x=\"[0-9]+\"", "<pt x=\"nan\""),
         "ttbrenfo: the element <TTGlyph name=\"uni0041\"> of the glyf table (line 249 of the document) cannot be "
         "read: a value is not a number or text that fontTools takes.\n"},
        {"nested unknown elements", Replaced(tiny, "<maxp>\n", "<maxp>\n<foo><bar><baz/></bar></foo>\n"),
         "ttbrenfo: the element <foo> of the maxp table (line 62 of the document) cannot be read: the attribute or "
         "entry 'value' is missing.\n"},
        {"an empty glyf table", Replaced(tiny, "<glyf>[^]*</glyf>", "<glyf>\n</glyf>"),
         "ttbrenfo: the glyf table of the document holds no glyph (no TTGlyph element).\n"},
        {"no head table", Replaced(tiny, "<head>[^]*</head>\n", ""),
         "ttbrenfo: the document has no head table, which the font needs.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This fails the case if its pattern matched nothing. Otherwise the unchanged document
        // would be compiled and the case would test nothing.
        ASSERT_NE(c.document, tiny);
        WriteNative(Document(), c.document);
        int status = 0;
        const std::string out = Compile(status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(out.find(c.sentence), std::string::npos) << out;
        // No Python traceback or exception class name such as "ValueError:" may appear anywhere in
        // the log.
        EXPECT_EQ(std::regex_search(out, std::regex("Traceback|[A-Za-z]+Error:")), false) << out;
        EXPECT_FALSE(ExistsNative(app + "/data/kq/kq2012.ttf"));
    }
}

// The bound leaves ample room: the shipped table's document takes about
// 52 MB. Beyond it the document is refused before it is read.
TEST_F(CompilerInputTest, ADocumentBeyondTheBoundIsRefusedBeforeItIsRead)
{
    // The first size is one byte past 1073741824. The second, 4294967296, does not fit in 32 bits,
    // so the message must print it without wrapping. ftruncate sets the length without writing any
    // bytes.
    for (const off_t size : {(off_t{1} << 30) + 1, off_t{4} << 30}) {
        SCOPED_TRACE(size);
        const int fd = ::open(Document().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        int status = 0;
        const std::string out = Compile(status);
        EXPECT_EQ(status, 1);
        EXPECT_NE(out.find("ttbrenfo: the document " + Document() + " holds " + std::to_string(size) +
                           " bytes, more than the 1073741824 (1 GiB) that a TTX document of this program may take; "
                           "it is not read.\n"),
                  std::string::npos)
            << out;
    }
}
