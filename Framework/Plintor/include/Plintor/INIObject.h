#pragma once

#include <memory>
#include <type_traits>

#include "Plintor/INIFactory.h"
#include "Plintor/INIOption.h"
#include "Plintor/Resource.h"
#include "Plintor/StringStream.h"

namespace Kavro {

// An INI option bound either to a plain field or to a Resource<T> (an ApplicationOption<T>).
// Any T with a StringStream<T> specialisation works; a module adds its enumerations by
// specialising StringStream for them.
template <class T>
class INIFactory::INIObject : public INIOption {
public:
    explicit INIObject(T* field) : m_field(field) {}
    explicit INIObject(Resource<T>* resource) : m_resource(resource) {}

    // Empty text changes nothing; text that does not parse changes nothing either, except
    // for floating point values, which become NaN (the number parser's result).
    void fromINIString(StringView text) override {
        String plain(text);
        INIFactory::ConvertFromINIString(plain);
        if (plain.empty()) {
            return;
        }
        T parsed = current();
        if (!StringStream<T>::fromString(plain, parsed) && !std::is_floating_point_v<T>) {
            return;
        }
        setValue(parsed);
    }
    void toINIString(String& out) const override {
        String text;
        StringStream<T>::toString(text, current());
        INIFactory::ConvertToINIString(text);
        out.append(text);
    }
    std::unique_ptr<INIOption> clone() const override {
        return m_field ? std::make_unique<INIObject>(m_field)
                       : std::make_unique<INIObject>(m_resource);
    }

    // Stores a value: a field directly; a resource only when it differs, then its listeners.
    void setValue(const T& value) {
        if (m_field) {
            *m_field = value;
        } else if (m_resource) {
            m_resource->set(value);
        }
    }
    T current() const {
        if (m_field) {
            return *m_field;
        }
        return m_resource ? m_resource->value() : T();
    }

private:
    T* m_field = nullptr;
    Resource<T>* m_resource = nullptr;
};

template <class T>
void INIFactory::bind(StringView key, T* field) {
    addINIOption(key, std::make_unique<INIObject<T>>(field));
}

}  // namespace Kavro
