#pragma once
// The glyph table read whole and checked before a stage acts on it.
#include <string>

#include "platform/Classes.h"
#include "platform/Forms.h"
#include "toolkit/mq3sys_strings.h"

// Text for a pane line that names several: quoted, control bytes as \xNN,
// cut after 40 bytes.
std::string ShortQuote(const std::string& Text);

// Whether a trimmed table line has the glyph form
// index=code,glyph name,picture name,text: an index that looks like a
// number, "=", and at least three commas after it, no NUL byte.
bool IsGlyphTableLine(const std::string& Line);

// The lines of the glyph table FileName that have the glyph form, trimmed,
// in Glyphs; the others (empty lines and "*" aside) counted in NotGlyphs by
// their line number and text. A missing file gives no lines. Raises, naming
// the file and adding Outcome (what the stage did not do): EFOpenError when
// the file holds lines but none of the glyph form, EConvertError for a glyph
// line whose index is no 32-bit integer (naming the line by number and text).
void ReadGlyphTable(const std::string& FileName, TStrings& Glyphs, TFirstNames& NotGlyphs, const std::string& Outcome);

// The pane line that names the lines of the table that are no glyphs.
void LogNotGlyphLines(const TFirstNames& NotGlyphs, TMemo& Memo);
