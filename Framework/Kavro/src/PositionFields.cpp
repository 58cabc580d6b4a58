/*
 * Three millimetre fields that show and set where the edited model sits: X and Y of its bounds'
 * centre, Z of its bottom. updateValues fills them from EditedModelBounds. Finishing an edit calls
 * moveTo, which turns the typed value into a translation along that one axis and submits it as a
 * TransformCommand.
 */
#include "PositionFields.h"

#include <QGridLayout>
#include <QLabel>
#include <cmath>

#include "EditedModelBounds.h"
#include "Kavro/QTModelManager.h"
#include "Panelkit/QCustomLineEdit.h"
#include "Plintor/StringStream.h"
#include "Plintor/Unit.h"
#include "TransformCommand.h"

namespace Kavro {

namespace {

// The point of `bounds` that the fields show.
Vector3d PositionOf(const Bounds3d& bounds) {
    // The bottom rather than the centre for Z, so entering Z 0 puts the lowest point at z 0, as
    // Drop to Floor does.
    return Vector3d(bounds.center().x(), bounds.center().y(), bounds.min.z());
}

}  // namespace

PositionFields::PositionFields(QWidget* parent) : Editor(parent) {
    setObjectName("position_fields");
    setWindowTitle(tr("Position"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(tr("Position"), this), 0, 0, 1, 2);
    const char* names[] = {"X", "Y", "Z"};
    const char* object_names[] = {"position_x", "position_y", "position_z"};
    for (u32 axis = 0; axis < 3; ++axis) {
        grid->addWidget(new QLabel(names[axis], this), int(axis) + 1, 0);
        auto* field = new QCustomLineEdit(this);
        field->setObjectName(object_names[axis]);
        field->setTitle(TranslatedString(UUID(), StringView(names[axis])));
        field->customValidator()->setRegex(StringStream<double>::getValidRegex());
        field->setValueKind(QCustomLineEdit::ValueKind::e_decimal);
        field->setConstantUnit(UnitDefinitions::Millimeters());
        // Far beyond any print volume, yet finite.
        field->customValidator()->setBounds(-1e6, 1e6);
        field->updateInputMethodHints();
        grid->addWidget(field, int(axis) + 1, 1);
        connect(field, &QCustomLineEdit::editingFinishedSignal, this,
                [this, axis, field] { moveTo(axis, field->getUnitValue(true)); });
        m_fields[axis] = field;
    }
}

PositionFields::~PositionFields() = default;

void PositionFields::updateValues() {
    const Bounds3d bounds = EditedModelBounds(*this);
    const Vector3d position = PositionOf(bounds);
    for (u32 axis = 0; axis < 3; ++axis) {
        QCustomLineEdit* field = m_fields[axis];
        // Empty bounds disable the fields and set them to NaN.
        field->setEnabled(!bounds.isEmpty());
        // Text the user is typing stays.
        if (!field->hasUserFocus()) {
            field->setUnitValue(bounds.isEmpty() ? std::nan("") : position[axis]);
        }
    }
}

void PositionFields::moveTo(u32 axis, double position) {
    // A NaN or infinite value is ignored.
    if (!std::isfinite(position) || !target() || !target()->manager()) {
        return;
    }
    DesignObjectLookup& lookup = target()->manager()->lookup();
    const Bounds3d bounds = EditedModelBounds(*this);
    if (bounds.isEmpty()) {
        return;
    }
    Vector3d offset(0, 0, 0);
    // Example: bounds centred at x 12 and an entry of 20 in X give an offset of (8,0,0); a bottom
    // at 3 and an entry of 0 in Z give (0,0,-3).
    offset[axis] = position - PositionOf(bounds)[axis];
    // An unchanged value submits no command.
    if (offset[axis] != 0) {
        Buffer<UUID> ids;
        ids.push_back(target()->id());
        lookup.submit(DynamicPointer<DesignCommand>(
            new TransformCommand(TR("Move"), ids, Matrix4d::Translation(offset))));
    }
    // Runs either way and rewrites the fields from the bounds; fields with user focus keep their
    // text.
    updateValues();
}

}  // namespace Kavro
