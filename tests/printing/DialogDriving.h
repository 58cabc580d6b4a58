#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace Kavro::Test
