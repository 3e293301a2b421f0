/*
 * Keeps the message pump and the Yes/No box as function hooks in function-local statics, made on
 * first use. ProcessMessages and AskYesNo call their hook when one is set; otherwise they do
 * nothing or answer No, and setting an empty function brings that back. SplitMemoLines breaks text
 * at CR, LF or CRLF, and TMemoryMemo adds each piece.
 */
#include "platform/Forms.h"

namespace {
std::function<void()>& PumpHook()
{
    static std::function<void()> hook;
    return hook;
}
std::function<bool(const std::string&)>& AskHook()
{
    static std::function<bool(const std::string&)> hook;
    return hook;
}
} // namespace

void ProcessMessages()
{
    if (PumpHook())
        PumpHook()();
}

void SetProcessMessagesHook(std::function<void()> hook) { PumpHook() = std::move(hook); }

std::vector<std::string> SplitMemoLines(const std::string& text)
{
    std::vector<std::string> out;
    // A final break leaves an empty last line, so "a\r\nb\n" gives "a", "b" and "", and an empty
    // text gives one empty line. A lone CR breaks like LF.
    size_t start = 0;
    for (;;) {
        size_t p = start;
        while (p < text.size() && text[p] != '\r' && text[p] != '\n')
            ++p;
        out.emplace_back(text, start, p - start);
        if (p >= text.size())
            break;
        if (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n')
            ++p;
        start = p + 1;
    }
    return out;
}

void TMemoryMemo::AddLine(const std::string& text)
{
    for (auto& l : SplitMemoLines(text))
        Lines.Add(l);
}

// Without a window nobody can say Yes.
bool AskYesNo(const std::string& ansiMessage) { return AskHook() ? AskHook()(ansiMessage) : false; }

void SetAskYesNoHook(std::function<bool(const std::string&)> hook) { AskHook() = std::move(hook); }
