// One in-program stage of the font build on a program folder, or the plain
// I/O floor of the whole build; run by bench_build.sh, which times them.
//
//   bench_build_stage <program folder> pictures|ttx
//   bench_build_stage <program folder> floor <scratch folder>
//
// pictures: what the picture button does after Yes (old pictures deleted,
// every glyph drawn, frame measured). ttx: what the TTX button writes.
// floor: plain read(2) of every picture, outline and the TTX document and
// font of the folder, and plain write(2) of the same bytes into the scratch
// folder: the least any build of these files costs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Forms.h"
#include "toolkit/mq3sys.h"

namespace fs = std::filesystem;

namespace {

bool ReadPlain(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WritePlain(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

int Floor(const std::string& app, const std::string& scratch)
{
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(app + "/pic"))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    for (const char* f : {"/data/kq2012.ttx", "/data/kq/kq2012.ttf"})
        if (fs::exists(app + f))
            files.push_back(app + f);
    std::string bytes;
    size_t total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!ReadPlain(files[i], bytes) || !WritePlain(scratch + "/" + std::to_string(i), bytes)) {
            std::perror(files[i].c_str());
            return 1;
        }
        total += bytes.size();
    }
    std::printf("%zu files, %zu bytes\n", files.size(), total);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <program folder> pictures|ttx|floor [scratch]\n", argv[0]);
        return 2;
    }
    const std::string app = fs::canonical(argv[1]).string();
    const std::string stage = argv[2];
    if (stage == "floor")
        return argc > 3 ? Floor(app, argv[3]) : 2;

    SetExeFileNameWin(WinPathFromNative(app) + "\\brenfo2012");
    InitSysEnv();
    SysEnv.IniFile = "tool\\kq2012.ini";
    LoadListFile(SysEnv.IniFile, *SysSettings, 1);
    TMemoryMemo memo;
    try {
        if (stage == "pictures") {
            DeleteFilesByMask(SysEnv.AppDir + "pic");
            RenderGlyphPics(SysEnv.AppDir + "pic\\", U8("宋体"), memo);
        } else if (stage == "ttx") {
            WriteTtx("data\\kq2012.ttx", memo);
        } else {
            std::fprintf(stderr, "unknown stage %s\n", stage.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
