#pragma once

#include <limits>

#include "Plintor/RGBColor.h"
#include "Plintor/String.h"
#include "Plintor/Time.h"
#include "Plintor/Vector.h"
#include "Scenia/DesignObject.h"
#include "Scenia/DynamicPointer.h"
#include "Scenia/SceneTypes.h"
#include "Scenia/SceniaExport.h"

namespace Kavro {

class Model;

// A material: per slot (UVType) a mode, a constant colour and an image path, plus the shading
// values. Its transform (DesignObject) is the texture transform.
class SCENIA_EXPORT Material : public DesignObject {
public:
    // The colour constantColor gives when a slot's colour is not constant (an image or
    // per-vertex colours).
    static constexpr RGBColor kInvalidColor{255, 255, 254, 0};
    // The colour a new diffuse slot holds (it shows it only once its mode is e_color).
    static constexpr RGBColor kDefaultColor{200, 200, 200, 255};

    Material();
    Material(const Material& other);
    Material& operator=(const Material&) = delete;
    ~Material() override;

    // A copy with a new id.
    DynamicPointer<Material> clone() const;

    // Resets to the default material: every slot unused (e_none, so constantColor gives the
    // caller's fallback; the diffuse slot holds kDefaultColor), lit, single-sided, opaque,
    // shininess 64, metalness 0, tiling repeat.
    void setupAsDefault();

    // The name to show (the name, or "Material" when it has none).
    TranslatedString displayName() const;

    void setUVMode(UVType slot, UVMode mode) noexcept;
    void setUVMode(u8 slot, u8 mode) noexcept {
        setUVMode(static_cast<UVType>(slot), static_cast<UVMode>(mode));
    }
    UVMode getUVMode(UVType slot) const noexcept;
    void setUVImage(UVType slot, StringView image_path);
    const String& getUVImage(UVType slot) const noexcept;
    // Sets a slot's colour; an unused slot (e_none) becomes a colour slot (e_color).
    void setColor(UVType slot, const RGBColor& color) noexcept;
    RGBColor color(UVType slot) const noexcept;

    // The colour of a slot for `model`: e_color gives the slot's colour; e_layer_color the
    // model's layer colour (`fallback` without a layer); e_none gives `fallback`; e_image and
    // e_vertex_color give kInvalidColor.
    RGBColor constantColor(const Model& model, const RGBColor& fallback, UVType slot) const;
    // Some slot takes its colour from the model (layer colours).
    bool hasModelDependentColor() const noexcept;
    bool hasPerVertexColoring(UVType slot = UVType::e_diffuse) const noexcept;

    bool doubleSided() const noexcept { return m_double_sided; }
    void setDoubleSided(bool on) noexcept { m_double_sided = on; }
    // 0 unlit, 10 lit.
    u8 lighting() const noexcept { return m_lighting; }
    void setLighting(u8 value) noexcept { m_lighting = value; }
    // 0 (rough) to 128 (shiny).
    double shininess() const noexcept { return m_shininess; }
    void setShininess(double value) noexcept { m_shininess = value; }
    double metalness() const noexcept { return m_metalness; }
    void setMetalness(double value) noexcept { m_metalness = value; }
    double opacity() const noexcept { return m_opacity; }
    void setOpacity(double value) noexcept { m_opacity = value; }

    // Tiling of the texture axes u, v, w.
    void setTileTextureMode(TileTextureMode u, TileTextureMode v, TileTextureMode w) noexcept;
    void setTileTextureMode(u8 u, u8 v, u8 w) noexcept {
        setTileTextureMode(static_cast<TileTextureMode>(u), static_cast<TileTextureMode>(v),
                           static_cast<TileTextureMode>(w));
    }
    TileTextureMode tileTextureMode(u32 axis) const noexcept;

    // Display flags for views (free bits).
    u32 displayFlags() const noexcept { return m_display_flags; }
    void setDisplayFlags(u32 flags) noexcept { m_display_flags = flags; }

    // Four grid values of a view (for example a print bed's grid); NaN until set.
    const Vector<4, double>& gridProperty() const noexcept { return m_grid; }
    void setGridProperty(const Vector<4, double>& values, Time time = Time::SystemTime()) noexcept {
        m_grid = values;
        m_grid_modified = time;
    }
    Time gridModifiedTime() const noexcept { return m_grid_modified; }

private:
    struct Slot {
        UVMode mode = UVMode::e_none;
        RGBColor color{255, 255, 255, 255};
        String image;
    };
    Slot m_slots[kUVTypeCount];
    bool m_double_sided = false;
    u8 m_lighting = 10;
    double m_shininess = 64;
    double m_metalness = 0;
    double m_opacity = 1;
    TileTextureMode m_tile[3] = {TileTextureMode::e_repeat, TileTextureMode::e_repeat,
                                 TileTextureMode::e_repeat};
    u32 m_display_flags = 0;
    Vector<4, double> m_grid{std::numeric_limits<double>::quiet_NaN()};
    Time m_grid_modified;
};

}  // namespace Kavro
