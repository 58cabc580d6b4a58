/*
 * Builds a form with one editor row for each shown option of the group: a slider with a value
 * label, a dropdown, a checkbox or a line edit, chosen by the option's kind. Each editor reports
 * through finish, which writes the value into m_group and, only when it differs, refreshes the
 * option's listeners and emits editingFinished. Number and vector fields check their text first
 * and put back the stored value when it fails. Each row keeps the option name with its editor so
 * editorFor can look it up.
 */
#include "Panelkit/GenericOptionsGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <cmath>
#include <limits>

#include "Panelkit/QtString.h"

namespace Kavro {

namespace {

// "[a, b, c]" of finite numbers, written back in a tidy form.
bool NormaliseVector(StringView text, String& out) {
    StringView t = text.trimmed();
    // The text must be at least the two brackets once trimmed; anything else is refused.
    if (t.size() < 2 || t[0] != '[' || t.back() != ']') {
        return false;
    }
    t = t.substr(1, t.size() - 2);
    out = "[";
    u32 start = 0;
    // Each comma-separated piece must parse as a number; the output joins each piece's
    // FormatNumber form with ", " between them.
    for (u32 count = 0;; ++count) {
        const u32 comma = t.indexOf(',', start);
        const StringView piece =
            t.substr(start, comma == StringView::npos ? StringView::npos : comma - start);
        double value = 0;
        // The count check comes before parsing, so a seventeenth piece fails the whole vector.
        if (count >= 16 || !GenericOptionsGroup::ParseNumber(piece, value)) {
            return false;
        }
        out.append(count ? ", " : "");
        out.append(GenericOption::FormatNumber(value));
        if (comma == StringView::npos) {
            break;
        }
        start = comma + 1;
    }
    out.append("]");
    return true;
}

}  // namespace

bool GenericOptionsGroup::ParseNumber(StringView text, double& out) {
    return GenericOption::ParseNumber(text, out);
}

GenericOptionsGroup::GenericOptionsGroup(const GenericOptionGroup& group, bool compact,
                                         QWidget* parent)
    : QWidget(parent), m_group(group) {
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(compact ? 2 : 4);
    for (const String& name : m_group.optionNames()) {
        const GenericOption& option = *m_group.option(name);
        if (!option.shown) {
            continue;
        }
        Row row;
        row.name = name;
        const QString value = ToQString(StringView(option.value));
        switch (option.kind) {
            case GenericOptionKind::e_slider: {
                auto* box = new QWidget(this);
                auto* line = new QHBoxLayout(box);
                line->setContentsMargins(0, 0, 0, 0);
                auto* slider = new QSlider(Qt::Horizontal, box);
                // A step of zero or less counts as 1.
                const double step = option.step > 0 ? option.step : 1.0;
                // min 0, max 10, step 0.5 gives 20 steps, so positions 0 to 20; the 1e-9 keeps a
                // quotient like 19.9999999 from losing a step, and the clamp turns max below min
                // into a range of 0.
                const double steps = std::floor((option.max - option.min) / step + 1e-9);
                slider->setRange(0, int(std::clamp(steps, 0.0, 100000.0)));
                double current = option.min;
                ParseNumber(option.value, current);
                // The position is the rounded number of steps above min: value 2.5, min 0, step
                // 0.5 gives position 5.
                slider->setValue(int(std::lround((current - option.min) / step)));
                auto* label = new QLabel(value, box);
                label->setMinimumWidth(40);
                line->addWidget(slider, 1);
                line->addWidget(label);
                row.editor = slider;
                row.shown_value = label;
                const double min = option.min;
                // Maps a position back to a value: position 5 with min 0 and step 0.5 gives
                // FormatNumber(2.5).
                auto value_at = [min, step](int position) {
                    return GenericOption::FormatNumber(min + step * position);
                };
                // The label follows every move, while the option is written only on release or on
                // a keyboard or page step.
                connect(slider, &QSlider::valueChanged, label, [label, value_at](int position) {
                    label->setText(ToQString(StringView(value_at(position))));
                });
                connect(slider, &QSlider::sliderReleased, this, [this, slider, name, value_at] {
                    finish(name, value_at(slider->value()));
                });
                connect(slider, &QSlider::actionTriggered, this,
                        [this, slider, name, value_at](int) {
                            // A drag is written by sliderReleased; other actions fire before the
                            // slider moves, so the write is queued to read the new position.
                            if (!slider->isSliderDown()) {
                                // Keyboard or page steps: the position is set after this signal.
                                QMetaObject::invokeMethod(
                                    this,
                                    [this, slider, name, value_at] {
                                        finish(name, value_at(slider->value()));
                                    },
                                    Qt::QueuedConnection);
                            }
                        });
                layout->addRow(ToQString(StringView(name)), box);
                break;
            }
            case GenericOptionKind::e_dropdown: {
                auto* combo = new QComboBox(this);
                for (const GenericOptionChoice& choice : option.choices) {
                    combo->addItem(
                        ToQString(choice.label.empty() ? choice.value.view() : choice.label.view()),
                        ToQString(StringView(choice.value)));
                }
                // Matching is on the stored value, not the shown label.
                const int at = combo->findData(value);
                if (at >= 0) {
                    combo->setCurrentIndex(at);
                } else {
                    combo->insertItem(0, value, value);  // a value outside the list stays choosable
                    combo->setCurrentIndex(0);
                }
                row.editor = combo;
                connect(combo, &QComboBox::activated, this, [this, combo, name](int index) {
                    finish(name, FromQString(combo->itemData(index).toString()));
                });
                layout->addRow(ToQString(StringView(name)), combo);
                break;
            }
            case GenericOptionKind::e_checkbox: {
                auto* check = new QCheckBox(this);
                // Only the exact text "true" checks the box; any other value leaves it unchecked.
                check->setChecked(option.value.view() == "true");
                row.editor = check;
                connect(check, &QCheckBox::toggled, this,
                        [this, name](bool on) { finish(name, on ? "true" : "false"); });
                layout->addRow(ToQString(StringView(name)), check);
                break;
            }
            default: {
                auto* edit = new QLineEdit(this);
                // The field's own default (32767) would cut a longer value.
                constexpr u32 kNoLimit = u32(std::numeric_limits<int>::max());
                // Text options with a positive max_length get that limit; every other field gets
                // the largest length an int holds.
                edit->setMaxLength(option.kind == GenericOptionKind::e_text && option.max_length > 0
                                       ? int(std::min<u32>(option.max_length, kNoLimit))
                                       : int(kNoLimit));
                edit->setText(value);
                row.editor = edit;
                const GenericOptionKind kind = option.kind;
                connect(edit, &QLineEdit::editingFinished, this, [this, edit, name, kind] {
                    const String text = FromQString(edit->text());
                    String value = text;
                    bool ok = true;
                    if (kind == GenericOptionKind::e_number) {
                        double number = 0;
                        ok = ParseNumber(text, number);
                        // A number is stored as its trimmed text, not reformatted.
                        value = StringView(text).trimmed();
                    } else if (kind == GenericOptionKind::e_vector) {
                        // A vector is stored in its normalised form.
                        ok = NormaliseVector(text, value);
                    }
                    if (!ok) {
                        // Refused: the field shows the value it had.
                        edit->setText(ToQString(StringView(m_group.option(name)->value)));
                        return;
                    }
                    finish(name, value);
                });
                layout->addRow(ToQString(StringView(name)), edit);
                break;
            }
        }
        m_rows.push_back(std::move(row));
    }
}

GenericOptionsGroup::~GenericOptionsGroup() = default;

// Returns null for unknown names and for hidden options, which get no row.
QWidget* GenericOptionsGroup::editorFor(StringView name) const {
    for (const Row& row : m_rows) {
        if (row.name.view() == name) {
            return row.editor;
        }
    }
    return nullptr;
}

bool GenericOptionsGroup::store(StringView name, StringView value) {
    GenericOption* option = m_group.option(name);
    // An unknown name or an unchanged value stores nothing, so listeners are not refreshed and
    // finish emits no signal.
    if (!option || option->value.view() == value) {
        return false;
    }
    option->value = value;
    // Listeners are refreshed only after the new value is in place, so they read it.
    option->refreshListeners();
    return true;
}

void GenericOptionsGroup::finish(StringView name, StringView value) {
    if (store(name, value)) {
        emit editingFinished();
    }
}

}  // namespace Kavro
