#pragma once

#include <memory>
#include <utility>

namespace Kavro {

// A shared, reference-counted pointer to a framework object (commands, scene objects, dialog
// targets). Copies share the object; the last copy deletes it. Thread-safe counting.
template <class T>
class DynamicPointer {
public:
    DynamicPointer() noexcept = default;
    DynamicPointer(std::nullptr_t) noexcept {}
    // Takes ownership of `object`.
    explicit DynamicPointer(T* object) : m_ptr(object) {}
    DynamicPointer(std::shared_ptr<T> ptr) noexcept : m_ptr(std::move(ptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    DynamicPointer(const DynamicPointer<U>& other) noexcept : m_ptr(other.shared()) {}

    template <class... Args>
    static DynamicPointer Create(Args&&... args) {
        return DynamicPointer(std::make_shared<T>(std::forward<Args>(args)...));
    }

    T* get() const noexcept { return m_ptr.get(); }
    T* operator->() const noexcept { return m_ptr.get(); }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool isNull() const noexcept { return m_ptr == nullptr; }
    void reset() noexcept { m_ptr.reset(); }
    const std::shared_ptr<T>& shared() const noexcept { return m_ptr; }

    // A pointer to the same object as U when it is one, else null.
    template <class U>
    DynamicPointer<U> cast() const noexcept {
        return DynamicPointer<U>(std::dynamic_pointer_cast<U>(m_ptr));
    }

    friend bool operator==(const DynamicPointer& a, const DynamicPointer& b) noexcept {
        return a.m_ptr == b.m_ptr;
    }
    friend bool operator==(const DynamicPointer& a, std::nullptr_t) noexcept {
        return a.m_ptr == nullptr;
    }

private:
    std::shared_ptr<T> m_ptr;
};

}  // namespace Kavro
