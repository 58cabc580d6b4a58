/*
 * A small editor showing one row of buttons that change its target model. In one of three modes it
 * offers a quarter-turn rotation about X, Y or Z, a mirror across each axis, or centring and
 * dropping to the floor. Each button calls runOperation with its index, which reads the model's
 * global bounds under a read lock, builds one matrix and submits it as a TransformCommand on the
 * lookup.
 */
#include "Kavro/OrientationOperationsWidget.h"

#include <QBoxLayout>
#include <QLabel>
#include <numbers>

#include "Kavro/InterfaceOrientationController.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/Button.h"
#include "TransformCommand.h"

namespace Kavro {

namespace {

struct Operation {
    const char* text;
    const char* icon;
};

// The entry order matches the axis index runOperation uses: 0 is X, 1 is Y, 2 is Z.
constexpr Operation kRotate[] = {
    {"Rotate X", "rotate_x"}, {"Rotate Y", "rotate_y"}, {"Rotate Z", "rotate_z"}};
constexpr Operation kMirror[] = {
    {"Mirror X", "mirror_x"}, {"Mirror Y", "mirror_y"}, {"Mirror Z", "mirror_z"}};
constexpr Operation kPlace[] = {{"Center", "center"}, {"Drop to Floor", "drop_to_floor"}};

}  // namespace

OrientationOperationsWidget::OrientationOperationsWidget(
    const DynamicPointer<QTDesignObject>& target, u8 mode, QWidget* parent)
    : Editor(parent), m_mode(mode > e_place ? e_place : mode) {
    setTarget(target);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const char* titles[] = {"Rotate", "Mirror", "Place"};
    setWindowTitle(tr(titles[m_mode]));
    layout->addWidget(new QLabel(tr(titles[m_mode]), this));
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    layout->addLayout(row);
    const Operation* operations = m_mode == e_rotate   ? kRotate
                                  : m_mode == e_mirror ? kMirror
                                                       : kPlace;
    // kPlace has two entries; the other tables have three.
    const u32 count = m_mode == e_place ? 2 : 3;
    for (u32 i = 0; i < count; ++i) {
        auto* button = new Button(
            TR(operations[i].text), operations[i].icon, [this, i](Button*) { runOperation(i); },
            this);
        button->setButtonState(Button::e_text_beside_icon);
        button->setIconSize(QSize(16, 16));
        row->addWidget(button);
    }
    row->addStretch(1);
}

OrientationOperationsWidget::~OrientationOperationsWidget() = default;

bool OrientationOperationsWidget::runOperation(u32 index) {
    if (!target() || !target()->manager()) {
        // False means nothing was submitted: no target or manager, an invalid model, empty bounds
        // for a placing button, or an index beyond the mode's buttons.
        return false;
    }
    QTModelManager* manager = target()->manager();
    DesignObjectLookup& lookup = manager->lookup();
    Bounds3d bounds;
    {
        auto lock = lookup.readLock();
        const Model model = getModel();
        if (!model.valid()) {
            return false;
        }
        bounds = model.getGlobalBounds();
    }
    // Empty bounds make rotate and mirror work about the origin; the placing buttons give up
    // instead.
    const Vector3d center = bounds.isEmpty() ? Vector3d(0, 0, 0) : bounds.center();
    const Vector3d axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Matrix4d change = Matrix4d::Identity();
    TranslatedString name;
    if (m_mode == e_rotate && index < 3) {
        // About the model's centre, so it stays in place.
        change = Matrix4d::Translation(center * -1.0) *
                 Matrix4d::Rotation(axes[index], std::numbers::pi / 2) *
                 Matrix4d::Translation(center);
        name = TR("Rotate");
    } else if (m_mode == e_mirror && index < 3) {
        Vector3d scale(1, 1, 1);
        // Negating one scale component mirrors across the plane normal to that axis, through the
        // centre.
        scale[index] = -1;
        change = Matrix4d::Translation(center * -1.0) * Matrix4d::Scale(scale) *
                 Matrix4d::Translation(center);
        name = TR("Mirror");
    } else if (m_mode == e_place && index < 2) {
        if (bounds.isEmpty()) {
            return false;
        }
        // Example: bounds from (10,20,5) to (30,40,15) have centre (20,30,10); Center moves by
        // (-20,-30,0) and Drop to Floor by (0,0,-5).
        change = index == 0 ? Matrix4d::Translation(Vector3d(-center.x(), -center.y(), 0))
                            : Matrix4d::Translation(Vector3d(0, 0, -bounds.min.z()));
        name = index == 0 ? TR("Center") : TR("Drop to Floor");
    } else {
        return false;
    }
    Buffer<UUID> ids;
    ids.push_back(target()->id());
    // Only the target's id is moved, in one command named after the operation.
    lookup.submit(DynamicPointer<DesignCommand>(new TransformCommand(name, ids, change)));
    return true;
}

}  // namespace Kavro
