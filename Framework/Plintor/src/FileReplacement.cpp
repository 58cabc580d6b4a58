/*
 * Replaces a file by writing beside it and renaming. The constructor checks the target, resolves
 * links and notes the mode the result should have. It then creates an empty temporary file next to
 * the resolved path for the caller to write. commit checks again, sets the mode, syncs the data
 * and renames the temporary file over the target. A failed commit, or destruction without a
 * commit, removes the temporary file.
 */
#include "Plintor/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileTarget.h"

namespace Kavro {

FileReplacement::FileReplacement(const File& target) : m_target(target) {
    // m_resolved is filled here and later serves as the rename destination; false means a missing
    // folder is refused rather than made.
    m_problem = ReplaceProblem(target.path(), m_resolved, false);
    if (!m_problem.empty()) {
        return;
    }
    m_mode = ModeFor(m_resolved);
    String temporary;
    const int fd = CreateTempBeside(m_resolved, temporary);
    if (fd < 0) {
        m_problem = String(std::strerror(errno));
        return;
    }
    ::close(fd);
    m_temporary = File(temporary);
}

File FileReplacement::ReplacedFile(const File& target) {
    String resolved;
    // The problem text is ignored; when resolution yields no path, the given target is returned as
    // it stands.
    ReplaceProblem(target.path(), resolved, false);
    return resolved.empty() ? target : File(resolved);
}

FileReplacement::~FileReplacement() {
    if (!m_committed && !m_temporary.empty()) {
        ::unlink(m_temporary.path().c_str());
    }
}

bool FileReplacement::commit(String* reason) {
    auto fail = [&](String why) {
        if (!m_temporary.empty()) {
            ::unlink(m_temporary.path().c_str());
        }
        if (reason) {
            *reason = std::move(why);
        }
        return false;
    };
    if (!valid()) {
        return fail(m_problem);
    }
    // A second commit succeeds without doing anything.
    if (m_committed) {
        return true;
    }
    // The target may have been protected, or its folder taken away, while the file was written.
    String resolved;
    if (String problem = ReplaceProblem(m_target.path(), resolved, false); !problem.empty()) {
        return fail(std::move(problem));
    }
    // The writer may have put a file of its own in place of the one made here.
    const int fd = ::open(m_temporary.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return fail(String(std::strerror(errno)));
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else if (::fchmod(fd, mode_t(m_mode)) != 0 || ::fsync(fd) != 0) {
        error = errno;
    }
    ::close(fd);
    if (error != 0) {
        return fail(String(std::strerror(error)));
    }
    // The temporary file is in the target's folder, so rename swaps the target in one step:
    // readers see either the old file or the complete new one.
    if (::rename(m_temporary.path().c_str(), m_resolved.c_str()) != 0) {
        return fail(String(std::strerror(errno)));
    }
    m_committed = true;
    return true;
}

}  // namespace Kavro
