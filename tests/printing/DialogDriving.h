#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include "Panelkit/QCustomComboBox.h"

// The CuraEngine adapter's module hook.
extern "C" void CuraEngineAdapterSetupFactoriesForKavro();

namespace Kavro::Test {

// Picks an item of a combo as a click in its list does.
inline void Choose(QCustomComboBox* combo, int index) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, combo->count());
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Picks the entry showing `text` as the user does: opens the list and clicks the entry.
inline void Pick(QCustomComboBox* combo, const QString& text) {
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    QApplication::setActiveWindow(combo->window());
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 2000));
    const QRect entry = list->visualRect(combo->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, 2000));
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace Kavro::Test
