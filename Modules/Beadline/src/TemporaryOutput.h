#pragma once

#include "Plintor/File.h"

namespace Kavro {

// A temporary file beside `target` for a slicer backend to write: commit() renames it over the
// target; otherwise it is deleted when this object goes (also when an exception unwinds), so a
// failed run never leaves a half file and two runs never share one.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const File& target);
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    ~TemporaryOutput();

    const File& file() const noexcept { return m_temporary; }
    // Renames the temporary file over the target; false when it is missing or cannot be
    // renamed (it is then deleted).
    bool commit();

private:
    File m_target;
    File m_temporary;
    bool m_committed = false;
};

}  // namespace Kavro
