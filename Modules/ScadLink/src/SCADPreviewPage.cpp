/*
 * Shows a SCAD model's code read-only: a stacked widget holds the highlighted code with the last
 * build's messages at index 0 and a scrollable help page at index 1. updateValues reads the root
 * model's code and diagnostics under the lookup's read lock and switches to help whenever the code
 * is empty. setTarget calls updateValues, so the page follows each new target.
 */
#include "SCADPreviewPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Kavro/QTModelManager.h"
#include "Panelkit/QtString.h"
#include "ScadEngine/SCADModel.h"
#include "ScadLink/SCADExampleView.h"
#include "ScadLink/SCADSyntaxHighlighter.h"

namespace Kavro {

SCADPreviewPage::SCADPreviewPage(QWidget* parent) : Editor(parent) {
    setWindowTitle(ToQString(TR("Code")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    auto* code_page = new QWidget;
    auto* code_layout = new QVBoxLayout(code_page);
    code_layout->setContentsMargins(0, 0, 0, 0);
    m_code = new QPlainTextEdit(code_page);
    m_code->setReadOnly(true);
    m_code->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_code->setMinimumHeight(200);
    QFont mono = m_code->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("Consolas"));
    m_code->setFont(mono);
    m_highlighter = new SCADSyntaxHighlighter(m_code->document());
    m_highlighter->updateColorsForBackground(m_code->palette().color(QPalette::Base));
    m_messages = new QLabel(code_page);
    m_messages->setWordWrap(true);
    m_messages->setTextFormat(Qt::PlainText);
    m_messages->hide();
    code_layout->addWidget(m_code, 1);
    code_layout->addWidget(m_messages);
    m_stack->addWidget(code_page);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_help = new QWidget;
    auto* help_layout = new QVBoxLayout(m_help);
    help_layout->setContentsMargins(20, 20, 20, 20);
    help_layout->setSpacing(10);
    AddSCADCodeHelp(help_layout);
    AddSCADCustomizerHelp(help_layout);
    scroll->setWidget(m_help);
    m_stack->addWidget(scroll);
    // Help is shown until updateValues finds code.
    m_stack->setCurrentIndex(1);
}

TranslatedString SCADPreviewPage::customDialogTitle() const {
    return TR("SCAD Code");
}

StringView SCADPreviewPage::customDialogIcon() const {
    return "Imports/scad";
}

void SCADPreviewPage::setTarget(const DynamicPointer<QTDesignObject>& target) {
    Editor::setTarget(target);
    updateValues();
}

// Index 1 is the help scroll area, the second page added.
bool SCADPreviewPage::showsHelp() const {
    return m_stack->currentIndex() == 1;
}

void SCADPreviewPage::updateValues() {
    String code;
    Buffer<SCADDiagnostic> diagnostics;
    if (target() && target()->manager()) {
        auto lock = target()->manager()->lookup().readLock();
        const SCADModel model(getModel());
        if (model.valid()) {
            // A child shows its root's code: its own is a slice of it.
            code = model.rootModel().scadCode();
            diagnostics = model.diagnostics();
        }
    }
    const QString text = ToQString(StringView(code));
    // Setting identical text is skipped so a refresh does not reset the scroll position and rerun
    // the highlighter.
    if (m_code->toPlainText() != text) {
        m_code->setPlainText(text);
    }
    QStringList lines;
    for (const SCADDiagnostic& d : diagnostics) {
        const QString where =
            d.line ? ToQString(TR("Line [line]: ").replace("[line]", String::Number(u64(d.line))))
                   : QString();
        lines << where + ToQString(StringView(d.text));
    }
    m_messages->setText(lines.join(QLatin1Char('\n')));
    m_messages->setVisible(!lines.isEmpty());
    // Empty code, including a missing or invalid model, shows the help page.
    m_stack->setCurrentIndex(code.empty() ? 1 : 0);
}

}  // namespace Kavro
