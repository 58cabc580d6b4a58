#include "Filegate/IOFactory.h"

#include <unistd.h>

#include <atomic>
#include <new>

#include <mutex>

#include "Filegate/FactoryModelFilters.h"
#include "Filegate/ModelFactory.h"
#include "Plintor/Exception.h"
#include "Scenia/DesignObjectLookup.h"

namespace Kavro {

namespace {

struct FactoryRegistry {
    std::mutex mutex;
    Buffer<IOFactory*> factories;
};

FactoryRegistry& Registry() {
    static FactoryRegistry registry;
    return registry;
}

bool FormatMatches(const FileFormat& format, StringView extension, bool read) {
    return (read ? format.readable : format.writable) && format.matchesExtension(extension);
}

String ExtensionOf(const File& file) {
    return file.getPath(PathPart::e_extension);
}

}  // namespace

IOFactory::IOFactory(StringView factory_id) : m_id(factory_id) {
    // The registry must outlive every factory (the destructor leaves it).
    Registry();
}

IOFactory::~IOFactory() {
    DisableFactory(*this);
}

void IOFactory::getSupportedFormats(Buffer<FileFormat>& out) const {
    getSupportedFormats(out, true);
    getSupportedFormats(out, false);
}

void IOFactory::getSupportedFormats(Buffer<FileFormat>& out, DesignObjectLookup* lookup,
                                    const Buffer<UUID>& models) const {
    Buffer<FileFormat> formats;
    getSupportedFormats(formats, false);
    for (const FileFormat& format : formats) {
        if (!filterModelsToExport(lookup, models, format).empty()) {
            out.push_back(format);
        }
    }
}

Buffer<FileFormat> IOFactory::getSupportedFormatsForExtension(StringView extension,
                                                              bool read) const {
    Buffer<FileFormat> formats;
    getSupportedFormats(formats, read);
    Buffer<FileFormat> out;
    for (const FileFormat& format : formats) {
        if (FormatMatches(format, extension, read)) {
            out.push_back(format);
        }
    }
    return out;
}

Buffer<UUID> IOFactory::filterModelsToExport(DesignObjectLookup* lookup, const Buffer<UUID>& models,
                                             const FileFormat&) const {
    return FactoryModelFilters::FilterValidModels(lookup, models);
}

bool IOFactory::isFactoryEnabled() const {
    FactoryRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    return registry.factories.contains(const_cast<IOFactory*>(this));
}

bool IOFactory::canRead(const FileFormat& format) const {
    return !getSupportedFormatsForExtension(format.extension, true).empty();
}

bool IOFactory::canRead(const FactoryParameters& parameters) const {
    return canRead(parameters.file());
}

bool IOFactory::canRead(const File& file) const {
    return !getSupportedFormatsForExtension(ExtensionOf(file), true).empty();
}

String IOFactory::determineExtension(const FactoryParameters& parameters) const {
    const FileFormat chosen = parameters.format();
    if (!chosen.extension.empty()) {
        return chosen.extension;
    }
    const String ext = ExtensionOf(parameters.file());
    if (!ext.empty() && canWrite(parameters.file())) {
        return ext.startsWith(".") ? ext : String(".") + ext;
    }
    Buffer<FileFormat> formats;
    getSupportedFormats(formats, false);
    return formats.empty() ? String() : formats[0].extension;
}

bool IOFactory::canWrite(const FileFormat& format) const {
    return !getSupportedFormatsForExtension(format.extension, false).empty();
}

bool IOFactory::canWrite(const FactoryParameters& parameters) const {
    return canWrite(parameters.file());
}

bool IOFactory::canWrite(const File& file) const {
    return !getSupportedFormatsForExtension(ExtensionOf(file), false).empty();
}

String IOFactory::getIcon(const File&) const {
    return {};
}

FactoryOptions IOFactory::defaultReadOptions(const FactoryParameters&) const {
    return FactoryOptions();
}

FactoryOptions IOFactory::defaultWriteOptions(const FactoryParameters&) const {
    return FactoryOptions();
}

bool IOFactory::updateFromFile(FactoryParameters&) {
    return false;
}

FactoryFeatures IOFactory::factoryFeatures(const FactoryParameters&, bool read) const {
    FactoryFeatures features;
    features.set(read ? FactoryFeature::e_read : FactoryFeature::e_write);
    features.set(FactoryFeature::e_geometry);
    return features;
}

bool IOFactory::readFileWithDefaultSettings(const File& file, DesignObjectLookup& lookup,
                                            Buffer<UUID>& models, LogPtr log) {
    FactoryParameters parameters;
    parameters.setFile(file);
    parameters.lookup = &lookup;
    parameters.log = log;
    parameters.options = defaultReadOptions(parameters);
    Buffer<FileFormat> formats = getSupportedFormatsForExtension(ExtensionOf(file), true);
    if (!formats.empty()) {
        parameters.setFormat(formats[0]);
    }
    bool ok = false;
    try {
        ok = readFile(parameters);
    } catch (const Exception& e) {
        log.addMessage(e.message(), 150);
    } catch (const std::bad_alloc&) {
        log.addMessage(TR("Not enough memory for [file]").replace("[file]", file.path()), 150);
    }
    if (ok) {
        models.append(parameters.models);
    }
    return ok;
}

void IOFactory::EnableFactory(IOFactory& factory, StringView, StringView) {
    FactoryRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    if (!registry.factories.contains(&factory)) {
        registry.factories.push_back(&factory);
    }
}

void IOFactory::EnableFactory(IOFactory* factory, StringView group, StringView key) {
    if (factory) {
        EnableFactory(*factory, group, key);
    }
}

void IOFactory::DisableFactory(IOFactory& factory) {
    FactoryRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    registry.factories.removeIf([&](IOFactory* f) { return f == &factory; });
}

Buffer<IOFactory*> IOFactory::EnabledFactories() {
    // The framework's own factory is always there to be found.
    ModelFactory::DefaultFactory();
    FactoryRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    return registry.factories;
}

IOFactory* IOFactory::FindFactoryByID(StringView factory_id) {
    for (IOFactory* factory : EnabledFactories()) {
        if (StringView(factory->factoryID()) == factory_id) {
            return factory;
        }
    }
    return nullptr;
}

IOFactory* IOFactory::FindFactory(StringView extension, bool read) {
    for (IOFactory* factory : EnabledFactories()) {
        if (!factory->getSupportedFormatsForExtension(extension, read).empty()) {
            return factory;
        }
    }
    return nullptr;
}

Buffer<FileFormat> IOFactory::AllFormats(bool read) {
    Buffer<FileFormat> out;
    for (IOFactory* factory : EnabledFactories()) {
        factory->getSupportedFormats(out, read);
    }
    return out;
}

namespace {

std::atomic<u64> g_read_memory_limit{0};

}  // namespace

u64 IOFactory::ReadMemoryLimit() {
    if (const u64 limit = g_read_memory_limit.load(); limit != 0) {
        return limit;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? u64(pages) * u64(page_size) : ~u64(0);
}

void IOFactory::SetReadMemoryLimit(u64 bytes) {
    g_read_memory_limit.store(bytes);
}

bool IOFactory::ReadFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    IOFactory* factory = FindFactory(ExtensionOf(file), true);
    if (!factory) {
        parameters.log.addMessage(
            TR("No file factory reads [file]")
                .replace("[file]", file.getPath(PathPart::e_name_and_extension)),
            150);
        return false;
    }
    parameters.options = factory->defaultReadOptions(parameters);
    if (parameters.format().extension.empty()) {
        Buffer<FileFormat> formats =
            factory->getSupportedFormatsForExtension(ExtensionOf(file), true);
        if (!formats.empty()) {
            parameters.setFormat(formats[0]);
        }
    }
    try {
        return factory->readFile(parameters);
    } catch (const Exception& e) {
        parameters.log.addMessage(e.message(), 150);
        return false;
    } catch (const std::bad_alloc&) {
        parameters.log.addMessage(TR("Not enough memory for [file]").replace("[file]", file.path()),
                                  150);
        return false;
    }
}

bool IOFactory::WriteFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    // A copy: format() returns a temporary.
    String extension = parameters.format().extension;
    if (extension.empty()) {
        extension = ExtensionOf(file);
    }
    IOFactory* factory = FindFactory(extension, false);
    if (!factory) {
        parameters.log.addMessage(
            TR("No file factory writes [file]")
                .replace("[file]", file.getPath(PathPart::e_name_and_extension)),
            150);
        return false;
    }
    parameters.options = factory->defaultWriteOptions(parameters);
    try {
        return factory->writeFile(parameters);
    } catch (const Exception& e) {
        parameters.log.addMessage(e.message(), 150);
        return false;
    } catch (const std::bad_alloc&) {
        parameters.log.addMessage(TR("Not enough memory for [file]").replace("[file]", file.path()),
                                  150);
        return false;
    }
}

bool IOFactory::ReadFileWithDefaultSettings(const File& file, DesignObjectLookup& lookup,
                                            Buffer<UUID>& models, LogPtr log) {
    FactoryParameters parameters;
    parameters.setFile(file);
    parameters.lookup = &lookup;
    parameters.log = log;
    if (!ReadFile(parameters)) {
        return false;
    }
    models.append(parameters.models);
    return true;
}

}  // namespace Kavro
