#pragma once

#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"

namespace Kavro {

// The program's well-known folders. Every result ends in '/'.
class PLINTOR_EXPORT FileResource {
public:
    // $KAVRO_USER_SETTINGS, else $XDG_CONFIG_HOME/KavroOrlix, else ~/.config/KavroOrlix.
    static File PathToUserSettings();
    // $KAVRO_RESOURCES, else <folder of the executable>/../share/kavro-orlix.
    static File PathToProgramDynamicResources();
    // $TMPDIR/KavroOrlix (TMPDIR defaults to /tmp); created on demand, mode 0700. When that
    // name is taken by something that is not this user's folder (a link, another user's
    // folder), $TMPDIR/KavroOrlix-<uid> instead.
    static File ProgramTempPath();
    // The folder of the running executable.
    static File ExecutableDirectory();
};

}  // namespace Kavro
