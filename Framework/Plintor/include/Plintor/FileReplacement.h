#pragma once

#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// New content for `target` that another writer fills (an outside program, a library that takes
// a path): it writes file(), a fresh file beside the target, and commit() renames that over the
// target. The rules of File's replacing writes hold: a symbolic link stays and its target gets
// the content, the target keeps its mode (a new file gets what open() would give it), and a
// target the caller may not replace is refused before anything is written, with the reason.
// Without commit() the file goes with this object, so a failed write never leaves half a file.
class PLINTOR_EXPORT FileReplacement {
public:
    explicit FileReplacement(const File& target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The file a replacing write of `target` changes (here and in File's writes): symbolic links
    // followed, also to a target that does not exist yet; `target` itself when it is no link.
    // Files that go with it belong beside this file, not beside the link.
    static File ReplacedFile(const File& target);

    // Why the target cannot be replaced (File::writeProblem, or the system's reason when no
    // file could be made beside it); empty when file() is ready to be written.
    const String& problem() const noexcept { return m_problem; }
    bool valid() const noexcept { return m_problem.empty(); }
    const File& target() const noexcept { return m_target; }
    // The file to write; empty when not valid().
    const File& file() const noexcept { return m_temporary; }

    // Gives the written file the target's mode, flushes it to disk and renames it over the
    // target. False, with the reason, when it is missing or the target can no longer be
    // replaced; the written file is then deleted.
    bool commit(String* reason = nullptr);

private:
    File m_target;
    File m_temporary;
    String m_resolved;
    String m_problem;
    unsigned m_mode = 0;
    bool m_committed = false;
};

}  // namespace Kavro
