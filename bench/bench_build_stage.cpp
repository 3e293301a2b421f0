// One in-program stage of the font build on a program folder, or the plain
// I/O floor of the whole build; run by bench_build.sh, which times them.
//
//   bench_build_stage <program folder> pictures|ttx
//   bench_build_stage <program folder> floor <scratch folder>
//
//   program folder  a built program folder (build/app or a copy), relative or full
//   scratch folder  an empty folder for the floor's writes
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
#include <system_error>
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
    if (files.empty() || total == 0) {
        std::fprintf(stderr, "bench_build_stage: no pictures, outlines or document in %s to read\n", app.c_str());
        return 1;
    }
    std::printf("%zu files, %zu bytes\n", files.size(), total);
    return 0;
}

} // namespace

int Usage()
{
    std::fprintf(stderr, "usage: bench_build_stage <program folder> pictures|ttx\n"
                         "       bench_build_stage <program folder> floor <scratch folder>\n"
                         "  program folder  a built program folder (build/app or a copy)\n"
                         "  scratch folder  an empty folder for the floor's writes\n");
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string stage = argv[2];
    if (stage != "pictures" && stage != "ttx" && stage != "floor")
        return Usage();
    if ((stage == "floor") != (argc == 4) || argc > 4)
        return Usage();
    std::error_code ec;
    const fs::path dir = fs::canonical(argv[1], ec);
    if (ec || !fs::is_directory(dir / "tool") || !fs::is_directory(dir / "pic")) {
        std::fprintf(stderr, "bench_build_stage: %s is no program folder (it holds no tool/ and pic/)\n", argv[1]);
        return 1;
    }
    const std::string app = dir.string();
    if (stage == "floor") {
        const fs::path scratch = fs::absolute(argv[3], ec);
        if (ec || !fs::is_directory(scratch)) {
            std::fprintf(stderr, "bench_build_stage: the scratch folder %s is no folder\n", argv[3]);
            return 1;
        }
        return Floor(app, scratch.string());
    }

    SetExeFileNameWin(WinPathFromNative(app) + "\\brenfo2012");
    InitSysEnv();
    SysEnv.IniFile = "tool\\kq2012.ini";
    LoadListFile(SysEnv.IniFile, *SysSettings, 1);
    TMemoryMemo memo;
    try {
        if (stage == "pictures") {
            TStringList table;
            LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);
            if (table.Count() == 0) {
                std::fprintf(stderr, "bench_build_stage: no glyph table lines in %s/tool\n", app.c_str());
                return 1;
            }
            DeleteFilesByMask(SysEnv.AppDir + "pic");
            RenderGlyphPics(SysEnv.AppDir + "pic\\", SourceFontName(), memo);
            if (fs::is_empty(dir / "pic")) {
                std::fprintf(stderr, "bench_build_stage: no picture drawn from %d table lines\n", table.Count());
                return 1;
            }
        } else {
            WriteTtx("data\\kq2012.ttx", memo);
            // As every press ends: the settings are saved, with the source
            // font's line metrics that the compiler takes.
            SaveSysSettings();
            if (fs::file_size(dir / "data" / "kq2012.ttx", ec) == 0 || ec) {
                std::fprintf(stderr, "bench_build_stage: no TTX document written\n");
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
