/*
 * Logic for image models. While it is enabled, one instance is registered with a model manager,
 * and each properties dialog for such a model gets an ImagePreviewEditor tab. The editor reads the
 * model's "image_file" metadata under the read lock, shows the path, and loads it as a pixmap
 * scaled to fit within 256x256. A file-level unique_ptr holds the instance, and its presence is
 * the enabled state. Resetting or replacing it destroys the old instance, whose destructor
 * unregisters it.
 */
#include "Kavro/ImageModelLogic.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <memory>

#include "Kavro/DesignObjectDialog.h"
#include "Kavro/Editor.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/QtString.h"

namespace Kavro {

namespace {

std::unique_ptr<ImageModelLogic> g_instance;

// Shows the picture of an image model (its "image_file" metadata).
class ImagePreviewEditor final : public Editor {
public:
    ImagePreviewEditor() {
        setWindowTitle(tr("Image"));
        auto* layout = new QVBoxLayout(this);
        m_picture = new QLabel(this);
        m_picture->setAlignment(Qt::AlignCenter);
        m_path = new QLabel(this);
        m_path->setWordWrap(true);
        layout->addWidget(m_picture, 1);
        layout->addWidget(m_path);
    }
    void updateValues() override {
        String path;
        if (target() && target()->manager()) {
            auto lock = target()->manager()->lookup().readLock();
            const Model model = getModel();
            if (model.valid()) {
                path = model.getMetaData("image_file");
            }
        }
        m_path->setText(ToQString(StringView(path)));
        // A missing or unreadable file gives a null pixmap, which clears the picture so no stale
        // image stays shown.
        const QPixmap pixmap(ToQString(StringView(path)));
        m_picture->setPixmap(pixmap.isNull() ? QPixmap()
                                             : pixmap.scaled(256, 256, Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation));
    }
    // Refreshes at once, so the preview is filled as soon as a target is set.
    void setTarget(const DynamicPointer<QTDesignObject>& target) override {
        Editor::setTarget(target);
        updateValues();
    }

private:
    QLabel* m_picture;
    QLabel* m_path;
};

}  // namespace

ImageModelLogic::ImageModelLogic(QTModelManager* manager) : CustomModelLogic(manager, TypeName()) {}

ImageModelLogic::~ImageModelLogic() = default;

void ImageModelLogic::SetEnabled(bool enabled, QTModelManager* manager) {
    if (enabled) {
        // One instance, for the newest manager (a manager that is gone leaves a detached one).
        if (manager && (!g_instance || g_instance->manager() != manager)) {
            // The old instance is destroyed, and so unregistered, before the new one registers.
            // Re-enabling with the same manager, or with null, keeps the current instance.
            g_instance.reset();
            g_instance = std::make_unique<ImageModelLogic>(manager);
            g_instance->registerAll();
        }
    } else {
        g_instance.reset();
    }
}

bool ImageModelLogic::IsEnabled() {
    return g_instance != nullptr;
}

void ImageModelLogic::setupPropertiesDialog(DesignObjectDialog* dialog,
                                            const DynamicPointer<QTDesignObject>& target) {
    if (!dialog || !target) {
        return;
    }
    // Created without a parent; inserting it as a tab in addEditor reparents it into the dialog's
    // tab widget.
    auto* editor = new ImagePreviewEditor();
    editor->setTarget(target);
    dialog->addEditor(editor, DesignObjectDialog::kAppend);
}

}  // namespace Kavro
