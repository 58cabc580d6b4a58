#pragma once

#include "Filegate/FactoryFeatures.h"
#include "Filegate/FactoryOptions.h"
#include "Filegate/FactoryParameters.h"
#include "Filegate/FileFormat.h"
#include "Filegate/FilegateExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/String.h"
#include "Plintor/UUID.h"

namespace Kavro {

class DesignObjectLookup;

// A file factory: reads files of its formats into a new scene of the parameters' lookup and
// writes chosen models. Factories are long-lived objects (usually a static DefaultFactory());
// the registry keeps pointers and never owns them.
class FILEGATE_EXPORT IOFactory {
public:
    explicit IOFactory(StringView factory_id);
    virtual ~IOFactory();
    IOFactory(const IOFactory&) = delete;
    IOFactory& operator=(const IOFactory&) = delete;

    const String& factoryID() const noexcept { return m_id; }

    // Appends every format (read and write).
    void getSupportedFormats(Buffer<FileFormat>& out) const;
    // Appends the formats offered for reading (`read` true) or writing.
    virtual void getSupportedFormats(Buffer<FileFormat>& out, bool read) const = 0;
    // Appends the write formats for which filterModelsToExport keeps at least one model.
    virtual void getSupportedFormats(Buffer<FileFormat>& out, DesignObjectLookup* lookup,
                                     const Buffer<UUID>& models) const;
    virtual Buffer<FileFormat> getSupportedFormatsForExtension(StringView extension,
                                                               bool read) const;
    // The models this format can write; by default the valid ones.
    virtual Buffer<UUID> filterModelsToExport(DesignObjectLookup* lookup,
                                              const Buffer<UUID>& models,
                                              const FileFormat& format) const;
    bool isFactoryEnabled() const;

    virtual bool canRead(const FileFormat& format) const;
    virtual bool canRead(const FactoryParameters& parameters) const;
    virtual bool canRead(const File& file) const;
    // The extension to write (the chosen format's, else the file's, else the first writable).
    virtual String determineExtension(const FactoryParameters& parameters) const;
    virtual bool canWrite(const FileFormat& format) const;
    virtual bool canWrite(const FactoryParameters& parameters) const;
    virtual bool canWrite(const File& file) const;
    // Factories that the registry enables by themselves.
    virtual bool isAutoEnabled() const { return false; }
    // Name of an image in the ImageFactory to show for the file; empty for none.
    virtual String getIcon(const File& file) const;
    virtual FactoryOptions defaultReadOptions(const FactoryParameters& parameters) const;
    virtual FactoryOptions defaultWriteOptions(const FactoryParameters& parameters) const;
    // Re-reads models that came from a file; by default nothing is done (false).
    virtual bool updateFromFile(FactoryParameters& parameters);
    virtual FactoryFeatures factoryFeatures(const FactoryParameters& parameters, bool read) const;
    // Reads parameters.file() into a new scene of parameters.lookup and appends its id to
    // parameters.models. Returns false (with a message in the log) on failure; some factories
    // throw FileException / CancelException as they document. A read that fails after adding
    // its scene (its id is in parameters.models) left the file's content in the scene to be
    // mended: the file is open, but it did not read cleanly.
    virtual bool readFile(FactoryParameters& parameters) = 0;
    // Writes parameters.models to parameters.file().
    virtual bool writeFile(FactoryParameters& parameters) = 0;

    // Reads `file` with this factory's default read options into `lookup`; the ids of the new
    // models go to `models`. Exceptions of the factory are caught and logged (level 150).
    bool readFileWithDefaultSettings(const File& file, DesignObjectLookup& lookup,
                                     Buffer<UUID>& models, LogPtr log = {});

    // Registry. The two texts name a group and a key for the user settings (unused here).
    static void EnableFactory(IOFactory& factory, StringView group = {}, StringView key = {});
    static void EnableFactory(IOFactory* factory, StringView group = {}, StringView key = {});
    static void DisableFactory(IOFactory& factory);
    static Buffer<IOFactory*> EnabledFactories();
    static IOFactory* FindFactoryByID(StringView factory_id);
    // The first enabled factory that reads (or writes) the extension (".stl" or "stl").
    static IOFactory* FindFactory(StringView extension, bool read);
    // Every enabled format for reading or writing, in registration order.
    static Buffer<FileFormat> AllFormats(bool read);
    // Finds the factory for parameters.file()'s extension, fills the options and reads /
    // writes. Exceptions are caught and logged (level 150); false on any failure.
    static bool ReadFile(FactoryParameters& parameters);
    // The memory a reader may plan to use for one file; a file that needs more is refused
    // with a message before anything is allocated. The machine's memory unless set; 0 sets it
    // back.
    static u64 ReadMemoryLimit();
    static void SetReadMemoryLimit(u64 bytes);
    static bool WriteFile(FactoryParameters& parameters);
    // ReadFile with a fresh parameter record.
    static bool ReadFileWithDefaultSettings(const File& file, DesignObjectLookup& lookup,
                                            Buffer<UUID>& models, LogPtr log = {});

private:
    String m_id;
};

}  // namespace Kavro
