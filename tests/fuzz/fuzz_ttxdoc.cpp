// The TTX stage over a glyph table, a settings file and two outline files
// of any bytes (the input split at its first three pairs of zero bytes;
// the table's picture names a and b find the outlines, and a finds a
// picture with ink). Whatever they hold, the stage either writes a
// document that an XML parser reads whole, or ends in an error that names
// one of its files.
#include <expat.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

namespace {

// The naming table of a font, every placeholder in it.
const char* const kTemplate =
    "<name>\r\n"
    "<namerecord nameID=\"1\" platformID=\"3\" platEncID=\"1\" langID=\"0x409\">\r\n<q_nam>\r\n</namerecord>\r\n"
    "<namerecord nameID=\"2\" platformID=\"3\" platEncID=\"1\" langID=\"0x409\">\r\n<q_subNam>\r\n</namerecord>\r\n"
    "<namerecord nameID=\"3\" platformID=\"3\" platEncID=\"1\" langID=\"0x409\">\r\n<q_nam9> <q_autor> <q_ver> "
    "<q_url> <q_psNam> <q_fid> <q_cpy>\r\n</namerecord>\r\n"
    "<namerecord nameID=\"1\" platformID=\"3\" platEncID=\"1\" langID=\"0x804\">\r\n<q_cnam> <q_cnam9> <q_cfid> "
    "<q_ccpy> <q_cautor>\r\n</namerecord>\r\n"
    "</name>\r\n";

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_ttxdoc: %s\n", what);
        std::abort();
    }
}

void Write(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "cannot write a fixture");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A program folder of its own, removed when the run ends.
struct Folder {
    std::string native;
    Folder()
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/fuzz_ttxdoc_XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        native = tmpl;
        for (const char* d : {"/tool", "/pic", "/data"})
            ::mkdir((native + d).c_str(), 0755);
        Write(native + "/tool/kq2012gtbl.dat", kTemplate);
    }
    ~Folder()
    {
        for (const char* f : {"/tool/kq2012gtbl.dat", "/tool/kq2012gdat.dat", "/tool/kq2012.ini", "/pic/a.eps",
                              "/pic/b.eps", "/pic/a.bmp", "/data/kq2012.ttx", "/data/kq2012.ttx.tmp"})
            ::unlink((native + f).c_str());
        for (const char* d : {"/tool", "/pic", "/data", ""})
            ::rmdir((native + d).c_str());
    }
};

bool WellFormed(const std::string& doc)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    const bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    if (!ok)
        std::fprintf(stderr, "fuzz_ttxdoc: line %lu: %s\n", static_cast<unsigned long>(XML_GetCurrentLineNumber(p)),
                     XML_ErrorString(XML_GetErrorCode(p)));
    XML_ParserFree(p);
    return ok;
}

std::string ReadAll(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

} // namespace

// fontconfig keeps a few bytes of its first font lookup to the end of the
// process; that is no leak of the stage.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    static TStringList store;
    static const bool picture = [] {
        TBitmap32 b;
        b.SetSize(256, 256);
        b.Clear(0x00FFFFFF);
        for (int y = 40; y < 200; ++y)
            for (int x = 30; x < 90; ++x)
                b.SetPixel(x, y, 0xFF000000);
        SaveGraphicFile(WinPathFromNative(folder.native) + "\\pic\\a.bmp", b);
        return true;
    }();
    (void)picture;
    SysSettings = &store;
    SysEnv.AppDir = WinPathFromNative(folder.native) + "\\";
    SysEnv.IniFile = "tool\\kq2012.ini";

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t at = 0;
    while (parts.size() < 3) {
        const size_t sep = bytes.find(std::string("\0\0", 2), at);
        if (sep == std::string::npos)
            break;
        parts.push_back(bytes.substr(at, sep - at));
        at = sep + 2;
    }
    parts.push_back(bytes.substr(at));
    parts.resize(4);

    const std::string& n = folder.native;
    Write(n + "/tool/kq2012gdat.dat", parts[0]);
    Write(n + "/tool/kq2012.ini", parts[1]);
    Write(n + "/pic/a.eps", parts[2]);
    Write(n + "/pic/b.eps", parts[3]);
    ::unlink((n + "/data/kq2012.ttx").c_str());
    store.Clear();
    LoadListFile(SysEnv.IniFile, store, 1);

    TMemoryMemo memo;
    try {
        WriteTtx("data\\kq2012.ttx", memo);
    } catch (const Exception& e) {
        const std::string& m = e.Message();
        bool named = false;
        for (const char* f : {"/data/kq2012.ttx", "/tool/kq2012gdat.dat", "/tool/kq2012gtbl.dat",
                              "/tool/kq2012.ini", "/pic/a.eps", "/pic/b.eps"})
            named = named || m.find("\"" + Utf8ToAnsi(n + f) + "\"") != std::string::npos;
        if (!named)
            std::fprintf(stderr, "fuzz_ttxdoc: %s\n", m.c_str());
        Check(named, "an error that names no file");
        Check(ReadAll(n + "/data/kq2012.ttx").empty(), "a document left after an error");
        return 0;
    }
    Check(WellFormed(ReadAll(n + "/data/kq2012.ttx")), "the document is not well-formed XML");
    return 0;
}
