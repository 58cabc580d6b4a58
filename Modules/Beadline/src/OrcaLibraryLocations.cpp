// Where the Orca profile library lives: the local folder and the resource server's addresses.
#include "Beadline/PrintProfileCatalog.h"
#include "CatalogState.h"
#include "Plintor/FileResource.h"
#include "Plintor/ResourceResolver.h"

namespace Kavro {

namespace {

// An address fixed at its first use, for the rest of the process.
struct FixedAddress {
    explicit FixedAddress(StringView resource_path)
        : text(ResourceResolver::ResourceURL(resource_path)), view(text) {}
    const String text;
    const StringView view;
};

}  // namespace

File PrintProfileCatalog::OrcaProfilesFolder() {
    File folder = FileResource::PathToProgramDynamicResources();
    folder.appendPath("orca_profiles/");
    return folder;
}

const StringView& PrintProfileCatalog::OrcaProfilesManifestUrl() {
    static const FixedAddress address("orca_profiles/manifest.json");
    return address.view;
}

const StringView& PrintProfileCatalog::OrcaProfilesIndexUrl() {
    static const FixedAddress address("orca_profiles/printers.idx");
    return address.view;
}

String PrintProfileCatalog::OrcaProfilesDefUrl(u32 id) {
    const StringView index = OrcaProfilesIndexUrl();
    const u32 slash = index.lastIndexOf('/');
    if (slash == StringView::npos) {
        return {};  // no server: there is no address to give
    }
    String url(index.substr(0, slash + 1));
    url += String::Number(id);
    url += ".def";
    return url;
}

bool PrintProfileCatalog::WriteOrcaProfileFile(const StringView& relative_path,
                                               const StringView& content) {
    if (relative_path.empty() || content.empty()) {
        return false;
    }
    if (!ResourceResolver::IsSafeResourcePath(relative_path)) {
        WarnAboutFile(relative_path, "not a plain path inside the library; not written");
        return false;
    }
    try {
        File target = OrcaProfilesFolder();
        target.append(relative_path);
        if (!target.open(FileMode::e_write, true)) {
            return false;
        }
        target << content;
        return target.close();
    } catch (...) {
        return false;
    }
}

}  // namespace Kavro
