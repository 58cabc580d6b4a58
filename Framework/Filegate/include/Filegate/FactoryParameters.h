#pragma once

#include "Filegate/FactoryOptions.h"
#include "Filegate/FileFormat.h"
#include "Filegate/FilegateExport.h"
#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/File.h"
#include "Plintor/Log.h"
#include "Plintor/String.h"
#include "Plintor/UUID.h"

namespace Kavro {

class DesignObjectLookup;

// The record of one read or write.
class FILEGATE_EXPORT FactoryParameters {
public:
    FactoryParameters();
    FactoryParameters(const FactoryParameters&);
    FactoryParameters& operator=(const FactoryParameters&);
    ~FactoryParameters();

    // Files and formats by key; the main one is "default". Empty when not set.
    File file(StringView key = "default") const;
    void setFile(const File& file, StringView key = "default");
    FileFormat format(StringView key = "default") const;
    void setFormat(const FileFormat& format, StringView key = "default");

    FactoryOptions options;
    // Messages and progress.
    LogPtr log;
    // The handle the caller cancels through (falls back to `log` when empty).
    LogPtr cancel;
    bool isCancelled() const;

    // The document read into / written from (no lookup: nothing is read).
    DesignObjectLookup* lookup = nullptr;
    // Read: ids of the models made are appended. Write: the models to write.
    Buffer<UUID> models;
    Buffer<UUID> cameras;
    // Write: type names to leave out (exact match) and whether only visible models count.
    HashSet<String> excluded_types;
    bool visible_only = false;
    // Read: validate the new models.
    bool validate = false;
    Buffer<FileFactoryWarning> warnings;

private:
    Dictionary<String, File> m_files;
    Dictionary<String, FileFormat> m_formats;
};

}  // namespace Kavro
