/*
 * Builds the refusal text for a file whose extension no enabled format reads or writes, and picks
 * the factory and format a write uses. UnknownExtensionReason ends its text with the list that
 * ExtensionList builds from IOFactory::AllFormats. ChooseWriteFormat searches
 * IOFactory::EnabledFactories and falls back to IOFactory::FindFactory when no factory offers the
 * chosen format's name.
 */
#include "WriteRules.h"

#include "Filegate/IOFactory.h"
#include "Plintor/Buffer.h"

namespace Kavro {

namespace {

// Joins the distinct extensions of all formats, in registry order, each with one leading dot and
// separated by ", "; for example "stl", ".stl" and ".fake" give ".stl, .fake". The result is empty
// when there are no formats.
String ExtensionList(bool read) {
    Buffer<String> seen;
    String out;
    for (const FileFormat& format : IOFactory::AllFormats(read)) {
        String extension = format.extension;
        // Adding the dot before the duplicate check makes "stl" and ".stl" count as one entry.
        if (!extension.startsWith(".")) {
            extension = String(".") + extension;
        }
        if (seen.contains(extension)) {
            continue;
        }
        out.append(seen.empty() ? "" : ", ");
        out.append(extension);
        seen.push_back(std::move(extension));
    }
    return out;
}

}  // namespace

String UnknownExtensionReason(const File& file, bool read) {
    const String extension = file.getPath(PathPart::e_extension);
    String text;
    if (extension.empty()) {
        text = read ? "the name has no extension; this program reads "
                    : "the name has no extension; this program writes ";
    } else {
        text = "\"";
        text.append(extension);
        text.append(read ? "\" is not an extension this program reads; it reads "
                         : "\" is not an extension this program writes; it writes ");
    }
    text.append(ExtensionList(read));
    return text;
}

bool ChooseWriteFormat(const File& file, const FileFormat& chosen, IOFactory*& factory,
                       FileFormat& format) {
    const String typed = file.getPath(PathPart::e_extension);
    // For example, "noext" with the ASCII STL entry keeps that entry, while "typed.fake" with it
    // does not, so the typed ".fake" decides.
    const bool keep_chosen =
        !chosen.extension.empty() && (typed.empty() || chosen.matchesExtension(typed));
    const StringView extension = keep_chosen ? StringView(chosen.extension) : StringView(typed);
    if (extension.empty()) {
        return false;
    }
    for (IOFactory* candidate : IOFactory::EnabledFactories()) {
        const Buffer<FileFormat> formats =
            candidate->getSupportedFormatsForExtension(extension, false);
        for (const FileFormat& offered : formats) {
            // When chosen is not kept, the first writable offer of the first enabled factory wins;
            // when it is kept, only an offer with the same English name counts.
            if (!keep_chosen || offered.name.englishText() == chosen.name.englishText()) {
                factory = candidate;
                format = offered;
                return true;
            }
        }
    }
    // A chosen entry no factory offers by that name: the first writer of its extension.
    factory = IOFactory::FindFactory(extension, false);
    if (!factory) {
        return false;
    }
    format = factory->getSupportedFormatsForExtension(extension, false)[0];
    return true;
}

}  // namespace Kavro
