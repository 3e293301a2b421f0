#include "platform/FontLookup.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Classes.h"
#include "platform/CodePage.h"

FontFace::~FontFace()
{
    if (face)
        FT_Done_Face(face);
}

bool FontFace::SetPixelsPerEm(int px)
{
    if (px == ppem)
        return true;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0)
        return false;
    ppem = px;
    // The cell's ascent as the Windows text metrics give it: the OS/2
    // table's Windows ascent, else the horizontal header's.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long long units = os2 && os2->version != 0xFFFF ? os2->usWinAscent : face->ascender;
    const long long upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    ascender = static_cast<int>((units * px + upem / 2) / upem);
    return true;
}

int FontFace::PixelsPerEm(int size) const
{
    long long px;
    if (size == 0) {
        px = (8LL * 96 + 36) / 72;
    } else if (size > 0) {
        px = (static_cast<long long>(size) * 96 + 36) / 72;
    } else {
        const long long cell = (-static_cast<long long>(size) * 96 + 36) / 72;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        long long units = os2 && os2->version != 0xFFFF ? os2->usWinAscent + os2->usWinDescent
                                                        : face->ascender - face->descender;
        const long long upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
        px = units > 0 ? (cell * upem + units / 2) / units : cell;
    }
    return static_cast<int>(std::clamp<long long>(px, 1, 0xFFFF));
}

namespace {

const char* const kDefaultLang = "zh-cn";

bool IsSongName(const std::string& ansiName)
{
    const std::string n = AsciiLower(ansiName);
    static const std::string song = U8("宋体");
    static const std::string newSong = U8("新宋体");
    return n == song || n == newSong || n == "simsun" || n == "nsimsun";
}

// The program's own alias: Song (Ming) style CJK families first.
const char* const kSongFamilies[] = {
    "AR PL UMing CN",    "AR PL UMing TW",     "AR PL UMing HK",     "AR PL New Sung",
    "AR PL SungtiL GB",  "Noto Serif CJK SC",  "Source Han Serif SC", "Source Han Serif CN",
    "Noto Serif CJK TC", "Source Han Serif TC", "Noto Serif CJK JP",  "Source Han Serif",
};

// Family names as fontconfig matches them: letter case and blanks aside.
bool SameFamily(const std::string& a, const std::string& b)
{
    auto squeezed = [](const std::string& s) {
        std::string r;
        for (char c : s)
            if (c != ' ')
                r += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return r;
    };
    return squeezed(a) == squeezed(b);
}

// A font file's path, with ":index" for a face of a collection: the file
// when it is there as written, else the path before a last ":" and digits.
bool SplitFontPath(const std::string& utf8, std::string& file, int& index)
{
    if (utf8.empty() || utf8[0] != '/')
        return false;
    struct stat st {};
    file = utf8;
    index = 0;
    if (::stat(utf8.c_str(), &st) == 0)
        return true;
    const size_t colon = utf8.rfind(':');
    if (colon == std::string::npos || colon + 1 == utf8.size() || utf8.size() - colon > 6 ||
        utf8.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return true;
    file = utf8.substr(0, colon);
    index = std::stoi(utf8.substr(colon + 1));
    return true;
}

// fontconfig's best outline font for the name; for the Song names one that
// holds CJK ideographs when any does. Empty file when there is none. A
// family asked for by name and not among the chosen font's families is
// said in substituted.
void FindFontFile(const std::string& ansiName, std::string& file, int& index, bool& substituted)
{
    substituted = false;
    std::string pathFile;
    int pathIndex = 0;
    if (SplitFontPath(AnsiToUtf8(ansiName), pathFile, pathIndex)) {
        if (::access(pathFile.c_str(), R_OK) == 0) {
            file = pathFile;
            index = pathIndex;
        }
        return;
    }
    static const bool ready = FcInit() == FcTrue;
    if (!ready)
        return;
    const bool song = IsSongName(ansiName);
    FcPattern* pat = FcPatternCreate();
    if (song) {
        // The name itself first: a fontconfig alias of the user's for it
        // (宋体 -> another installed font) then wins over the built-in list.
        const std::string utf8 = AnsiToUtf8(ansiName);
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
        for (const char* fam : kSongFamilies)
            FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam));
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    } else if (!ansiName.empty()) {
        const std::string utf8 = AnsiToUtf8(ansiName);
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    } else {
        // The default font, as on a Chinese desktop.
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(kDefaultLang));
    }
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    FcPatternDestroy(pat);
    if (!set)
        return;

    FcPattern* chosen = nullptr;
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (int i = 0; i < set->nfont && !chosen; ++i) {
            FcPattern* f = set->fonts[i];
            FcBool outline = FcFalse;
            if (FcPatternGetBool(f, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
                continue;
            if (pass == 0 && song) {
                FcCharSet* cs = nullptr;
                if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, 0x4E00))
                    continue;
            }
            chosen = f;
        }
    }
    FcChar8* path = nullptr;
    if (chosen && FcPatternGetString(chosen, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
        int idx = 0;
        FcPatternGetInteger(chosen, FC_INDEX, 0, &idx);
        index = idx;
        if (!song && !ansiName.empty()) {
            const std::string asked = AnsiToUtf8(ansiName);
            FcChar8* fam = nullptr;
            substituted = true;
            for (int n = 0; FcPatternGetString(chosen, FC_FAMILY, n, &fam) == FcResultMatch; ++n)
                if (SameFamily(reinterpret_cast<const char*>(fam), asked))
                    substituted = false;
        }
    }
    FcFontSetDestroy(set);
}

} // namespace

namespace {

struct FallbackFont {
    std::string file;
    int index = 0;
    FcCharSet* chars = nullptr;   // owned by the set below
};

// fontconfig's list for the default family and language, best first: the
// fonts that a Chinese desktop falls back to, character by character.
const std::vector<FallbackFont>& DefaultFallbacks()
{
    static const std::vector<FallbackFont> fonts = [] {
        std::vector<FallbackFont> out;
        if (FcInit() != FcTrue)
            return out;
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(kDefaultLang));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        // Kept for the program's life: the character sets point into it.
        static FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
        FcPatternDestroy(pat);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* f = set->fonts[i];
            FcBool outline = FcFalse;
            FcChar8* path = nullptr;
            FallbackFont font;
            if (FcPatternGetBool(f, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline ||
                FcPatternGetString(f, FC_FILE, 0, &path) != FcResultMatch ||
                FcPatternGetCharSet(f, FC_CHARSET, 0, &font.chars) != FcResultMatch)
                continue;
            font.file = reinterpret_cast<const char*>(path);
            FcPatternGetInteger(f, FC_INDEX, 0, &font.index);
            out.push_back(std::move(font));
        }
        return out;
    }();
    return fonts;
}


// The font file that fontconfig chose for a name, mapped into memory once
// for the life of the program; every thread's faces read the same pages.
struct FontFile {
    std::string path;
    const FT_Byte* data = nullptr;
    size_t size = 0;
    int index = 0;
    bool substituted = false;
};

const FontFile& FontFileFor(const std::string& ansiName)
{
    static std::mutex lock;
    static std::map<std::string, FontFile> files;
    std::lock_guard<std::mutex> hold(lock);
    auto it = files.find(ansiName);
    if (it != files.end())
        return it->second;
    FontFile f;
    std::string path;
    FindFontFile(ansiName, path, f.index, f.substituted);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            f.data = static_cast<const FT_Byte*>(p);
            f.size = static_cast<size_t>(st.st_size);
        }
    }
    if (fd >= 0)
        ::close(fd);
    f.path = path;
    return files.emplace(ansiName, f).first->second;
}

// FreeType's library and faces serve one thread each, so that pictures can
// be drawn on several threads at once.
struct ThreadFonts {
    FT_Library library = nullptr;
    std::map<std::string, std::unique_ptr<FontFace>> faces;
    // The default font's fallbacks by their place in its list; null where
    // the file would not open.
    std::map<size_t, std::unique_ptr<FontFace>> fallbacks;

    ThreadFonts()
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~ThreadFonts()
    {
        faces.clear();
        fallbacks.clear();
        if (library)
            FT_Done_FreeType(library);
    }
};

ThreadFonts& Fonts()
{
    thread_local ThreadFonts fonts;
    return fonts;
}

} // namespace

FT_Library FontLibrary() { return Fonts().library; }

FontFace* FaceFor(const std::string& ansiName)
{
    ThreadFonts& fonts = Fonts();
    auto it = fonts.faces.find(ansiName);
    if (it != fonts.faces.end())
        return it->second.get();
    std::unique_ptr<FontFace> entry;
    const FontFile& file = FontFileFor(ansiName);
    FT_Face face = nullptr;
    if (file.data && fonts.library &&
        FT_New_Memory_Face(fonts.library, file.data, static_cast<FT_Long>(file.size), file.index, &face) == 0) {
        entry = std::make_unique<FontFace>();
        entry->face = face;
    }
    FontFace* result = entry.get();
    fonts.faces.emplace(ansiName, std::move(entry));
    return result;
}

FontFace* FaceForChar(const std::string& ansiName, FontFace& primary, char32_t cp)
{
    if (!ansiName.empty() || FT_Get_Char_Index(primary.face, cp) != 0)
        return &primary;
    ThreadFonts& fonts = Fonts();
    const std::vector<FallbackFont>& list = DefaultFallbacks();
    for (size_t i = 0; i < list.size(); ++i) {
        const FallbackFont& f = list[i];
        if (!FcCharSetHasChar(f.chars, cp))
            continue;
        auto it = fonts.fallbacks.find(i);
        if (it == fonts.fallbacks.end()) {
            std::unique_ptr<FontFace> entry;
            FT_Face face = nullptr;
            if (fonts.library && FT_New_Face(fonts.library, f.file.c_str(), f.index, &face) == 0) {
                entry = std::make_unique<FontFace>();
                entry->face = face;
            }
            it = fonts.fallbacks.emplace(i, std::move(entry)).first;
        }
        if (it->second && FT_Get_Char_Index(it->second->face, cp) != 0)
            return it->second.get();
    }
    return &primary;
}

bool DescribeFont(const std::string& ansiName, std::string& Family, std::string& File)
{
    FontFace* f = FaceFor(ansiName);
    if (!f)
        return false;
    Family = f->face->family_name ? f->face->family_name : "";
    File = FontFileFor(ansiName).path;
    return true;
}

bool DescribeSourceFont(const std::string& ansiName, FontChoice& C)
{
    FontFace* f = FaceFor(ansiName);
    if (!f)
        return false;
    const FontFile& file = FontFileFor(ansiName);
    C.Family = f->face->family_name ? f->face->family_name : "";
    C.Style = f->face->style_name ? f->face->style_name : "";
    C.File = file.path;
    C.Index = file.index;
    C.Substituted = file.substituted;
    return true;
}

std::vector<std::string> FamiliesWithChar(char32_t Cp)
{
    std::vector<std::string> names;
    if (FcInit() != FcTrue)
        return names;
    FcPattern* pat = FcPatternCreate();
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, Cp);
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    FcObjectSetDestroy(os);
    FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* fam = nullptr;
        // The first family name, the one fontconfig sorts the font under.
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch)
            names.emplace_back(reinterpret_cast<const char*>(fam));
    }
    if (set)
        FcFontSetDestroy(set);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
