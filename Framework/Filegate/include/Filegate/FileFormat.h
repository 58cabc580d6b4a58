#pragma once

#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/UUID.h"

namespace Kavro {

// One file format a factory offers: a name to show, one extension (with its dot, ".stl"), and
// whether the factory reads and/or writes it.
struct FileFormat {
    TranslatedString name;
    String extension;
    bool readable = false;
    bool writable = false;
    UUID id;  // null unless the factory gives one
    // A longer text to show beside the name, and the image-store name of an icon; both optional.
    TranslatedString description;
    String icon;

    FileFormat() = default;
    FileFormat(const TranslatedString& format_name, StringView format_extension, bool can_read,
               bool can_write, const UUID& format_id = UUID())
        : name(format_name),
          extension(format_extension),
          readable(can_read),
          writable(can_write),
          id(format_id) {}

    // Case-insensitive; a missing dot on either side is ignored.
    bool matchesExtension(StringView ext) const noexcept {
        StringView mine = extension;
        if (mine.startsWith(".")) {
            mine = mine.substr(1);
        }
        if (ext.startsWith(".")) {
            ext = ext.substr(1);
        }
        return !mine.empty() && mine.equalsIgnoreCase(ext);
    }
};

// A soft problem met while reading or writing; the operation went on.
struct FileFactoryWarning {
    TranslatedString title;
    TranslatedString message;

    FileFactoryWarning() = default;
    FileFactoryWarning(const TranslatedString& warning_title, const TranslatedString& text)
        : title(warning_title), message(text) {}
};

}  // namespace Kavro
