/*
 * Stores files and formats in dictionaries keyed by name and hands back copies, or an empty File
 * or FileFormat for an unknown key. It also picks which handle answers a cancel query.
 */
#include "Filegate/FactoryParameters.h"

namespace Kavro {

FactoryParameters::FactoryParameters() = default;
FactoryParameters::FactoryParameters(const FactoryParameters&) = default;
FactoryParameters& FactoryParameters::operator=(const FactoryParameters&) = default;
FactoryParameters::~FactoryParameters() = default;

File FactoryParameters::file(StringView key) const {
    const File* found = m_files.get(String(key));
    return found ? *found : File();
}

void FactoryParameters::setFile(const File& file, StringView key) {
    m_files.set(String(key), File(file));
}

FileFormat FactoryParameters::format(StringView key) const {
    const FileFormat* found = m_formats.get(String(key));
    return found ? *found : FileFormat();
}

void FactoryParameters::setFormat(const FileFormat& format, StringView key) {
    m_formats.set(String(key), FileFormat(format));
}

bool FactoryParameters::isCancelled() const {
    // A cancel handle with a sink wins; otherwise the log's own cancel state is asked, so a caller
    // that sets only `log` can still cancel.
    return cancel.hasSink() ? cancel.isCancelled() : log.isCancelled();
}

}  // namespace Kavro
