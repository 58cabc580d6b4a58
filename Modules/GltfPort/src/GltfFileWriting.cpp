/*
 * Writes bytes to a private temporary beside the target, flushes it with fsync, and only then
 * returns its name. CommitTemporary renames that temporary over the target, so the target is
 * replaced whole. WriteTemporary must run first, and its temporary name is what gets passed on. On
 * any failure the temporary is unlinked and error holds a strerror message.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GltfInternal.h"

namespace Kavro::Gltf {

bool WriteTemporary(const std::string& path, const std::string& bytes, std::string& temporary,
                    std::string& error) {
    // An existing file that cannot be written is refused before anything is created; a target that
    // does not yet exist passes this check.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        error = "the file is read-only";
        return false;
    }
    std::string pattern = path + ".tmp-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A zero-byte write ends the loop with ok false, and a
        // zero errno is then reported as EIO.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    if (ok && fsync(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        error = std::strerror(errno ? errno : EIO);
    }
    if (close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(pattern.c_str());
        return false;
    }
    // mkstemp makes the file private; give it the mode a new file would get.
    static const mode_t mask = [] {
        // umask can only be read by setting it, so it is set and at once restored. The static
        // keeps this to the first call.
        const mode_t m = umask(022);
        umask(m);
        return m;
    }();
    chmod(pattern.c_str(), 0666 & ~mask);
    temporary = pattern;
    return true;
}

bool CommitTemporary(const std::string& temporary, const std::string& path, std::string& error) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace Kavro::Gltf
