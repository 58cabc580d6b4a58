#pragma once

#include <limits>

#include "Plintor/Buffer.h"
#include "Plintor/Vector.h"
#include "Scenia/DesignObject.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

// A span of animation time in milliseconds; the unset span is (-1, 0).
struct AnimationTimeSpan {
    i64 start = -1;
    i64 length = 0;
    friend bool operator==(const AnimationTimeSpan&, const AnimationTimeSpan&) = default;
};

// One key of a camera's position animation; unset values are NaN.
struct CameraAnimation {
    Vector3d position{std::numeric_limits<double>::quiet_NaN()};
    Vector3d up{std::numeric_limits<double>::quiet_NaN()};
    double field_of_view = std::numeric_limits<double>::quiet_NaN();
    AnimationTimeSpan span;
    u8 interpolation = 255;  // 255: unset
};

// One key of a camera's view direction.
struct CameraLookatAnimation {
    Vector3d direction;
    AnimationTimeSpan span;
};

// How a viewport projects: the camera made from it takes its id.
struct ViewportFormat {
    UUID id = UUID::CreateUUID();
    bool perspective = true;
    double field_of_view_degrees = 45.0;
    double near_plane = 0.01;
    double far_plane = 1000.0;
};

class SCENIA_EXPORT Camera : public DesignObject {
public:
    explicit Camera(const ViewportFormat& format = {});
    ~Camera() override;

    const ViewportFormat& format() const noexcept { return m_format; }
    void setFormat(const ViewportFormat& format) noexcept { m_format = format; }

    // `replace_same_time`: a key with the same time span replaces the old one.
    void addAnimation(const CameraAnimation& key, bool replace_same_time = true);
    void addLookatAnimation(const Vector3d& direction, const AnimationTimeSpan& span = {},
                            bool replace_same_time = true);
    const Buffer<CameraAnimation>& animations() const noexcept { return m_animations; }
    const Buffer<CameraLookatAnimation>& lookatAnimations() const noexcept { return m_lookats; }
    void clearAnimations() noexcept;

private:
    ViewportFormat m_format;
    Buffer<CameraAnimation> m_animations;
    Buffer<CameraLookatAnimation> m_lookats;
};

}  // namespace Kavro
