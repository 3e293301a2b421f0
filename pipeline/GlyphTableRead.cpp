/*
 * Sorts the glyph table file's lines into glyph lines and others, and makes the short quoted
 * snippets that pane messages and errors use. ReadGlyphTable checks each trimmed line with
 * IsGlyphTableLine, then checks that its index converts to an integer. Lines that fail the form
 * check are collected for LogNotGlyphLines to report afterwards. A line whose index does not
 * convert stops the read.
 */
#include "pipeline/GlyphTableRead.h"

#include "pipeline/ContourString.h"
#include "pipeline/GlyphPipeline.h"
#include "pipeline/XmlText.h"
#include "platform/FileIO.h"
#include "platform/SysUtils.h"
#include "toolkit/mq3sys.h"

std::string ShortQuote(const std::string& Text)
{
    std::string shown;
    for (size_t i = 0; i < Text.size(); ++i) {
        // Enough to recognise it; a binary file's line may be long.
        if (shown.size() >= 40) {
            shown += "...";
            break;
        }
        shown += ByteForMessage(Text[i]);
        // A double-byte character stays whole.
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(Text[k]); };
        // A byte from 0x81 up followed by one from 0x40 up is copied as a raw pair, so the cut
        // never splits it. Such a pair can take the shown text to 41 bytes before "..." is added.
        if (byte(i) >= 0x81 && i + 1 < Text.size() && byte(i + 1) >= 0x40)
            shown += Text[++i];
    }
    return "\"" + shown + "\"";
}

bool IsGlyphTableLine(const std::string& Line)
{
    // GBK text holds no NUL: one there means another encoding (UTF-16) or
    // no text at all. A GBK trail byte is never "=" or ",".
    if (Line.find('\0') != std::string::npos)
        return false;
    const size_t eq = Line.find('=');
    if (eq == std::string::npos || !IsNumberStr(Trim(Line.substr(0, eq))))
        return false;
    size_t commas = 0;
    // Counting starts at the "=" and stops at three, so commas inside the text field still pass.
    for (size_t p = Line.find(',', eq); p != std::string::npos && commas < 3; p = Line.find(',', p + 1))
        ++commas;
    return commas == 3;
}

void ReadGlyphTable(const std::string& FileName, TStrings& Glyphs, TFirstNames& NotGlyphs, const std::string& Outcome)
{
    const std::string path = ProgramFullPath(FileName);
    const std::string shown = "The glyph table \"" + DisplayPath(path) + "\"";
    // Unprocessed, so that a line's place is its line number in the file.
    TStringList raw;
    LoadListFile(FileName, raw, 0);
    Glyphs.Clear();
    NotGlyphs = TFirstNames{};
    bool anyLine = false;
    std::vector<std::string>& lines = raw.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines were loaded unprocessed, so i + 1 is the 1-based line number in the file.
        std::string line = Trim(lines[i]);
        if (line.empty() || line == "*")
            continue;
        anyLine = true;
        if (!IsGlyphTableLine(line)) {
            // Only the first TFirstNames::kNamed bad lines are named; the rest only raise the
            // count.
            if (NotGlyphs.Names.size() < TFirstNames::kNamed)
                NotGlyphs.Add("line " + std::to_string(i + 1) + " " + ShortQuote(line));
            else
                ++NotGlyphs.Count;
            continue;
        }
        const std::string index = Trim(line.substr(0, line.find('=')));
        try {
            // An index can pass the number check in IsGlyphTableLine yet not convert to an int
            // here; that raises and stops the whole read.
            StrToInt(index);
        } catch (const EConvertError& e) {
            throw EConvertError(shown + ", line " + std::to_string(i + 1) + " " + ShortQuote(line) + ": " +
                                e.Message() + "; " + Outcome);
        }
        Glyphs.Lines().push_back(std::move(line));
    }
    // anyLine separates a missing or blank file, which gives no lines and no error, from a file
    // whose lines all fail the form check.
    if (anyLine && Glyphs.Count() == 0)
        throw EFOpenError(shown + " is not a glyph table: none of its lines has the form "
                                  "index=code,glyph name,picture name,text (a table saved as UTF-16, or no text "
                                  "at all?); " + Outcome);
}

void LogNotGlyphLines(const TFirstNames& NotGlyphs, TMemo& Memo)
{
    if (NotGlyphs.Count > 0)
        LogToMemo("glyph table lines that are no glyph, skipped: " + NotGlyphs.Text(), -1, Memo);
}
