#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "Filegate/FileFormat.h"
#include "Panelkit/PanelkitExport.h"
#include "Panelkit/PopupInfo.h"
#include "Plintor/Buffer.h"
#include "Plintor/File.h"

#include <QFileDialog>
class QWidget;

namespace Kavro {

// Asks the user for files without blocking: autoShowDialog() opens Qt's own (non-native) file
// window and returns; onFileChosenSignal fires when the window closes. An empty selection means
// cancelled.
class PANELKIT_EXPORT FileChooserDialog : public QObject {
    Q_OBJECT
public:
    enum Mode : u8 { e_open = 0, e_save = 1, e_open_multiple = 2, e_folder = 3 };

    // Test seam: when set, autoShowDialog() shows no window and the hook answers instead (its
    // paths become the selection, delivered as the window would, after autoShowDialog returns).
    using AnswerHook = std::function<Buffer<String>(const FileChooserDialog&)>;
    static void SetAnswerHook(AnswerHook hook);

    FileChooserDialog(u8 mode, QWidget* parent);
    ~FileChooserDialog() override;

    u8 mode() const { return m_mode; }
    // The formats offered, in order; `exclusive` leaves out the "All Files" entry.
    void setOptions(const Buffer<FileFormat>& formats, bool exclusive);
    const Buffer<FileFormat>& formats() const { return m_formats; }
    void setCurrentFileName(StringView name);
    const String& currentFileName() const { return m_file_name; }
    // Where the window starts (the last folder chosen once there is one).
    void setDirectory(const File& folder) { m_directory = folder; }

    void autoShowDialog(const PopupInfo& info = PopupInfo());
    // The files chosen at the last close; empty when cancelled.
    const Buffer<File>& getSelected() const { return m_selected; }
    // The window while it is open (null with the test seam).
    QFileDialog* window() const { return m_window; }

signals:
    void onFileChosenSignal();

private:
    void deliver(const Buffer<String>& paths);
    QStringList nameFilters() const;

    u8 m_mode;
    QPointer<QWidget> m_parent;
    Buffer<FileFormat> m_formats;
    bool m_exclusive = false;
    String m_file_name;
    File m_directory;
    Buffer<File> m_selected;
    QPointer<QFileDialog> m_window;
};

}  // namespace Kavro
