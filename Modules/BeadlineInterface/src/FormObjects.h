#pragma once

#include <QString>

namespace Kavro {

// A form's object, named for QMetaObject::connectSlotsByName and style sheets.
template <class T, class Parent>
T* MakeFormObject(Parent* parent, const char* name) {
    auto* object = new T(parent);
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

}  // namespace Kavro
