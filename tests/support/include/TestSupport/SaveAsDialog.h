#pragma once

#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

class QComboBox;

namespace Kavro {
class MainWindow;
}

namespace Kavro::Test {

// The questions about replacing a file that a Save As asked, and how the user answers them.
struct ReplaceQuestions {
    bool replace = true;  // Yes, else No
    QStringList asked;    // each question's text, in order
};

// File > Save As as a user goes: the ribbon's button; in the file dialog the type chosen by
// `choose_type` in the type box (it has the focus), the path typed into the name field, Return,
// and a click on Yes (or on No, as `questions` says) when asked to replace a file. The lines the
// window's log gained once the save's jobs ended; none when the button is missing or the dialog
// did not take the name.
std::optional<QStringList> SaveAsThroughFileDialog(
    MainWindow& window, const std::filesystem::path& path,
    const std::function<void(QComboBox& types)>& choose_type,
    ReplaceQuestions* questions = nullptr);

}  // namespace Kavro::Test
