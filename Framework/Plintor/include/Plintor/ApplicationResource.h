#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/Resource.h"
#include "Plintor/String.h"

namespace Kavro {

// An exclusive lock on a file shared by every process of the machine (flock). Released when
// the object is destroyed or the process ends, however it ends. The descriptor is not inherited
// by child processes.
class PLINTOR_EXPORT InstanceLock {
public:
    InstanceLock() = default;
    // Tries once, without waiting; see acquired().
    explicit InstanceLock(const File& lock_file);
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool acquired() const noexcept { return m_fd >= 0; }
    const File& file() const noexcept { return m_file; }
    void release() noexcept;

private:
    File m_file;
    int m_fd = -1;
};

// Process-wide facts about the running application.
class PLINTOR_EXPORT ApplicationResource {
public:
    // Scope of a global lock. e_user: one per user session (the lock file lives in
    // $XDG_RUNTIME_DIR, or the program temporary folder without it). e_machine: one per machine
    // (the program temporary folder).
    enum InstanceType : u8 { e_user = 0, e_machine = 1 };

    // Takes the named lock for the rest of the process. True when this process now holds it
    // (also when it held it already), false when another process holds it or the lock file
    // cannot be made.
    static bool GlobalLock(StringView name, InstanceType type);
    // Gives a lock taken by GlobalLock back early; false when this process did not hold it.
    static bool ReleaseGlobalLock(StringView name, InstanceType type);
    // The file behind a named lock; empty for a name with nothing usable in it.
    static File GlobalLockFile(StringView name, InstanceType type);

    // The application's display name and version; modules set them at start-up.
    static Resource<String> application_name;
    static Resource<String> application_version;

    // True during the first run for this user: until a marker file exists in the user settings
    // folder. The first call of a run creates the marker; later calls of the same run keep
    // answering as the first did.
    static bool IsFirstTimeRunning();

    // Bytes bundled with the program or a module under (name, type), e.g. ("GLTF_LOGO_PNG",
    // "IMAGE_DATA"). Looks in what modules registered (for `module`, or for any module when
    // `module` is null), then in the file <program resources>/bundled/<type>/<name>. Empty when
    // there is none.
    static Buffer<u8> GetAppBundledResource(StringView name, StringView type,
                                            const void* module = nullptr);
    // Registers bundled bytes (copied). A later registration of the same key replaces it.
    static void AddAppBundledResource(StringView name, StringView type, const u8* data, u64 size,
                                      const void* module = nullptr);
};

}  // namespace Kavro
