// A file with other names too is never rewritten in place: a save gives the
// name a file of its own, or refuses where the folder takes no new file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"
#include "toolkit/mq3sys_env.h"

namespace {

TEST(HardLinkedSettings, SaveNeverChangesTheFilesOtherNames)
{
    for (const bool folderOpen : {true, false}) {
        TempProgramFolder app;
        TempDir outside;
        for (const std::string& d : {app.Path(), outside.Path()})
            std::filesystem::permissions(d, std::filesystem::perms(0755));
        const std::string other = outside.Native("notes.txt");
        const std::string ini = app.Native("tool/kq2012.ini");
        WriteNative(other, "keep=1\r\n");
        GiveToUnprivileged(other);
        ASSERT_EQ(::link(other.c_str(), ini.c_str()), 0);
        if (folderOpen)
            GiveToUnprivileged(app.Native("tool"));
        ::chmod(app.Native("tool").c_str(), folderOpen ? 0755 : 0555);
        SysSettings->Clear();
        SysSettings->Add("nam=new");

        const std::string out = RunUnprivileged([] {
            SaveSysSettings();
            return std::string("saved");
        });
        ::chmod(app.Native("tool").c_str(), 0755);
        EXPECT_EQ(ReadNative(other), "keep=1\r\n") << folderOpen;
        if (folderOpen) {
            EXPECT_EQ(out, "saved");
            EXPECT_EQ(ReadNative(ini), "nam=new\r\n\r\n");
        } else {
            EXPECT_NE(out.find("\"" + ini + "\": it has other names too"), std::string::npos) << out;
            EXPECT_EQ(ReadNative(ini), "keep=1\r\n");
        }
    }
}

} // namespace
