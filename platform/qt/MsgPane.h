#pragma once
// The message pane: a read-only plain-text control that the toolkit's log
// reaches through the memo interface, and whose double click is reported.
#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "platform/Forms.h"

class TMsgPane : public QPlainTextEdit, public TMemo {
    Q_OBJECT
public:
    explicit TMsgPane(QWidget* parent = nullptr);

    int LineCount() const override;
    void AddLine(const std::string& text) override;
    void Clear() override;

    // The lines as GBK text, for whoever reads the pane back.
    std::vector<std::string> Lines() const;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};
