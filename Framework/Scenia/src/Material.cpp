/*
 * Holds a material's per-slot UV settings (mode, image path, constant colour), lighting values and
 * per-axis tiling. Slot accessors clamp an out-of-range slot to slot 0 through SlotIndex.
 * constantColor resolves a slot's mode to one colour, using the model's layer colour for
 * layer-coloured slots. clone copies every field and gives the copy a fresh UUID.
 */
#include "Scenia/Material.h"

#include "Scenia/Model.h"

namespace Kavro {

namespace {
u32 SlotIndex(UVType slot) {
    const u32 i = static_cast<u32>(slot);
    // An out-of-range slot maps to slot 0, so bad input reads and writes the diffuse slot instead
    // of overrunning m_slots.
    return i < kUVTypeCount ? i : 0;
}
}  // namespace

Material::Material() {
    setTypeName("material");
    setupAsDefault();
}

Material::Material(const Material& other)
    : DesignObject(other),
      m_double_sided(other.m_double_sided),
      m_lighting(other.m_lighting),
      m_shininess(other.m_shininess),
      m_metalness(other.m_metalness),
      m_opacity(other.m_opacity),
      m_display_flags(other.m_display_flags),
      m_grid(other.m_grid),
      m_grid_modified(other.m_grid_modified) {
    for (u32 i = 0; i < kUVTypeCount; ++i) {
        m_slots[i] = other.m_slots[i];
    }
    for (u32 i = 0; i < 3; ++i) {
        m_tile[i] = other.m_tile[i];
    }
}

Material::~Material() = default;

DynamicPointer<Material> Material::clone() const {
    auto copy = std::make_shared<Material>(*this);
    // A fresh id keeps the clone distinct from the source while it shares every other value.
    copy->_setID(UUID::CreateUUID());
    return DynamicPointer<Material>(std::move(copy));
}

void Material::setupAsDefault() {
    for (Slot& slot : m_slots) {
        slot = Slot();
    }
    // The diffuse slot keeps kDefaultColor but shows none: its constant colour is the
    // caller's fallback until a colour is set.
    m_slots[0].color = kDefaultColor;
    // Defaults: single-sided, lighting 10, shininess 64, non-metallic, fully opaque, every axis
    // repeating.
    m_double_sided = false;
    m_lighting = 10;
    m_shininess = 64;
    m_metalness = 0;
    m_opacity = 1;
    for (auto& tile : m_tile) {
        tile = TileTextureMode::e_repeat;
    }
}

TranslatedString Material::displayName() const {
    // A named material shows its own name; an unnamed one falls back to the translated "Material".
    if (!name().empty()) {
        return name();
    }
    return TR("Material");
}

void Material::setUVMode(UVType slot, UVMode mode) noexcept {
    m_slots[SlotIndex(slot)].mode = mode;
}

UVMode Material::getUVMode(UVType slot) const noexcept {
    return m_slots[SlotIndex(slot)].mode;
}

void Material::setUVImage(UVType slot, StringView image_path) {
    m_slots[SlotIndex(slot)].image = image_path;
}

const String& Material::getUVImage(UVType slot) const noexcept {
    return m_slots[SlotIndex(slot)].image;
}

void Material::setColor(UVType slot, const RGBColor& color) noexcept {
    Slot& s = m_slots[SlotIndex(slot)];
    s.color = color;
    // Setting a colour turns an unused slot into a colour slot; a slot in image or another mode
    // keeps that mode and only stores the colour.
    if (s.mode == UVMode::e_none) {
        s.mode = UVMode::e_color;
    }
}

RGBColor Material::color(UVType slot) const noexcept {
    return m_slots[SlotIndex(slot)].color;
}

// Each mode resolves to one colour: e_color gives the slot colour, e_layer_color gives the model's
// layer colour when the model and its layer are valid, image and vertex-colour slots give
// kInvalidColor because they have no single colour, and any other mode gives the fallback.
RGBColor Material::constantColor(const Model& model, const RGBColor& fallback, UVType slot) const {
    const Slot& s = m_slots[SlotIndex(slot)];
    switch (s.mode) {
        case UVMode::e_color:
            return s.color;
        case UVMode::e_layer_color: {
            if (model.valid() && model.layer().valid()) {
                return model.layerColor();
            }
            return fallback;
        }
        case UVMode::e_image:
        case UVMode::e_vertex_color:
            return kInvalidColor;
        default:
            return fallback;
    }
}

// True when any slot takes its colour from the model's layer, so the resolved colour can differ
// from model to model.
bool Material::hasModelDependentColor() const noexcept {
    for (const Slot& slot : m_slots) {
        if (slot.mode == UVMode::e_layer_color) {
            return true;
        }
    }
    return false;
}

bool Material::hasPerVertexColoring(UVType slot) const noexcept {
    return m_slots[SlotIndex(slot)].mode == UVMode::e_vertex_color;
}

void Material::setTileTextureMode(TileTextureMode u, TileTextureMode v,
                                  TileTextureMode w) noexcept {
    m_tile[0] = u;
    m_tile[1] = v;
    m_tile[2] = w;
}

// Axes 0 to 2 are u, v and w as set by setTileTextureMode; any other axis reads as repeat.
TileTextureMode Material::tileTextureMode(u32 axis) const noexcept {
    return axis < 3 ? m_tile[axis] : TileTextureMode::e_repeat;
}

}  // namespace Kavro
