#pragma once

#include "Plintor/Buffer.h"
#include "Plintor/File.h"

namespace Kavro {

// A profile read from the user's settings folder, with the file it came from.
template <class Profile>
struct ScannedProfile {
    Profile profile;
    File file;
};

// Every readable "*.ini" profile of the folder, in name order; an untitled one takes the file's
// name as its title. Unreadable files are skipped with a warning.
template <class Profile>
Buffer<ScannedProfile<Profile>> ScanProfileFolder(const File& folder);

// Reads a profile file into `profile`; false when it is missing or cannot be read.
template <class Profile>
bool ReadProfileFile(const File& file, Profile& profile);

}  // namespace Kavro
