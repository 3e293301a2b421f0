#include "tests/support/TestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/FileIO.h"
#include "toolkit/mq3sys_env.h"

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string tmpl = (fs::temp_directory_path() / "kqtest-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Restore write bits that a test may have taken away, then remove.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TempDir::Win() const { return WinPathFromNative(path_) + "\\"; }

TStringList ListOf(const std::vector<std::string>& lines)
{
    TStringList l;
    for (const auto& s : lines)
        l.Add(s);
    return l;
}

std::string ReadNative(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteNative(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

bool ExistsNative(const std::string& path) { return fs::exists(path); }

void MakeDirNative(const std::string& path) { fs::create_directories(path); }

TempProgramFolder::TempProgramFolder()
{
    for (const char* d : {"tool", "pic", "data"})
        MakeDirNative(Native(d));
    SysEnv.AppDir = Win();
    SysEnv.IniFile = "tool\\kq2012.ini";
    SysEnv.LogCounter = 0;
    if (!SysSettings)
        SysSettings = new TStringList;
    SysSettings->Clear();
}

TempProgramFolder::~TempProgramFolder()
{
    // A window destroyed during the test has freed the store already.
    if (SysSettings)
        SysSettings->Clear();
}

int RunCapture(const std::string& Command, std::string& Out)
{
    Out.clear();
    FILE* p = ::popen(Command.c_str(), "r");
    if (!p)
        return -1;
    char buf[256];
    while (size_t k = std::fread(buf, 1, sizeof buf, p))
        Out.append(buf, k);
    return ::pclose(p);
}
