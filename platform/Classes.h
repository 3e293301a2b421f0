#pragma once
// The class library's string lists, with the semantics the program relies
// on: lines are GBK byte strings, Text joins with CR LF, Values[] finds the
// first "Name=" line without regard to ASCII case (CompareTextAnsi).
#include <string>
#include <vector>

class TStrings {
public:
    virtual ~TStrings() = default;

    int Count() const { return static_cast<int>(lines_.size()); }
    const std::string& operator[](int i) const { return lines_.at(static_cast<size_t>(i)); }
    std::string& operator[](int i) { return lines_.at(static_cast<size_t>(i)); }
    const std::string& Strings(int i) const { return (*this)[i]; }
    void SetStrings(int i, const std::string& s) { (*this)[i] = s; }

    int Add(const std::string& s);
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    void Assign(const TStrings& other) { lines_ = other.lines_; }

    // Every line followed by CR LF.
    std::string Text() const;
    // Split at CR LF, a lone CR and a lone LF; a final break adds no line.
    void SetText(const std::string& text);

    // Index of the first line whose text before its first "=" equals Name
    // by CompareTextAnsi; -1 when none.
    int IndexOfName(const std::string& name) const;
    // The text after the first "=" of that line; empty when there is none.
    std::string Values(const std::string& name) const;
    // Replaces that line by Name=Value or appends it; an empty Value deletes
    // the line, as the class library does.
    void SetValues(const std::string& name, const std::string& value);

    // Reads the file (a Windows-style path) into the list. Raises
    // EFOpenError when it is missing or cannot be read.
    void LoadFromFile(const std::string& winPath);

    const std::vector<std::string>& Lines() const { return lines_; }
    std::vector<std::string>& Lines() { return lines_; }

protected:
    std::vector<std::string> lines_;
};

class TStringList : public TStrings {
public:
    // Ascending, ASCII letters folded, then GBK byte order (which follows
    // pinyin for GB2312 characters, as the Chinese collation does).
    void Sort();
};

// The class library's LowerCase: the 26 ASCII letters, byte by byte, the
// second bytes of double-byte characters included.
std::string AsciiLower(std::string s);
// The string lists' comparison without regard to case: ASCII letters of
// single-byte characters fold, double-byte characters compare as they are.
int CompareTextAnsi(const std::string& a, const std::string& b);
