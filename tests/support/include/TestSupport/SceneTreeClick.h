#pragma once

#include <QTest>
#include <QTreeWidget>

#include "Kavro/MainWindow.h"
#include "Kavro/SceneTreeWidget.h"

namespace Kavro::Test {

// Clicks the model's row in the window's scene tree as a user does, then double-clicks it with
// `open` (which opens its properties); false while the tree has no row for it.
inline bool ClickSceneTreeRow(MainWindow& window, const Model& model, bool open) {
    QTreeWidget* tree = window.sceneTree()->tree();
    QTreeWidgetItem* item = window.sceneTree()->itemFor(model.id());
    if (!item) {
        return false;
    }
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    if (open) {
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    }
    return true;
}

}  // namespace Kavro::Test
