/*
 * Finds icons by name for the widgets and keeps the registered icon themes, one of which is
 * current. A name is tried in a fixed order: an existing resource or absolute file, the theme
 * resource folders, the image store, the desktop icon theme by name and then by its freedesktop
 * alias, the pictogram resources, a drawn pictogram and finally a lettered placeholder. The
 * blocking lookup therefore always returns an icon. Theme state sits behind one mutex in the
 * singleton, and with no theme registered a built-in default is used. GetIconResource answers at
 * once for names and local paths; other paths are resolved, and the icon is delivered on the
 * user-interface thread.
 */
#include "Panelkit/QTIconManager.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include "DrawnPictograms.h"
#include "Panelkit/QTTools.h"
#include "Panelkit/QtString.h"
#include "Plintor/ResourceResolver.h"
#include "Scenia/ImageFactory.h"

namespace Kavro {

namespace {

// Used while no theme is registered; it is never added to the list.
IconThemeSettings DefaultTheme() {
    IconThemeSettings theme;
    theme.display_name = TranslatedString::DirectString("Default");
    theme.primary_color = RGBColor::FromARGB(0xFF3B82F6);
    theme.secondary_color = RGBColor::FromARGB(0xFF10B981);
    theme.highlight_color = RGBColor::FromARGB(0xFF3B82F6);
    theme.disabled_color = RGBColor::FromARGB(0xFFA8A8A8);
    return theme;
}

QColor ToQColor(RGBColor c) {
    return QColor(c.r, c.g, c.b, c.a);
}

// A rounded square in the theme colour with the first letter of the icon's base name.
QIcon PlaceholderIcon(StringView name, const IconThemeSettings& theme) {
    QString base = ToQString(name);
    // Takes the base name after the last slash: "tools/export" gives the letter "E".
    base = base.mid(base.lastIndexOf('/') + 1);
    const QChar letter = base.isEmpty() ? QChar('?') : base.at(0).toUpper();
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(theme.primary_color));
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    QFont font;
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QString(letter));
    painter.end();
    return QIcon(pixmap);
}

// A picture of the framework's image store (where modules keep their logos, such as
// "gltf_logo.png"); null when it has none of that name or it cannot be decoded.
QPixmap StoredImage(StringView name) {
    if (name.size() == 0 || !ImageFactory::DefaultFactory().hasImage(name)) {
        return {};
    }
    const CompressedImage image = ImageFactory::DefaultFactory().getCompressed(name);
    // Limits are checked before decoding: first the byte count, then the dimensions QImageReader
    // reads from the header, so an oversized picture is never fully decoded.
    if (image.data.size() > u64(QTIconManager::kMaxIconFileBytes)) {
        return {};
    }
    // fromRawData wraps the stored bytes without copying; image outlives bytes, buffer and reader,
    // which all end within this function.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(image.data.data()),
                                               qsizetype(image.data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > QTIconManager::kMaxIconSide ||
        size.height() > QTIconManager::kMaxIconSide) {
        return {};
    }
    // read gives a null image for corrupt data, which yields a null pixmap and so counts as no
    // stored image.
    return QPixmap::fromImage(reader.read());
}

}  // namespace

QTIconManager& QTIconManager::Instance() {
    // Function-local static, created once on first use.
    static QTIconManager manager;
    return manager;
}

void QTIconManager::addIconTheme(const IconThemeSettings& theme) {
    std::lock_guard lock(m_mutex);
    for (auto& existing : m_themes) {
        // Themes are matched by display text: a theme with an existing name replaces the old one
        // in place, and m_current keeps its index.
        if (existing.display_name.text() == theme.display_name.text()) {
            existing = theme;
            return;
        }
    }
    m_themes.push_back(theme);
    // The first registered theme becomes current.
    if (m_current < 0) {
        m_current = 0;
    }
}

std::vector<IconThemeSettings> QTIconManager::themes() const {
    std::lock_guard lock(m_mutex);
    return m_themes;
}

void QTIconManager::SetLightingTheme(const IconThemeSettings& theme) {
    QTIconManager& self = Instance();
    self.addIconTheme(theme);
    SetLightingTheme(StringView(theme.display_name.text()));
}

bool QTIconManager::SetLightingTheme(StringView display_name) {
    QTIconManager& self = Instance();
    std::lock_guard lock(self.m_mutex);
    // First match by display text wins; an unknown name leaves the current theme unchanged and
    // returns false.
    for (size_t i = 0; i < self.m_themes.size(); ++i) {
        if (self.m_themes[i].display_name.text() == display_name) {
            self.m_current = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

IconThemeSettings QTIconManager::CurrentTheme() {
    QTIconManager& self = Instance();
    std::lock_guard lock(self.m_mutex);
    if (self.m_current < 0) {
        return DefaultTheme();
    }
    // A copy taken while the lock is held.
    return self.m_themes[static_cast<size_t>(self.m_current)];
}

QString QTIconManager::ResolveIconPath(StringView name) {
    if (name.size() == 0) {
        return {};
    }
    const QString text = ToQString(name);
    if ((text.startsWith(':') || text.startsWith('/')) && QFile::exists(text)) {
        return text;
    }
    QStringList folders;
    {
        QTIconManager& self = Instance();
        std::lock_guard lock(self.m_mutex);
        // The current theme's folder comes first, then every theme's folder in order (the current
        // one again), then the resource root and "Icons/".
        if (self.m_current >= 0) {
            folders << ToQString(StringView(self.m_themes[size_t(self.m_current)].icon_folder));
        }
        for (const auto& theme : self.m_themes) {
            folders << ToQString(StringView(theme.icon_folder));
        }
    }
    folders << QString() << QStringLiteral("Icons/");
    for (const QString& folder : folders) {
        // Each folder is tried with the bare name, then ".png", then ".svg": name "save" in folder
        // "Dark/" tries ":/Resources/Dark/save", then ".png", then ".svg".
        for (const char* suffix : {"", ".png", ".svg"}) {
            const QString path = QStringLiteral(":/Resources/") + folder + text + suffix;
            if (QFile::exists(path)) {
                return path;
            }
        }
    }
    return {};
}

QString QTIconManager::PictogramPath(StringView name) {
    if (name.size() == 0) {
        return {};
    }
    // Only PNG pictograms are looked up.
    const QString path = QStringLiteral(":/Panelkit/pictograms/") + ToQString(name) + ".png";
    return QFile::exists(path) ? path : QString();
}

QIcon QTIconManager::GetIconResourceBlocking(StringView name, IconMode mode) {
    QIcon icon;
    if (const QString path = ResolveIconPath(name); !path.isEmpty()) {
        icon = QIcon(path);
    } else if (QPixmap stored = StoredImage(name); !stored.isNull()) {
        icon = QIcon(stored);
    } else if (const QString text = ToQString(name);
               !text.isEmpty() && !text.contains('/') && QIcon::hasThemeIcon(text)) {
        icon = QIcon::fromTheme(text);
    } else if (const QString alias = FreedesktopIconName(name);
               !alias.isEmpty() && QIcon::hasThemeIcon(alias)) {
        icon = QIcon::fromTheme(alias);
    } else if (const QString pictogram = PictogramPath(name); !pictogram.isEmpty()) {
        icon = QIcon(pictogram);
    } else if (const QString aliased = PictogramPath(FromQString(FreedesktopIconName(name)));
               !aliased.isEmpty()) {
        icon = QIcon(aliased);
    } else if (QIcon drawn = DrawnPictogram(name, ToQColor(CurrentTheme().primary_color));
               !drawn.isNull()) {
        icon = std::move(drawn);
    } else {
        icon = PlaceholderIcon(name, CurrentTheme());
    }
    // The disabled mode keeps a single 64-pixel disabled rendering, so the icon no longer changes
    // with the state it is drawn in.
    if (mode == IconMode::e_disabled && !icon.isNull()) {
        const QPixmap disabled = icon.pixmap(64, 64, QIcon::Disabled);
        icon = QIcon(disabled);
    }
    return icon;
}

QImage QTIconManager::ReadIconImage(const QString& file) {
    QImageReader reader(file);
    const QSize size = reader.size();
    // The file size and the header dimensions are checked before the picture is decoded.
    if (QFile(file).size() > kMaxIconFileBytes || !size.isValid() || size.width() > kMaxIconSide ||
        size.height() > kMaxIconSide) {
        return {};
    }
    return reader.read();  // null when the data is corrupt
}

void QTIconManager::GetIconResource(std::function<void(const QIcon&)> callback, StringView path,
                                    u8) {
    if (!callback) {
        return;
    }
    const QString text = ToQString(path);
    // A name without a slash, a path that already resolves to a resource, or a path the resolver
    // refuses is answered at once with the blocking lookup's result.
    if (!text.contains('/') || !ResolveIconPath(path).isEmpty() ||
        !ResourceResolver::IsSafeResourcePath(path)) {
        // Compiled-in icons and names: ready at once.
        callback(GetIconResourceBlocking(path));
        return;
    }
    // A program resource ("orca_profiles/<vendor>/<title>_cover.png"): a local copy or a
    // download. The picture is read where the file arrives; the icon is made on the
    // user-interface thread.
    auto done = std::make_shared<std::function<void(const QIcon&)>>(std::move(callback));
    ResourceResolver::ResolveResource(path, [done](bool ok, StringView local_path) {
        // A failed resolve, or a file the size checks reject, reaches the callback as a null
        // QIcon; this path has no placeholder fallback.
        QImage image = ok ? ReadIconImage(ToQString(local_path)) : QImage();
        QTTools::RunOnUIThread([done, image = std::move(image)] {
            (*done)(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
        });
    });
}

}  // namespace Kavro
