#include "platform/qt/MsgPane.h"

#include <QTextBlock>
#include <QTextCursor>

#include "platform/CodePage.h"

TMsgPane::TMsgPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
}

// A document always holds one block; an empty pane counts no line, but a
// pane that holds one empty line must count it. The empty-line state lives
// in the document's user state of its first block.
namespace {
constexpr int kHoldsLine = 1;
}

int TMsgPane::LineCount() const
{
    const QTextDocument* d = document();
    if (d->blockCount() == 1 && d->firstBlock().text().isEmpty())
        return d->firstBlock().userState() == kHoldsLine ? 1 : 0;
    return d->blockCount();
}

void TMsgPane::AddLine(const std::string& text)
{
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    for (const std::string& line : SplitMemoLines(text)) {
        if (LineCount() > 0)
            c.insertBlock();
        c.insertText(QString::fromStdString(AnsiToUtf8(line)));
        if (document()->blockCount() == 1)
            document()->firstBlock().setUserState(kHoldsLine);
    }
    moveCursor(QTextCursor::End);   // keeps the newest line in view
}

void TMsgPane::Clear()
{
    clear();
    document()->firstBlock().setUserState(-1);
}

std::vector<std::string> TMsgPane::Lines() const
{
    std::vector<std::string> out;
    const int n = LineCount();
    QTextBlock b = document()->firstBlock();
    for (int i = 0; i < n && b.isValid(); ++i, b = b.next())
        out.push_back(Utf8ToAnsi(b.text().toStdString()));
    return out;
}

void TMsgPane::mouseDoubleClickEvent(QMouseEvent* e)
{
    QPlainTextEdit::mouseDoubleClickEvent(e);
    emit doubleClicked();
}
