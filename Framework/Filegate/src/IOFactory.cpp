/*
 * Keeps a mutex-guarded list of enabled factories, which the static finders walk in registration
 * order, and runs reads and writes through them. ReadFile and WriteFile pick a factory by the
 * file's extension, fill in the format and options, then call readFile or writeFile inside
 * RunFactory. RunFactory turns a thrown Exception or bad_alloc into one log message. TalliedLog
 * swaps an ErrorTally-wrapped log into the parameters for the call and restores the caller's log
 * afterwards.
 */
#include "Filegate/IOFactory.h"

#include <unistd.h>

#include <atomic>
#include <new>

#include <mutex>
#include <tuple>

#include "ChosenGeometry.h"
#include "Filegate/FactoryModelFilters.h"
#include "Filegate/ModelFactory.h"
#include "Plintor/Exception.h"
#include "Scenia/DesignObjectLookup.h"
#include "WriteRules.h"

namespace Kavro {

namespace {

// Holds pointers it does not own; each factory removes itself in its destructor.
struct FactoryRegistry {
    std::mutex mutex;
    Buffer<IOFactory*> factories;
};

FactoryRegistry& Registry() {
    // Built on first use; because each factory's constructor calls this, the registry finishes
    // construction first and is therefore destroyed after every static factory.
    static FactoryRegistry registry;
    return registry;
}

bool FormatMatches(const FileFormat& format, StringView extension, bool read) {
    // Read checks the readable flag and write checks the writable flag; the extension test is
    // matchesExtension's, so ".STL" and "stl" both match ".stl".
    return (read ? format.readable : format.writable) && format.matchesExtension(extension);
}

String ExtensionOf(const File& file) {
    return file.getPath(PathPart::e_extension);
}

// Puts an ErrorTally in front of the parameters' log for one read or write, so that a message a
// factory logged before it threw is not said again; the caller's log comes back at the end.
class TalliedLog {
public:
    explicit TalliedLog(FactoryParameters& parameters)
        : m_parameters(parameters), m_original(parameters.log) {
        // Wrap yields a log placed in front of the original, plus the tally that records the
        // errors passing through it.
        std::tie(m_parameters.log, m_tally) = ErrorTally::Wrap(m_original);
    }
    ~TalliedLog() { m_parameters.log = m_original; }
    TalliedLog(const TalliedLog&) = delete;
    TalliedLog& operator=(const TalliedLog&) = delete;

    // Logs the error unless the same text was logged already.
    void error(const TranslatedString& message) const {
        // Compares by the message's text only, so the same text with another title is still
        // suppressed.
        if (!m_tally->said(message.text())) {
            m_parameters.log.addMessage(message, LogLevel::Error);
        }
    }
    // Counts every error that went through the wrapped log, whether the factory logged it or
    // error() did.
    bool saidAnError() const { return !m_tally->errors().empty(); }

private:
    FactoryParameters& m_parameters;
    LogPtr m_original;
    std::shared_ptr<ErrorTally> m_tally;
};

// A read or write that runs a factory: its exceptions become one message each.
template <typename Run>
bool RunFactory(FactoryParameters& parameters, const TalliedLog& log, Run&& run) {
    try {
        // Only Exception and std::bad_alloc are caught; any other exception reaches the caller,
        // and the TalliedLog destructor still restores the log.
        return run();
    } catch (const Exception& e) {
        log.error(e.message());
    } catch (const std::bad_alloc&) {
        log.error(TR("Not enough memory for [file]").replace("[file]", parameters.file().path()));
    }
    return false;
}

}  // namespace

IOFactory::IOFactory(StringView factory_id) : m_id(factory_id) {
    // The registry must outlive every factory (the destructor leaves it).
    Registry();
}

IOFactory::~IOFactory() {
    // Leaving the list here keeps the finders from handing out a destroyed factory.
    DisableFactory(*this);
}

void IOFactory::getSupportedFormats(Buffer<FileFormat>& out) const {
    // Read formats are appended first, then write formats, so a format offered both ways appears
    // once in each list.
    getSupportedFormats(out, true);
    getSupportedFormats(out, false);
}

void IOFactory::getSupportedFormats(Buffer<FileFormat>& out, DesignObjectLookup* lookup,
                                    const Buffer<UUID>& models) const {
    Buffer<FileFormat> formats;
    getSupportedFormats(formats, false);
    for (const FileFormat& format : formats) {
        // With the default filterModelsToExport (FilterValidModels), any known id keeps every
        // write format.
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
        // Rechecks the direction flag, so a listed format lacking the readable or writable flag is
        // dropped.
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
    // contains compares addresses; the cast only makes the const `this` fit the list's element
    // type.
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
    // A chosen format ".stl" gives ".stl". With none chosen, a writable file extension "STL" gives
    // ".STL". Otherwise the first write format is used, or an empty string if the factory writes
    // nothing.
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
    // The asked direction plus geometry; the geometry feature makes WriteFile demand that the
    // chosen models hold geometry.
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
    // Options are taken before a format is set, so defaultReadOptions sees only the file.
    parameters.options = defaultReadOptions(parameters);
    Buffer<FileFormat> formats = getSupportedFormatsForExtension(ExtensionOf(file), true);
    if (!formats.empty()) {
        // When several read formats match the extension, the first one is recorded.
        parameters.setFormat(formats[0]);
    }
    const TalliedLog tallied(parameters);
    const bool ok = RunFactory(parameters, tallied, [&] { return readFile(parameters); });
    // On failure the caller's `models` stays untouched, even if the factory appended a scene id to
    // parameters.models.
    if (ok) {
        models.append(parameters.models);
    }
    return ok;
}

void IOFactory::EnableFactory(IOFactory& factory, StringView, StringView) {
    FactoryRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    // Enabling twice keeps one entry at its first position, and that position fixes FindFactory's
    // search order.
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
    // Removes every entry for this address; a factory not listed is left alone.
    registry.factories.removeIf([&](IOFactory* f) { return f == &factory; });
}

Buffer<IOFactory*> IOFactory::EnabledFactories() {
    // The framework's own factory is always there to be found.
    ModelFactory::DefaultFactory();
    FactoryRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    // Returns a copy, so callers walk it without the lock, and later enables or disables do not
    // change it.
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
    // When two factories read the same extension, the one enabled first wins.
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

// 0 means "not set", which is why SetReadMemoryLimit(0) brings back the machine's memory.
std::atomic<u64> g_read_memory_limit{0};

}  // namespace

u64 IOFactory::ReadMemoryLimit() {
    if (const u64 limit = g_read_memory_limit.load(); limit != 0) {
        return limit;
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // For example, 4,194,304 pages of 4096 bytes give 16 GiB; if sysconf fails, there is no limit
    // (all bits set).
    return pages > 0 && page_size > 0 ? u64(pages) * u64(page_size) : ~u64(0);
}

void IOFactory::SetReadMemoryLimit(u64 bytes) {
    g_read_memory_limit.store(bytes);
}

bool IOFactory::ReadFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    // The factory is chosen by extension alone, even when the parameters already name a format.
    IOFactory* factory = FindFactory(ExtensionOf(file), true);
    if (!factory) {
        parameters.log.addMessage(
            TR("Cannot read [file]: [error]")
                .replace("[file]", file.getPath(PathPart::e_name_and_extension))
                .replace("[error]", UnknownExtensionReason(file, true)),
            LogLevel::Error);
        return false;
    }
    // Replaces any options the caller set with the factory's defaults.
    parameters.options = factory->defaultReadOptions(parameters);
    // A caller's format with an extension is kept; otherwise the first matching read format is
    // used.
    if (parameters.format().extension.empty()) {
        Buffer<FileFormat> formats =
            factory->getSupportedFormatsForExtension(ExtensionOf(file), true);
        if (!formats.empty()) {
            parameters.setFormat(formats[0]);
        }
    }
    const TalliedLog tallied(parameters);
    return RunFactory(parameters, tallied, [&] { return factory->readFile(parameters); });
}

bool IOFactory::WriteFile(FactoryParameters& parameters) {
    const File file = parameters.file();
    const String shown = file.getPath(PathPart::e_name_and_extension);
    auto refuse = [&](StringView reason) {
        parameters.log.addMessage(
            TR("Cannot write [file]: [error]").replace("[file]", shown).replace("[error]", reason),
            LogLevel::Error);
        return false;
    };
    IOFactory* factory = nullptr;
    FileFormat format;
    // On success `factory` and `format` are filled in, and that format then replaces the one in
    // the parameters.
    if (!ChooseWriteFormat(file, parameters.format(), factory, format)) {
        return refuse(UnknownExtensionReason(file, false));
    }
    parameters.setFormat(format);
    // Before any work: a file that cannot be replaced, or a folder that is not there.
    if (const String problem = file.writeProblem(); !problem.empty()) {
        return refuse(problem);
    }
    // Formats of geometry write nothing from models without any.
    if (factory->factoryFeatures(parameters, false).has(FactoryFeature::e_geometry) &&
        !ChosenModelsHoldGeometry(parameters)) {
        return refuse(TR("the chosen models hold no geometry").text());
    }
    // Set only after every check has passed, and the caller's options are replaced.
    parameters.options = factory->defaultWriteOptions(parameters);
    const TalliedLog tallied(parameters);
    const bool written =
        RunFactory(parameters, tallied, [&] { return factory->writeFile(parameters); });
    // A failure is never silent (a cancel is).
    if (!written && !tallied.saidAnError() && !parameters.isCancelled()) {
        // Goes through the tally like the factory's own messages.
        tallied.error(TR("Cannot write [file]").replace("[file]", shown));
    }
    return written;
}

bool IOFactory::ReadFileWithDefaultSettings(const File& file, DesignObjectLookup& lookup,
                                            Buffer<UUID>& models, LogPtr log) {
    FactoryParameters parameters;
    parameters.setFile(file);
    parameters.lookup = &lookup;
    parameters.log = log;
    // ReadFile logs its own failures, so nothing more is logged here, and models are appended only
    // on success.
    if (!ReadFile(parameters)) {
        return false;
    }
    models.append(parameters.models);
    return true;
}

}  // namespace Kavro
