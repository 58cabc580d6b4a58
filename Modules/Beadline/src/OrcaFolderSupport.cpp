/*
 * Reads the Orca profile library folder by folder. It checks that names are single path
 * components, finds a vendor's JSON file beside its folder, and loads a folder's profiles through
 * the shared file cache into parallel lists plus a name table. It also turns file names that a
 * profile gives relative to the vendor folder into full paths that exist. Raw node pointers in the
 * lists and table stay valid because the folder keeps the owning shared pointers.
 */
#include "OrcaFolderSupport.h"

#include "Plintor/ResourceResolver.h"

namespace Kavro {

bool IsSinglePathComponent(StringView name) {
    // The resolver's path check still accepts nested paths; refusing '/' limits the name to one
    // component.
    return ResourceResolver::IsSafeResourcePath(name) && !name.contains('/');
}

File VendorFile(const File& folder, StringView vendor) {
    if (!IsSinglePathComponent(vendor)) {
        return {};
    }
    // The vendor's JSON sits two directory levels above the profile folder, next to the vendor's
    // own folder.
    File file = folder.getParentDirectory().getParentDirectory();
    file.appendPath(String(vendor) + ".json");
    return file;
}

OrcaFolder OrcaFolder::Read(const File& folder, ProfileFileCache& cache, SourceDigest* record) {
    OrcaFolder result;
    const Buffer<String> patterns{String("*.json")};
    for (const File& file : folder.getChildrenMatching(patterns, false, kFileListAll)) {
        if (file.path().view().endsWith("/")) {
            continue;  // a folder named like a profile
        }
        std::shared_ptr<const JSONNode> node = cache.get(file);
        // The file is recorded before the null check, so the record lists files that failed to
        // load as well.
        if (record) {
            record->add(file.path(), cache.knownStamp(file.path()));
        }
        if (!node) {
            continue;
        }
        const String& name = (*node)["name"].valueText();
        // A second file with an existing name fails to insert and is skipped entirely, so the
        // first listed keeps the name.
        if (!result.table.insert(name, node.get()).second) {
            continue;
        }
        result.names.push_back(name);
        result.nodes.push_back(node.get());
        result.paths.push_back(file.getPath(PathPart::e_full));
        // Holding the shared pointer keeps every node that the table and nodes point at alive for
        // the life of this object.
        result.m_keep.push_back(std::move(node));
    }
    return result;
}

// This is a linear search by address, so only nodes held by this folder are found; any other node
// gives an empty view.
StringView OrcaFolder::pathOf(const JSONNode& node) const {
    for (u32 i = 0; i < nodes.size(); ++i) {
        if (nodes[i] == &node) {
            return paths[i];
        }
    }
    return {};
}

String ResolveVendorFile(const File& vendor_folder, const HashSet<String>& files,
                         StringView relative, StringView profile_path) {
    if (relative.empty()) {
        return {};
    }
    if (!ResourceResolver::IsSafeResourcePath(relative)) {
        String reason("\"");
        reason += relative;
        reason += "\" is not a plain path inside the vendor folder; ignored";
        WarnAboutFile(profile_path, reason);
        return {};
    }
    File file = vendor_folder;
    file.appendPath(relative);
    // A nested name is checked on disk, while a plain name is looked up in the caller's listing of
    // the vendor folder, so no disk query is needed per file.
    const bool exists = relative.contains('/') ? file.isFile() : files.contains(relative);
    return exists ? file.getPath(PathPart::e_full) : String();
}

}  // namespace Kavro
