#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys_env.h"
#include "toolkit/mq3sys_strings.h"

namespace {

void ProcessListByMode(TStrings& List, int Mode)
{
    if (Mode == 1) {
        CleanList(List);
        return;
    }
    if (Mode != 2 && Mode != 3)
        return;
    auto sortAndDedupe = [Mode](TStringList& l) {
        if (Mode == 2)
            SortDedupeList(l);
        else
            DedupeListByKey(l);
    };
    if (auto* sl = dynamic_cast<TStringList*>(&List)) {
        sortAndDedupe(*sl);
        return;
    }
    TStringList tmp;
    tmp.Assign(List);
    sortAndDedupe(tmp);
    List.Assign(tmp);
}

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// The length of the UTF-8 sequence that starts with Lead; 0 for a byte that
// starts none.
size_t Utf8SequenceLength(unsigned char Lead)
{
    if (Lead < 0x80)
        return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF)
        return 2;
    if (Lead >= 0xE0 && Lead <= 0xEF)
        return 3;
    if (Lead >= 0xF0 && Lead <= 0xF4)
        return 4;
    return 0;
}

// Why one line of UTF-8 text has no GBK form: its first character that GBK
// cannot hold, or that it is no UTF-8.
std::string WhyNotGbk(const std::string& Line)
{
    for (size_t at = 0; at < Line.size();) {
        const size_t n = Utf8SequenceLength(static_cast<unsigned char>(Line[at]));
        bool wellFormed = n != 0 && at + n <= Line.size();
        char32_t cp = n == 1 ? static_cast<unsigned char>(Line[at]) : 0;
        if (wellFormed && n > 1) {
            cp = static_cast<unsigned char>(Line[at]) & (0x7F >> n);
            for (size_t k = 1; k < n && wellFormed; ++k) {
                const unsigned char c = static_cast<unsigned char>(Line[at + k]);
                wellFormed = (c & 0xC0) == 0x80;
                cp = (cp << 6) | (c & 0x3F);
            }
            wellFormed = wellFormed && !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                         !(cp >= 0xD800 && cp < 0xE000);
        }
        if (!wellFormed)
            return "is not UTF-8 text; save the file as UTF-8 or in GBK.";
        std::string ansi;
        if (!Utf8ToAnsiExact(Line.substr(at, n), ansi)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            return std::string("holds ") + code +
                   ", a character that the program's GBK text cannot hold; save the file in GBK, or as UTF-8 "
                   "without that character.";
        }
        at += n;
    }
    return "cannot be read.";
}

// A list file that begins with the UTF-8 mark is UTF-8 text: its GBK form,
// or an error that names the file and the first line without one.
std::string GbkFromUtf8List(const std::string& Utf8, const std::string& Path)
{
    std::string ansi;
    if (Utf8ToAnsiExact(Utf8, ansi))
        return ansi;
    TStringList lines;
    lines.SetText(Utf8);
    for (int i = 0; i < lines.Count(); ++i)
        if (!Utf8ToAnsiExact(lines[i], ansi))
            throw EConvertError("The file \"" + DisplayPath(Path) + "\" begins with the UTF-8 mark, but its line " +
                                IntToStrTrim(i + 1) + " " + WhyNotGbk(lines[i]));
    throw EConvertError("The file \"" + DisplayPath(Path) + "\" begins with the UTF-8 mark but is not UTF-8 text.");
}

} // namespace

std::string AppFullPath(const std::string& Name)
{
    const std::string n = Name.find(':') != std::string::npos ? Name : SysEnv.AppDir + Name;
    return ReplaceStr(n, "\\\\", "\\");
}

int WriteTextFileMode(const std::string& FileName, const std::string& Text, int Mode)
{
    const std::string bytes = ReplaceStr(Text, "<q_scr>", "\r\n") + "\r\n";
    const bool existed = FileExists(FileName);
    try {
        // A rewrite goes through a temporary file beside the target, so a
        // failure never leaves the old content empty or half-written.
        if (Mode == 1)
            WriteFileReplace(FileName, bytes);
        else
            AppendFileBytes(FileName, bytes);
    } catch (const EFCreateError& e) {
        // A file that could not come into being is the operating system's
        // error; one that exists and could not be written, an I/O error.
        if (!existed)
            throw EOSError(e.Message());
        throw EInOutError(e.Message());
    }
    return 1;
}

void SaveTextFile(const std::string& Name, const std::string& Text)
{
    WriteTextFileMode(AppFullPath(Name), Text, 1);
}

void AppendTextFile(const std::string& Name, const std::string& Text)
{
    WriteTextFileMode(AppFullPath(Name), Text, 0);
}

void LoadListFile(const std::string& Name, TStrings& List, int Mode)
{
    List.Clear();
    const std::string path = AppFullPath(Name);
    if (FileExists(path)) {
        // Read as GBK, such a file would show other characters; GBK itself
        // has no mark.
        const std::string bytes = ReadFileBytes(path);
        const bool utf8 = bytes.compare(0, 3, kUtf8Mark) == 0;
        const std::string text = utf8 ? GbkFromUtf8List(bytes.substr(3), path) : std::string();
        try {
            List.SetText(utf8 ? text : bytes);
        } catch (const std::bad_alloc&) {
            List.Clear();
            throw EInOutError(FileErrorText("Cannot read file", path, ENOMEM));
        }
    }
    ProcessListByMode(List, Mode);
}

void SaveListFile(const std::string& Name, TStrings& List, int Mode)
{
    ProcessListByMode(List, Mode);
    SaveTextFile(Name, List.Text());
}
