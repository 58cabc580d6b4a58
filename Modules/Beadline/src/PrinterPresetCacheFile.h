#pragma once

#include "Beadline/PrinterPreset.h"
#include "Plintor/Buffer.h"
#include "Plintor/File.h"
#include "Plintor/String.h"

namespace Kavro {

// "preset_index.json" in the library root: the parsed printer presets with a fingerprint of the
// files they came from.
File PrinterPresetCacheFile();

// The roots the printer presets come from: every backend's profile folder, then the library.
Buffer<File> PrinterPresetRoots();

class SourceDigest;

// A digest of every root, machine file and vendor file (path, size, modification time), as a
// full parse records them while it reads.
String PrinterSourcesFingerprint(const Buffer<File>& roots);
void AddRootToDigest(SourceDigest& digest, const File& root);

// True when the file holds version 3, the same fingerprint and at least one named preset, all
// of which the machine parser could have made.
bool ReadPrinterPresetCache(StringView fingerprint, Buffer<PrinterPreset>& presets);
// Writes the file atomically; false (and no new file) on failure.
bool WritePrinterPresetCache(const Buffer<PrinterPreset>& presets, StringView fingerprint);
// Deletes the file unless it was already discarded.
void DiscardPrinterPresetCache();

}  // namespace Kavro
