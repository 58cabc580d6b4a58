/*
 * Names the temporary file as a hidden sibling of the target that differs per process and per
 * object. It is deleted unless commit() has renamed it.
 */
#include "TemporaryOutput.h"

#include <unistd.h>

#include <atomic>

#include "Plintor/StringStream.h"

namespace Kavro {

TemporaryOutput::TemporaryOutput(const File& target) : m_target(target) {
    static std::atomic<u32> counter{0};
    // Target "out.gcode" in process 4321 with the counter at 0 gives ".out.gcode.4321-0.part".
    String name(".");
    name.append(target.getPath(PathPart::e_name_and_extension));
    name.append(".");
    StringStream<u32>::toString(name, u32(::getpid()));
    name.append("-");
    StringStream<u32>::toString(name, counter.fetch_add(1));
    name.append(".part");
    m_temporary = target.getParentDirectory();
    m_temporary.appendPath(name);
}

TemporaryOutput::~TemporaryOutput() {
    // After a successful commit the temporary file has become the target, so it must not be
    // deleted.
    if (!m_committed && m_temporary.exists()) {
        m_temporary.deleteFile();
    }
}

bool TemporaryOutput::commit() {
    if (!m_temporary.isFile() || !m_temporary.renameTo(m_target)) {
        return false;
    }
    m_committed = true;
    return true;
}

}  // namespace Kavro
