#pragma once

#include <memory>

#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"

namespace Kavro {

// A JSON value as one text: nested arrays and objects become one comma list of their values.
String FlattenJSONValue(const JSONNode& node);

// True for one plain file or folder name: no '/', no "." or "..", no backslash, NUL or control
// characters, not empty.
bool IsSinglePathComponent(StringView name);

// The profiles of one library folder ("machine/", "process/" or "filament/" of a vendor) by their
// "name", in listing order; of two files with one name the first listed wins.
struct OrcaFolder {
    Buffer<String> names;
    Buffer<const JSONNode*> nodes;
    Buffer<String> paths;
    PrintProfileCatalog::NameTable table;

    // With `record`, every file listed is added to it with its stamp.
    static OrcaFolder Read(const File& folder, ProfileFileCache& cache,
                           SourceDigest* record = nullptr);

    // The file a profile of this folder came from.
    StringView pathOf(const JSONNode& node) const;
    // Calls visit(ancestor) along "inherits", at most 16 ancestors, until a name is missing or
    // visit returns false.
    template <class Visit>
    void forEachAncestor(const JSONNode& node, Visit&& visit) const {
        const JSONNode* current = &node;
        for (u32 depth = 0; depth < PrintProfileCatalog::kMaxInheritDepth; ++depth) {
            const JSONNode* inherits = current->get("inherits");
            if (!inherits) {
                return;
            }
            const JSONNode* const* parent = table.get(inherits->valueText());
            if (!parent || !visit(**parent)) {
                return;
            }
            current = *parent;
        }
    }

private:
    Buffer<std::shared_ptr<const JSONNode>> m_keep;
};

// "<vendor>.json" beside the vendor folder of a "machine/" (or other) folder; empty when the
// vendor is not a plain name.
File VendorFile(const File& folder, StringView vendor);

// Calls visit(vendor folder + sub, vendor name) for every folder under the root, in name order.
template <class Visit>
void ForEachVendorFolder(const File& root, StringView sub, Visit&& visit) {
    if (!root.exists()) {
        return;
    }
    for (const File& child : root.getChildren()) {
        if (!child.path().view().endsWith("/")) {
            continue;  // listings mark folders with a trailing '/'
        }
        const String vendor = child.getPath(PathPart::e_name);
        File folder = child;
        folder.appendPath(sub);
        visit(folder, vendor);
    }
}

// The full path of a file named relative to the vendor folder ("bed_model"), or empty when it
// does not exist or the name is not a plain relative path (warned about, naming `profile_path`).
// Each preset of `update` replaces the first of `list` with the same name, or is appended.
template <class Preset>
void MergeByName(Buffer<Preset>& list, Buffer<Preset>&& update) {
    for (Preset& preset : update) {
        Preset* existing = nullptr;
        for (Preset& candidate : list) {
            if (candidate.name == preset.name) {
                existing = &candidate;
                break;
            }
        }
        if (existing) {
            *existing = std::move(preset);
        } else {
            list.push_back(std::move(preset));
        }
    }
}

// `files` names the files directly in the vendor folder.
String ResolveVendorFile(const File& vendor_folder, const HashSet<String>& files,
                         StringView relative, StringView profile_path);

}  // namespace Kavro
