/*
 * Implements the string lists and the two byte-level case helpers they use. Every list operation
 * works on the protected lines_ vector. IndexOfName is the only place that matches names, and
 * Values and SetValues both go through it, so all three agree on the same first line.
 * CompareTextAnsi also orders TStringList::Sort. LoadFromFile reads the whole file through
 * ReadFileBytes and hands it to SetText, which rebuilds the vector from scratch.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/FileIO.h"
#include "platform/SysUtils.h"

std::string AsciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

int CompareTextAnsi(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    bool trail = false;   // the same in both while the texts agree
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only A's byte is tested for a lead. The texts agreed at every earlier index, so B has
        // the same lead here, and the trail byte after it is compared unfolded. For example, with
        // lead 0xB0 followed by 0x41 in both texts, the 0x41 compares as 0x41 and is not folded to
        // 'a'.
        if (trail) {
            trail = false;
        } else if (x >= 0x81 && x <= 0xFE) {
            trail = true;
        } else {
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        }
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A text that is a prefix of the other sorts first, so "ab" comes before "abc".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int TStrings::Add(const std::string& s)
{
    lines_.push_back(s);
    return Count() - 1;
}

void TStrings::Insert(int index, const std::string& s)
{
    // The index is clamped to 0..Count(), so an out-of-range index inserts at the nearer end;
    // Delete ignores such an index instead.
    lines_.insert(lines_.begin() + std::clamp(index, 0, Count()), s);
}

void TStrings::Delete(int index)
{
    if (index >= 0 && index < Count())
        lines_.erase(lines_.begin() + index);
}

std::string TStrings::Text() const
{
    size_t total = 0;
    for (const auto& l : lines_)
        total += l.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& l : lines_) {
        out += l;
        out += "\r\n";
    }
    return out;
}

void TStrings::SetText(const std::string& text)
{
    lines_.clear();
    // One allocation for the lines of a large file, not a doubling series.
    lines_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    const size_t n = text.size();
    while (start < n) {
        size_t p = start;
        while (p < n && text[p] != '\r' && text[p] != '\n')
            ++p;
        lines_.emplace_back(text, start, p - start);
        // CR LF counts as one break, and a lone CR or a lone LF as one each. "a\n\nb" gives "a",
        // "" and "b", while "a\n" gives only "a", because the loop stops once start reaches n.
        if (p < n && text[p] == '\r') {
            ++p;
            if (p < n && text[p] == '\n')
                ++p;
        } else if (p < n) {
            ++p;
        }
        start = p;
    }
}

int TStrings::IndexOfName(const std::string& name) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string& l = lines_[static_cast<size_t>(i)];
        const size_t eq = l.find('=');
        if (eq != std::string::npos && CompareTextAnsi(l.substr(0, eq), name) == 0)
            return i;
    }
    return -1;
}

std::string TStrings::Values(const std::string& name) const
{
    const int i = IndexOfName(name);
    if (i < 0)
        return {};
    const std::string& l = lines_[static_cast<size_t>(i)];
    // The find cannot fail here, because IndexOfName matched only a line that holds '='.
    return l.substr(l.find('=') + 1);
}

void TStrings::SetValues(const std::string& name, const std::string& value)
{
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    if (i >= 0)
        lines_[static_cast<size_t>(i)] = name + "=" + value;
    else
        Add(name + "=" + value);
}

void TStrings::LoadFromFile(const std::string& winPath)
{
    // An editor may put a UTF-8 byte-order mark before the first line; it
    // belongs to no line.
    const std::string bytes = ReadFileBytes(winPath);
    // On a file shorter than three bytes, compare sees fewer bytes than the mark and reports a
    // difference, so an empty file is safe here.
    const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    try {
        SetText(bom ? bytes.substr(3) : bytes);
    } catch (const std::bad_alloc&) {
        Clear();
        throw EInOutError(FileErrorText("Cannot read file", winPath, ENOMEM));
    }
}

void TStringList::Sort()
{
    std::sort(lines_.begin(), lines_.end(), [](const std::string& a, const std::string& b) {
        return CompareTextAnsi(a, b) < 0;
    });
}
