#pragma once

#include "Plintor/File.h"
#include "Plintor/INIFactory.h"
#include "Plintor/Log.h"
#include "Plintor/PlintorExport.h"

namespace Kavro {

// Base of objects stored as INI files. A subclass binds its fields in getINI; reading calls
// getINI, applies the file, then finishReadingINI; saving calls getINI, prepareForINI, then
// writes the file atomically.
class PLINTOR_EXPORT INIInterface {
public:
    INIInterface();
    explicit INIInterface(const File& default_file);
    INIInterface(const INIInterface& other);
    INIInterface(INIInterface&& other) noexcept;
    INIInterface& operator=(const INIInterface& other);
    INIInterface& operator=(INIInterface&& other) noexcept;
    virtual ~INIInterface();

    void setDefaultINIFile(const File& file) { m_default_file = file; }
    const File& defaultINIFile() const noexcept { return m_default_file; }

    // Writes every key=value line (values plain) to the log, each line after `prefix`.
    virtual void writeToLog(StringView prefix, LogPtr log, u8 level) const;
    virtual void writeToLog(LogPtr log, u8 level) const;
    // Binds the fields to keys.
    virtual void getINI(INIFactory& factory);
    // Reads the file; false when it cannot be read (nothing is changed then). After a read,
    // `dropped_keys` (when given) holds how many keys of the file the reader did not keep
    // (INIFactory::droppedKeys): a save writes the object without them.
    virtual bool readINIOptions(const File& file, u32* dropped_keys = nullptr);
    virtual bool readINIOptions();
    // Called after a read with the factory that holds the unclaimed keys.
    virtual void finishReadingINI(INIFactory& factory);
    // Called before a write, after getINI: add managed keys here.
    virtual void prepareForINI(INIFactory& factory);
    // Writes the file (temporary file and rename; missing folders are created). With
    // `only_if_changed` an existing file of the same content is left untouched. False on
    // failure; the old file is then intact and `reason` (when given) says why.
    virtual bool saveINIOptions(const File& file, bool only_if_changed, String* reason = nullptr);
    virtual bool saveINIOptions(bool only_if_changed);

private:
    File m_default_file;
};

}  // namespace Kavro
