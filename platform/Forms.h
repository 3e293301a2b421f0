#pragma once
// What the toolkit needs of the window system, without naming it: the message
// pump, the message pane and the Yes/No box. The window installs the real
// ones; without a window the pump does nothing and tests install their own.
#include <functional>
#include <string>

#include "platform/Classes.h"

// Handles waiting window messages and returns (Application.ProcessMessages).
void ProcessMessages();
void SetProcessMessagesHook(std::function<void()> hook);

// The message pane: a multi-line text control. Texts are GBK.
class TMemo {
public:
    virtual ~TMemo() = default;
    virtual int LineCount() const = 0;
    // Adds Text at the end as one line, or as several when it holds line
    // breaks ("a\r\nb" gives two lines, "\r\nok" an empty line and "ok").
    virtual void AddLine(const std::string& text) = 0;
    virtual void Clear() = 0;
};

// A memo kept in memory, for tests and for work without a window.
class TMemoryMemo : public TMemo {
public:
    int LineCount() const override { return Lines.Count(); }
    void AddLine(const std::string& text) override;
    void Clear() override { Lines.Clear(); }
    TStringList Lines;
};

// Splits a text to be added to a memo into its lines (see TMemo::AddLine).
std::vector<std::string> SplitMemoLines(const std::string& text);

// The Yes/No confirmation box; true exactly for Yes.
bool AskYesNo(const std::string& ansiMessage);
void SetAskYesNoHook(std::function<bool(const std::string& ansiMessage)> hook);
