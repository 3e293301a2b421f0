/*
 * Tests the folder helpers: wildcard and word-list matching, list filtering, the mapping from a
 * file's type, mode and name to attribute bits, folder listing by kind, deletion by mask and
 * deletion of picture files. Each test builds real entries in a temporary program folder through
 * native paths, then calls the helpers with backslash paths made from the same folder, so every
 * case also checks that translation. Listings are sorted before comparing, since directory order
 * is not fixed. One test installs a message hook and removes it before it ends.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/Forms.h"
#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_folders.h"

namespace {

// Copies the lines and sorts them, so a listing can be compared however the directory enumerates
// its entries.
std::vector<std::string> Sorted(const TStrings& l)
{
    std::vector<std::string> v = l.Lines();
    std::sort(v.begin(), v.end());
    return v;
}

using Names = std::vector<std::string>;

// The result is the part of the name that the "*" covers, matched case-insensitively and anywhere
// in the name. An empty result stands both for no match ("abc" / "xyz") and for a "*" that covers
// nothing (".bmp" / "*.bmp"). A blank mask gives the name back untrimmed.
TEST(MatchWildcard, Table)
{
    const struct {
        const char *name, *mask, *result;
    } cases[] = {
        {"abc.bmp", "*.BMP", "abc"},
        {"xabcd", "ab*", "cd"},
        {"a-b-c", "a*c", "-b-"},
        {"abc", "abc*", ""},
        {"name", "*", "name"},
        {" name ", "", " name "},
        {" name ", "  ", " name "},
        {"abc", "xyz", ""},
        {"abc", "b", "c"},           // no "*": the head alone
        {".bmp", "*.bmp", ""},       // the "*" stands for nothing
        {"a .bmp", "*.bmp", "a"},    // trimmed
        {"a.bmp.old", "*.bmp", "a"}, // found anywhere
        {"a.png", "*.bmp", ""},
        {"a.bmp", "*.*", ""},        // only the first "*" is a wildcard
        {"a.*x", "*.*", "a"},
        {"x[a]y", "[*]", "a"},
        {"x]a[y", "[*]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.mask);
        EXPECT_EQ(MatchWildcard(c.name, c.mask), c.result);
    }
}

// The result tells three outcomes apart. An empty pattern gives 1 for any text. A single word
// gives 2 when found ("bc" in "abc"). A list with "|" gives 1 when any word is found ("|BMP|png|"
// in "x.bmp"). A pattern with no usable word gives 0.
TEST(MatchPatternList, Table)
{
    const struct {
        const char *pattern, *s;
        int result;
    } cases[] = {
        {"", "anything", 1},
        {"", "", 1},
        {"   ", "abc", 0},
        {"|| |", "abc", 0},
        {"bc", "abc", 2},
        {"BC", "abc", 2},
        {"|BMP|png|", "x.bmp", 1},
        {"gif|jpg", "x.bmp", 0},
        {"bmp|png", "X.PNG", 1},
        {"moveto|rlineto|rcurveto", "1 2 3 4 5 6 rcurveto", 1},
        {"moveto|rlineto|rcurveto", "closepath", 0},
        {"| ab|", "x ab", 2},   // one word: the uncovered blank stays and must occur
        {"| ab|", "xab", 0},
        {"|q| ab|", "xab", 1},  // a word list: every word is trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.s);
        EXPECT_EQ(MatchPatternList(c.pattern, c.s), c.result);
    }
}

// With no pattern, lines are trimmed, empty and "*" lines are dropped, and the count kept is
// returned: five lines in, 3 out, with the repeated "b" still there.
TEST(FilterList, EmptyPatternKeepsCleanedLinesInOrder)
{
    TStringList l;
    for (const char* s : {" b ", "", "*", "a", "b"})
        l.Add(s);
    EXPECT_EQ(FilterList("", l, 0), 3);
    EXPECT_EQ(l.Lines(), (Names{"b", "a", "b"}));
}

// With dedupe on, the kept lines come back sorted and unique: the two "a.BMP" lines become one,
// and "c.eps" fails the list, which gives 2.
TEST(FilterList, WordListWithDedupe)
{
    TStringList l;
    for (const char* s : {"b.png", "a.BMP", "a.BMP", "c.eps"})
        l.Add(s);
    EXPECT_EQ(FilterList("bmp|png", l, 1), 2);
    EXPECT_EQ(l.Lines(), (Names{"a.BMP", "b.png"}));
}

// Without dedupe, order and repeats stay, and "y.EPS " is trimmed as it is kept.
TEST(FilterList, SingleWordWithoutDedupeKeepsOrderAndRepeats)
{
    TStringList l;
    for (const char* s : {"z.eps", "a.bmp", "y.EPS ", "z.eps"})
        l.Add(s);
    EXPECT_EQ(FilterList("eps", l, 0), 3);
    EXPECT_EQ(l.Lines(), (Names{"z.eps", "y.EPS", "z.eps"}));
}

// A folder with one entry of each kind that the attribute mapping tells apart.
class FolderFixture : public ::testing::Test {
protected:
    // Builds one entry per case: a plain file, a read-only file, a dot-named file, a folder
    // holding a file, a name without an extension, a pipe, a read-only folder, a dot-named folder
    // and a name with Chinese characters.
    void SetUp() override
    {
        pic = prog.Native("pic");
        WriteNative(pic + "/a.txt", "a");
        WriteNative(pic + "/b.txt", "b");
        ::chmod((pic + "/b.txt").c_str(), 0444);
        WriteNative(pic + "/.c.txt", "c");
        MakeDirNative(pic + "/d");
        WriteNative(pic + "/d/inner.bmp", "x");
        WriteNative(pic + "/e", "e");
        // An ASSERT in SetUp stops the test before its body runs, so no case runs without the
        // pipe.
        ASSERT_EQ(::mkfifo((pic + "/f.bmp").c_str(), 0644), 0);
        MakeDirNative(pic + "/r");
        ::chmod((pic + "/r").c_str(), 0555);
        MakeDirNative(pic + "/.h");
        WriteNative(pic + "/" + "汉字.bmp", "g");
    }
    TempProgramFolder prog;
    std::string pic;
};

// A folder gets faDirectory without faArchive, and a trailing slash does not change that. The pipe
// gets faSysFile alone, and a missing path gives -1 rather than an empty set of bits.
TEST_F(FolderFixture, AttributesFollowTypeModeAndName)
{
    EXPECT_EQ(FileAttributesOf(pic + "/a.txt"), faArchive);
    EXPECT_EQ(FileAttributesOf(pic + "/b.txt"), faArchive | faReadOnly);
    EXPECT_EQ(FileAttributesOf(pic + "/.c.txt"), faArchive | faHidden);
    EXPECT_EQ(FileAttributesOf(pic + "/d"), faDirectory);
    EXPECT_EQ(FileAttributesOf(pic + "/d/"), faDirectory);
    EXPECT_EQ(FileAttributesOf(pic + "/f.bmp"), faSysFile);
    EXPECT_EQ(FileAttributesOf(pic + "/r"), faDirectory | faReadOnly);
    EXPECT_EQ(FileAttributesOf(pic + "/.h"), faDirectory | faHidden);
    EXPECT_EQ(FileAttributesOf(pic + "/missing"), -1);
}

// The list starts with a stale line, so each call must replace the contents rather than append to
// them.
TEST_F(FolderFixture, ListFolderByKind)
{
    const std::string folder = prog.Win() + "pic";
    TStringList l;
    l.Add("old");
    EXPECT_TRUE(ListFolder(folder, l, 0));
    // Kind 0 keeps plain files only: b.txt (read-only), .c.txt (hidden) and the pipe f.bmp are
    // left out.
    EXPECT_EQ(Sorted(l), (Names{"a.txt", "e", U8("汉字.bmp")}));
    EXPECT_TRUE(ListFolder(folder + "\\", l, 0));
    EXPECT_EQ(Sorted(l), (Names{"a.txt", "e", U8("汉字.bmp")}));
    EXPECT_TRUE(ListFolder(folder, l, 1));
    // Kind 1 keeps folders, but r (read-only) and .h (hidden) are left out as well, which leaves
    // only d.
    EXPECT_EQ(Sorted(l), (Names{"d"}));
    EXPECT_TRUE(ListFolder(folder + "\\\\", l, 1));
    EXPECT_EQ(Sorted(l), (Names{"d"}));
    // An unknown kind empties the list. Its return value is not checked here.
    ListFolder(folder, l, 2);
    EXPECT_EQ(l.Count(), 0);
}

// A name GBK cannot hold would come back as another file's name.
TEST(ListFolder, NamesOutsideGbkAreNotListed)
{
    // The file with a literal "?" is the one a lossy conversion of "jörg.bmp" would be taken for,
    // so only it may appear.
    TempProgramFolder prog;
    const std::string pic = prog.Native("pic");
    WriteNative(pic + "/j\xC3\xB6rg.bmp", "x");   // jörg.bmp
    WriteNative(pic + "/j?rg.bmp", "y");
    TStringList l;
    EXPECT_TRUE(ListFolder(prog.Win() + "pic", l, 0));
    EXPECT_EQ(Sorted(l), (Names{"j?rg.bmp"}));
}

// Links take the kind and mode of what they lead to; a link that leads
// nowhere is a plain file. Sockets are system files.
TEST(ListFolder, LinksAndSockets)
{
    // Links are judged by their target's type and mode, but by their own name for hiding:
    // ".hidden-to-file" leads to a plain file and is still left out.
    TempProgramFolder prog;
    const std::string pic = prog.Native("pic");
    WriteNative(pic + "/file", "f");
    WriteNative(pic + "/locked", "l");
    ::chmod((pic + "/locked").c_str(), 0444);
    MakeDirNative(pic + "/dir");
    const struct {
        const char* name;
        const char* target;
    } links[] = {
        {"to-file", "file"}, {"to-locked", "locked"}, {"to-dir", "dir"}, {"nowhere", "missing"}, {".hidden-to-file", "file"},
    };
    for (const auto& l : links)
        ASSERT_EQ(::symlink(l.target, (pic + "/" + l.name).c_str()), 0) << l.name;
    // Binding a Unix socket to a path creates a socket entry in the folder. The socket is closed
    // at the end.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = pic + "/sock";
    // The zero-filled address keeps the byte after the copied path as the terminator, so the path
    // must be shorter than sun_path.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::symlink("sock", (pic + "/to-sock").c_str()), 0);

    EXPECT_EQ(FileAttributesOf(pic + "/sock"), faSysFile);
    EXPECT_EQ(FileAttributesOf(pic + "/to-sock"), faSysFile);
    EXPECT_EQ(FileAttributesOf(pic + "/to-dir"), faDirectory);
    EXPECT_EQ(FileAttributesOf(pic + "/to-locked"), faArchive | faReadOnly);
    EXPECT_EQ(FileAttributesOf(pic + "/nowhere"), faArchive);

    const std::string folder = prog.Win() + "pic";
    TStringList l;
    EXPECT_TRUE(ListFolder(folder, l, 0));
    // Kind 0 drops the read-only file and the link to it, the hidden link and both socket entries.
    // The dangling link stays, as a plain file.
    EXPECT_EQ(Sorted(l), (Names{"file", "nowhere", "to-file"}));
    EXPECT_TRUE(ListFolder(folder, l, 1));
    EXPECT_EQ(Sorted(l), (Names{"dir", "to-dir"}));
    // Every kind of entry is let through by the full set of bits.
    l.Clear();
    // With faAnyFile, every entry is listed, even the hidden, read-only and socket entries that
    // kinds 0 and 1 leave out.
    EXPECT_TRUE(BuildFileList(folder + "\\*.*", faAnyFile, l));
    EXPECT_EQ(Sorted(l), (Names{".hidden-to-file", "dir", "file", "locked", "nowhere", "sock", "to-dir", "to-file",
                                "to-locked", "to-sock"}));
    ::close(sock);
}

TEST_F(FolderFixture, ListFolderOfMissingFolderClearsTheList)
{
    // A folder that does not exist and a drive letter that is not mapped both give false and leave
    // the list empty.
    for (const std::string& folder : {prog.Win() + "nothere", std::string("q:\\pic")}) {
        SCOPED_TRACE(folder);
        TStringList l;
        l.Add("old");
        EXPECT_FALSE(ListFolder(folder, l, 0));
        EXPECT_EQ(l.Count(), 0);
    }
}

TEST_F(FolderFixture, DeleteFilesByMask)
{
    // Each mask runs on a fresh copy of the folder; the survivors are listed.
    const Names always{".c.txt", ".h", "b.txt", "d", "f.bmp", "r"};
    // Adds the entries that no mask may delete to the survivors of one case, then sorts them like
    // the listing.
    auto with = [&](Names extra) {
        extra.insert(extra.end(), always.begin(), always.end());
        std::sort(extra.begin(), extra.end());
        return extra;
    };
    const struct {
        std::string mask;
        Names left;
    } cases[] = {
        {"pic", with({})},
        {"\\pic\\", with({})},
        {"  pic  ", with({})},
        {prog.Win() + "pic", with({})},
        {"pic\\*.bmp", with({"a.txt", "e"})},
        {"pic\\*.TXT", with({"e", "汉字.bmp"})},
        {"pic\\*.*", with({"a.txt", "e", "汉字.bmp"})},
        {"pic\\汉*", with({"a.txt", "e"})},
        {"pic\\e*", with({"a.txt", "e", "汉字.bmp"})},    // "*" stands for nothing
        {"pic\\*字.bmp", with({"a.txt", "e"})},
        {"nothere\\*.bmp", with({"a.txt", "e", "汉字.bmp"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // Rewrites the three deletable files before each mask, so every case starts from the same
        // folder.
        for (const char* n : {"a.txt", "e", "汉字.bmp"})
            WriteNative(pic + "/" + n, "x");
        // A bare folder name, with or without slashes or blanks, deletes every deletable file in
        // it. Read-only, hidden, folder and pipe entries survive every mask.
        DeleteFilesByMask(U8(c.mask));
        Names left;
        for (const auto& e : std::filesystem::directory_iterator(pic))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        // Deletion does not go into subfolders.
        EXPECT_TRUE(ExistsNative(pic + "/d/inner.bmp"));
    }
}

// "*.bmp" is found anywhere in the name, so "a.bmp.old" goes too, while "a.png" stays.
TEST(DeleteFilesByMask, DriveMappedFolder)
{
    TempDir root;
    MakeDirNative(root.Native("x/pic"));
    WriteNative(root.Native("x/pic/a.bmp"), "a");
    WriteNative(root.Native("x/pic/a.bmp.old"), "a");
    WriteNative(root.Native("x/pic/a.png"), "a");
    MapDrive('c', root.Path());
    DeleteFilesByMask("C:\\x\\pic\\*.bmp");
    // Clears the mapping right after the call, so later tests do not resolve "C:" to this
    // temporary folder.
    MapDrive('c', "");
    EXPECT_FALSE(ExistsNative(root.Native("x/pic/a.bmp")));
    EXPECT_FALSE(ExistsNative(root.Native("x/pic/a.bmp.old")));
    EXPECT_TRUE(ExistsNative(root.Native("x/pic/a.png")));
}

// The picture folder may be a link to another disk that holds the user's
// own files: only what the program and its tracer make there goes.
TEST(DeletePictureFiles, DeletesOnlyPicturesAndOutlinesThroughALinkOrNot)
{
    // When linked, pic is replaced by a link to another folder, and the files are written into and
    // checked in that target.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "pic is a link" : "pic is a folder");
        TempProgramFolder prog;
        TempDir elsewhere;
        std::string pic = prog.Native("pic");
        if (linked) {
            std::filesystem::remove(pic);
            ASSERT_EQ(::symlink(elsewhere.Path().c_str(), pic.c_str()), 0);
            pic = elsewhere.Path();
        }
        for (const char* n : {"thesis.txt", "notes.odt", "a.bmp", "b_qwert.bmp", "C.PNG", "a.eps", "x.EPS.part",
                              "d.jpg", "a.bmp.old", "eps", ".h.bmp", "uni4E00.bmp"})
            WriteNative(pic + "/" + n, "x");
        MakeDirNative(pic + "/sub.bmp");
        WriteNative(pic + "/sub.bmp/inner.bmp", "x");
        TMemoryMemo memo;
        EXPECT_EQ(DeletePictureFiles(prog.Win() + "pic", memo), 0);
        // Hidden pictures, folders, files that only end in ".old" and the bare name "eps" stay.
        // "x.EPS.part" and "C.PNG" go. A return of 0 means nothing stayed, and the memo stays
        // empty.
        EXPECT_EQ(FolderEntries(pic), (Names{".h.bmp", "a.bmp.old", "d.jpg", "eps", "notes.odt", "sub.bmp", "thesis.txt"}));
        EXPECT_TRUE(ExistsNative(pic + "/sub.bmp/inner.bmp"));
        EXPECT_EQ(memo.LineCount(), 0);
    }
}

// A picture that stays would be taken for the glyph's own: each one that
// stays is named.
TEST(DeletePictureFiles, NamesThePicturesThatStay)
{
    TempProgramFolder prog;
    const std::string pic = prog.Native("pic");
    for (const char* n : {"uni0041.bmp", "r2.eps", "r3.bmp", "r4.bmp", "r5.bmp", "r6.png"}) {
        WriteNative(pic + "/" + n, "old");
        ::chmod((pic + "/" + n).c_str(), 0444);
    }
    ASSERT_EQ(::mkfifo((pic + "/f.bmp").c_str(), 0644), 0);
    WriteNative(pic + "/gone.bmp", "x");
    WriteNative(pic + "/keep.txt", "x");
    ::chmod((pic + "/keep.txt").c_str(), 0444);
    TMemoryMemo memo;
    // The six read-only pictures and the pipe stay, which makes 7. keep.txt is read-only too, but
    // it is no picture, so it is neither deleted nor counted.
    EXPECT_EQ(DeletePictureFiles(prog.Win() + "pic", memo), 7);
    EXPECT_EQ(FolderEntries(pic),
              (Names{"f.bmp", "keep.txt", "r2.eps", "r3.bmp", "r4.bmp", "r5.bmp", "r6.png", "uni0041.bmp"}));
    // The first five names in sorted byte order are named and the rest are elided, which leaves
    // uni0041.bmp and r6.png out of the line.
    EXPECT_EQ(memo.Lines.Lines(), (Names{"old files in the picture folder that could not be deleted: 7 "
                                         "(f.bmp, r2.eps, r3.bmp, r4.bmp, r5.bmp, ...)"}));

    // Only one stays: no ellipsis.
    for (const char* n : {"r2.eps", "r3.bmp", "r4.bmp", "r5.bmp", "r6.png", "f.bmp"})
        std::filesystem::remove(pic + "/" + n);
    memo.Clear();
    // With one picture left, the count is 1 and the line has no ellipsis.
    EXPECT_EQ(DeletePictureFiles(prog.Win() + "pic", memo), 1);
    EXPECT_EQ(memo.Lines.Lines(), (Names{"old files in the picture folder that could not be deleted: 1 (uni0041.bmp)"}));
}

// Deleting thousands of pictures takes seconds: the window's messages are
// handled while the files go, not only before or after.
TEST(DeleteFilesByMask, HandlesWindowMessagesWhileDeleting)
{
    TempProgramFolder prog;
    const int count = 40;
    for (int i = 0; i < count; ++i)
        WriteNative(prog.Native("pic/p" + std::to_string(i) + ".bmp"), "x");
    std::vector<int> leftAtPump;
    // Records how many entries are still in the folder at each pump.
    SetProcessMessagesHook([&] {
        leftAtPump.push_back(static_cast<int>(
            std::distance(std::filesystem::directory_iterator(prog.Native("pic")), std::filesystem::directory_iterator())));
    });
    DeleteFilesByMask(prog.Win() + "pic");
    // The hook holds references to locals of this test, so it must be removed before they go out
    // of scope.
    SetProcessMessagesHook(nullptr);
    ASSERT_FALSE(leftAtPump.empty());
    // Pumped between the first deletion and the last, all along the way.
    EXPECT_GE(leftAtPump.size(), static_cast<size_t>(count / 10));
    EXPECT_TRUE(std::any_of(leftAtPump.begin(), leftAtPump.end(), [&](int n) { return n > 0 && n < count; }));
    EXPECT_TRUE(std::filesystem::is_empty(prog.Native("pic")));
}

} // namespace
