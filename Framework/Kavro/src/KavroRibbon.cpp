/*
 * A ribbon of tabs in which each page is a horizontal row of RibbonGroups ending in a stretch.
 * Tabs and groups are looked up by their translated title text and created on first request.
 * KavroRibbonOptions control the tab bar, icon sizes, group titles and whether Home goes first.
 * setRibbonOptions reapplies them to every existing group and emits ribbonOptionsChanged only when
 * the options actually differ.
 */
#include "Kavro/KavroRibbon.h"

#include <QHBoxLayout>
#include <QTabBar>

#include "Panelkit/Button.h"
#include "Panelkit/QtString.h"
#include "Panelkit/RibbonGroup.h"

namespace Kavro {

KavroRibbon::KavroRibbon(QWidget* parent) : QTabWidget(parent) {
    setObjectName("kavro_ribbon");
    setDocumentMode(true);
    // The Home/General group is made here, so addButtonToGeneralHome can rely on m_general.
    m_general = group(TR("Home"), TR("General"));
    applyOptions();
}

KavroRibbon::~KavroRibbon() = default;

QWidget* KavroRibbon::tabPage(const TranslatedString& tab) {
    const QString title = ToQString(tab);
    for (int i = 0; i < count(); ++i) {
        // Matches by the displayed text, so lookups depend on the current translation.
        if (tabText(i) == title) {
            return widget(i);
        }
    }
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    // Every page ends with this stretch, which addGroup relies on when it inserts before it.
    row->addStretch(1);
    addTab(page, title);
    return page;
}

void KavroRibbon::addGroup(const TranslatedString& tab, RibbonGroup* ribbon_group) {
    if (!ribbon_group) {
        return;
    }
    QWidget* page = tabPage(tab);
    // The static_cast relies on the page coming from tabPage, whose layout is a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(page->layout());
    // Before the trailing stretch.
    row->insertWidget(row->count() - 1, ribbon_group);
    // Groups added later follow the options too.
    ribbon_group->setTitleVisible(m_options.show_group_titles != 0);
    ribbon_group->show();
}

RibbonGroup* KavroRibbon::group(const TranslatedString& tab, const TranslatedString& title) {
    QWidget* page = tabPage(tab);
    // Only direct children of the page are searched, and they are matched by window title against
    // the requested title.
    for (RibbonGroup* existing : page->findChildren<RibbonGroup*>(Qt::FindDirectChildrenOnly)) {
        if (existing->windowTitle() == ToQString(title)) {
            return existing;
        }
    }
    auto* made = new RibbonGroup(page);
    made->setTitle(title);
    addGroup(tab, made);
    return made;
}

void KavroRibbon::addButtonToGeneralHome(Button* button, bool front) {
    if (!button) {
        return;
    }
    m_general->addButton(button, front);
    // A button added later gets the current icon size; applyOptions covers the buttons already
    // present.
    button->setIconSize(QSize(int(m_options.icon_size), int(m_options.icon_size)));
}

void KavroRibbon::setRibbonOptions(const KavroRibbonOptions& options) {
    // Equal options change nothing and emit no signal.
    if (options == m_options) {
        return;
    }
    m_options = options;
    applyOptions();
    emit ribbonOptionsChanged();
}

void KavroRibbon::applyOptions() {
    tabBar()->setVisible(m_options.show_tab_bar != 0);
    for (RibbonGroup* g : findChildren<RibbonGroup*>()) {
        for (Button* b : g->buttons()) {
            b->setIconSize(QSize(int(m_options.icon_size), int(m_options.icon_size)));
        }
        g->setTitleVisible(m_options.show_group_titles != 0);
    }
    // The Home tab is moved to the front only when home_first is set, there are tabs, and Home is
    // not already first.
    if (m_options.home_first != 0 && count() > 0 && tabText(0) != ToQString(TR("Home"))) {
        for (int i = 0; i < count(); ++i) {
            if (tabText(i) == ToQString(TR("Home"))) {
                tabBar()->moveTab(i, 0);
                break;
            }
        }
    }
}

}  // namespace Kavro
