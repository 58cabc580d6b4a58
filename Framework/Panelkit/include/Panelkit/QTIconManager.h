#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

#include "Panelkit/IconThemeSettings.h"
#include "Panelkit/PanelkitExport.h"

namespace Kavro {

enum class IconMode : u8 { e_normal = 0, e_disabled = 1, e_active = 2, e_selected = 3 };

// Resolves icon names to icons, in this order: the icon themes' resources (the name under
// ":/Resources/" in the current theme's folder, then in the other themes' folders, then as
// given, each with and without ".png"/".svg"; or a file path); the framework's image store
// (where modules keep their logos, "gltf_logo.png"); the desktop's icon theme
// (QIcon::fromTheme, for freedesktop names such as "document-open", also under the freedesktop
// name that stands for one of ours, "save" as "document-save"); the pictograms of our own
// (PictogramPath, also under that freedesktop name, "undo" as "edit-undo"; then those drawn in
// code for our names: "convert", "settings", "save", "custom_size", "center", "information",
// "edit", "delete", "left_arrow", "right_arrow", "close", "Imports/scad", "3d_printer",
// "rotate_x" .. "rotate_z", "mirror_x" .. "mirror_z", "drop_to_floor"); and last a drawn
// placeholder, so a button never goes blank.
class PANELKIT_EXPORT QTIconManager {
public:
    static QTIconManager& Instance();

    // Adds a theme, replacing one with the same display name. The first theme added becomes the
    // current one until SetLightingTheme picks another.
    void addIconTheme(const IconThemeSettings& theme);
    std::vector<IconThemeSettings> themes() const;

    static void SetLightingTheme(const IconThemeSettings& theme);
    static bool SetLightingTheme(StringView display_name);
    // The current theme; a neutral default while none is added.
    static IconThemeSettings CurrentTheme();

    // The resource path for `name`, or an empty string when there is none.
    static QString ResolveIconPath(StringView name);
    // Our own pictogram for a freedesktop action name ("document-open", "document-save-as",
    // "edit-undo", "edit-redo", "zoom-fit-best"), or an empty string.
    static QString PictogramPath(StringView name);
    // The icon for `name` (user-interface thread only).
    static QIcon GetIconResourceBlocking(StringView name, IconMode mode = IconMode::e_normal);
    // Delivers the icon for `path` to `callback` on the user-interface thread, possibly before
    // returning. A program resource path (relative, holding "/", no compiled-in icon of that
    // name, such as "orca_profiles/<vendor>/<title>_cover.png") is resolved through
    // ResourceResolver (a local copy or a download) and gives a null icon when it is absent,
    // corrupt, or larger than kMaxIconFileBytes or kMaxIconSide; every other name gives the
    // icon of GetIconResourceBlocking, never null.
    static void GetIconResource(std::function<void(const QIcon&)> callback, StringView path,
                                u8 flags);

    static constexpr qint64 kMaxIconFileBytes = qint64(8) << 20;
    static constexpr int kMaxIconSide = 2048;
    // The picture of an icon file within those limits; null otherwise or when it is corrupt.
    static QImage ReadIconImage(const QString& file);

private:
    QTIconManager() = default;

    mutable std::mutex m_mutex;
    std::vector<IconThemeSettings> m_themes;
    int m_current = -1;
};

}  // namespace Kavro
