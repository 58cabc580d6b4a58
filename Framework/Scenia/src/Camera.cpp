/*
 * Keeps a camera's viewport format and two lists of timed keys: position keys and look-at
 * directions. Each add either appends a key or, when asked, overwrites the first key whose time
 * span is equal.
 */
#include "Scenia/Camera.h"

namespace Kavro {

Camera::Camera(const ViewportFormat& format) : DesignObject(format.id), m_format(format) {
    setTypeName("camera");
}

Camera::~Camera() = default;

// Only the first key with an equal span is replaced. Keys are never sorted, so they stay in
// insertion order.
void Camera::addAnimation(const CameraAnimation& key, bool replace_same_time) {
    if (replace_same_time) {
        for (CameraAnimation& existing : m_animations) {
            if (existing.span == key.span) {
                existing = key;
                return;
            }
        }
    }
    m_animations.push_back(key);
}

void Camera::addLookatAnimation(const Vector3d& direction, const AnimationTimeSpan& span,
                                bool replace_same_time) {
    if (replace_same_time) {
        for (CameraLookatAnimation& existing : m_lookats) {
            if (existing.span == span) {
                existing.direction = direction;
                return;
            }
        }
    }
    m_lookats.push_back({direction, span});
}

void Camera::clearAnimations() noexcept {
    m_animations.clear();
    m_lookats.clear();
}

}  // namespace Kavro
