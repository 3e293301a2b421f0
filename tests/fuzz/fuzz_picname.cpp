// A picture name of any bytes, as the glyph table hands it to the picture
// stage. A name that the plain-name check accepts makes its picture file
// inside the picture folder, on the first try and when the name is taken.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/FileIO.h"
#include "platform/GR32.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_pictures.h"

namespace {

void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz_picname: %s: %s\n", what, detail.c_str());
    std::abort();
}

// A folder of its own under the temporary folder, with the picture folder
// inside it; removed when the run ends.
struct Folder {
    std::string root, pic;
    Folder()
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/fuzz_picname_XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        root = tmpl;
        pic = root + "/pic";
        ::mkdir(pic.c_str(), 0755);
    }
    ~Folder()
    {
        Empty(pic);
        ::rmdir(pic.c_str());
        Empty(root);
        ::rmdir(root.c_str());
    }
    static std::vector<std::string> Names(const std::string& dir)
    {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    out.push_back(e->d_name);
            ::closedir(d);
        }
        return out;
    }
    static void Empty(const std::string& dir)
    {
        for (const std::string& n : Names(dir))
            ::unlink((dir + "/" + n).c_str());
    }
};

Folder& TheFolder()
{
    static Folder f;
    return f;
}

const TBitmap32& Picture()
{
    static TBitmap32 bmp = [] {
        TBitmap32 b;
        b.SetSize(2, 2);
        b.Clear(0x00FFFFFF);
        return b;
    }();
    return bmp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    if (!IsPlainFileName(name))
        return 0;
    Folder& f = TheFolder();
    const std::string picDir = WinPathFromNative(f.pic) + "\\";
    // Twice: the second file takes the no-overwrite name beside the first.
    for (int i = 0; i < 2; ++i) {
        try {
            SaveGraphicFile(picDir + name + ".bmp", Picture());
        } catch (const Exception& e) {
            Fail("an accepted name cannot be created", e.Message());
        }
    }
    const std::vector<std::string> made = Folder::Names(f.pic);
    const std::vector<std::string> besides = Folder::Names(f.root);
    if (made.size() != 2)
        Fail("the picture folder does not hold both pictures", std::to_string(made.size()));
    if (besides.size() != 1)
        Fail("a file was made outside the picture folder", std::to_string(besides.size()));
    for (const std::string& m : made)
        if (m[0] == '.' || m.size() < 4 || m.compare(m.size() - 4, 4, ".bmp") != 0)
            Fail("a picture is hidden or lost its extension", m);
    Folder::Empty(f.pic);
    return 0;
}
