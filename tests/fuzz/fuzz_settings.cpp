// A settings file of any bytes, loaded the way the settings store is, read by
// key as the window and the stages read it, then given one more value (the
// file's first line split at its first "=") and saved and loaded again: what
// the file gives back is what the store held. Every other save finds a link
// to a file outside the program folder at the file's name: it is replaced,
// and the file it led to stays as it was. A FIFO or a device link at the
// file's name is refused at once, with the file named.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/FileIO.h"
#include "tests/fuzz/SpecialFiles.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

namespace {

// A program folder of its own, removed when the run ends.
struct Folder {
    std::string native;
    Folder()
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/fuzz_settings_XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        native = tmpl;
        ::mkdir((native + "/tool").c_str(), 0755);
    }
    ~Folder()
    {
        ::unlink((native + "/tool/kq2012.ini").c_str());
        ::unlink((native + "/outside.ini").c_str());
        ::rmdir((native + "/tool").c_str());
        ::rmdir(native.c_str());
    }
};

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_settings: %s\n", what);
        std::abort();
    }
}

const std::string kBom = "\xEF\xBB\xBF";

bool HoldsBreakMarker(const TStringList& l)
{
    for (int i = 0; i < l.Count(); ++i)
        if (PosCI("<q_scr>", l[i]) > 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    static TStringList store;
    SysSettings = &store;
    SysEnv.AppDir = WinPathFromNative(folder.native) + "\\";
    SysEnv.IniFile = "tool\\kq2012.ini";

    // As the loader does, a UTF-8 byte-order mark before the first line is
    // dropped.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.starts_with(kBom))
        bytes.erase(0, 3);
    store.SetText(bytes);
    CleanList(store);
    std::string firstKey;
    if (store.Count() > 0)
        firstKey = store[0].substr(0, store[0].find('='));
    for (const std::string& key : {std::string("nam"), std::string("CNAM"), std::string("q_x1"),
                                   std::string("q_vy9"), std::string(""), firstKey}) {
        const std::string v = ListValueStr(store, key);
        Check(v != "nil", "\"nil\" read back as itself");
        try {
            ListValueInt(store, key);
        } catch (const EConvertError&) {
            // a value that looks numeric but is no 32-bit integer
        }
    }

    // The first raw line of the input, split at its first "=", is set.
    const std::string first = bytes.substr(0, bytes.find_first_of("\r\n"));
    const size_t eq = first.find('=');
    const std::string key = Trim(first.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : first.substr(eq + 1);
    const bool plainKey = !key.empty() && key != "*";
    if (plainKey)
        SetSysSetting(key, value);

    const std::string ini = folder.native + "/tool/kq2012.ini";
    const std::string outside = folder.native + "/outside.ini";
    const bool linked = size % 2 == 1;
    if (linked) {
        FILE* f = std::fopen(outside.c_str(), "wb");
        Check(f && std::fputs("keep=1\r\n", f) >= 0 && std::fclose(f) == 0, "the outside file cannot be made");
        ::unlink(ini.c_str());
        Check(::symlink(outside.c_str(), ini.c_str()) == 0, "the link cannot be made");
    }
    try {
        SaveSysSettings();
    } catch (const Exception& e) {
        Check(false, "the settings file cannot be saved");
    }
    if (linked) {
        struct stat st {};
        Check(::lstat(ini.c_str(), &st) == 0 && S_ISREG(st.st_mode), "the link at the file's name was kept");
        char buf[16] = {};
        FILE* f = std::fopen(outside.c_str(), "rb");
        const size_t got = f ? std::fread(buf, 1, sizeof buf, f) : 0;
        if (f)
            std::fclose(f);
        Check(std::string(buf, got) == "keep=1\r\n", "the save wrote through a link");
    }
    TStringList loaded;
    LoadListFile(SysEnv.IniFile, loaded, 1);
    // A first line that itself begins with the mark loses it on loading.
    const bool marker = HoldsBreakMarker(store) || (store.Count() > 0 && store[0].starts_with(kBom));
    special_files::CheckRefused(folder.native + "/tool/kq2012.ini", static_cast<int>(size), [] {
        TStringList l;
        LoadListFile(SysEnv.IniFile, l, 1);
    });
    if (marker)
        return 0;   // the marker is saved as a line break, by design
    Check(loaded.Lines() == store.Lines(), "the saved store loads back different");
    // Saving trims each line, so a value's trailing blanks are lost; "nil"
    // with blanks behind it then reads back empty, as the store has it.
    if (plainKey && Trim(value) != "nil")
        Check(Trim(ListValueStr(loaded, key)) == Trim(value), "a value set, saved and loaded reads back different");
    return 0;
}
