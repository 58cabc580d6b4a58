#pragma once

#include "Kavro/Editor.h"
#include "ScadLink/ScadLinkExport.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace Kavro {

class SCADSyntaxHighlighter;

// A read-only page of a SCAD model: its code, highlighted, with the messages of the last build
// on their lines; a model without code shows how to write SCAD code and declare variables.
class SCADLINK_EXPORT SCADPreviewPage final : public Editor {
    Q_OBJECT
public:
    explicit SCADPreviewPage(QWidget* parent = nullptr);

    void updateValues() override;
    TranslatedString customDialogTitle() const override;
    StringView customDialogIcon() const override;
    void setTarget(const DynamicPointer<QTDesignObject>& target) override;

    QPlainTextEdit* codeView() const { return m_code; }
    QLabel* messages() const { return m_messages; }
    bool showsHelp() const;

private:
    QStackedWidget* m_stack;
    QPlainTextEdit* m_code;
    SCADSyntaxHighlighter* m_highlighter;
    QLabel* m_messages;
    QWidget* m_help;
};

}  // namespace Kavro
