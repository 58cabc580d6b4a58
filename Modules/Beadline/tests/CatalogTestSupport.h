/*
 * Shared support for the print profile catalog tests. An access class forwards to the catalog's
 * private static routines, small helpers write and read files in binary, CapturedLog keeps the
 * catalog's log messages under a mutex, and CatalogFixture gives each test its own temporary
 * resources and settings folders. The fixture points KAVRO_RESOURCES and KAVRO_USER_SETTINGS at
 * those folders before calling ResetState, so the catalog reads only this test's files, and it
 * puts the variables, the log and the factory back in TearDown.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Beadline/PrintProfileCatalog.h"
#include "Beadline/SlicerBackendFactory.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {

// Reaches the catalog's private routines from the tests.
class PrintProfileCatalogTestAccess {
public:
    static const JSONNode* FindInheritedValue(const JSONNode& node,
                                              const PrintProfileCatalog::NameTable& table,
                                              StringView key) {
        // Always passes 0 as the last argument, so tests start the inheritance lookup at its
        // outermost call.
        return PrintProfileCatalog::FindInheritedValue(node, table, key, 0);
    }
    static String FlattenProfileValue(const JSONNode& node) {
        return PrintProfileCatalog::FlattenProfileValue(node);
    }
    static StringView FirstElementText(const JSONNode& node) {
        return PrintProfileCatalog::FirstElementText(node);
    }
    static bool ParseAreaPoint(StringView text, double& x, double& y) {
        return PrintProfileCatalog::ParseAreaPoint(text, x, y);
    }
    static bool EqualsWord(StringView text, const char* word) {
        return PrintProfileCatalog::EqualsWord(text, word);
    }
    static String ModelNameFromProfileName(StringView name) {
        return PrintProfileCatalog::ModelNameFromProfileName(name);
    }
    static String CommonVendorPrefix(const Buffer<String>& names) {
        return PrintProfileCatalog::CommonVendorPrefix(names);
    }
    static const JSONNode* PickDefaultVariant(const Buffer<const JSONNode*>& variants) {
        return PrintProfileCatalog::PickDefaultVariant(variants);
    }
    static void InvalidatePrinterPresetCache(StringView path) {
        PrintProfileCatalog::InvalidatePrinterPresetCache(path);
    }
};

namespace Test {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& path, const std::string& text) {
    // Creates the missing parent folders first, so a test can write a profile deep inside the
    // library in one call.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps every message written to the catalog's log.
class CapturedLog : public InfoPipe {
public:
    // Guarded by the mutex so messages logged from any thread are all kept.
    void addMessage(u32, const LogMessage& message) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    // Returns a copy, so callers can iterate without holding the lock.
    std::vector<LogMessage> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Messages of the level that contain the text.
    int count(u8 level, const std::string& text = "") const {
        // With the default empty text, find always matches at position 0, so every message of that
        // level is counted.
        int n = 0;
        for (const LogMessage& message : messages()) {
            if (message.level == level &&
                message.message.toStdString().find(text) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogMessage> m_messages;
};

// A fresh catalog over a private resources folder (KAVRO_RESOURCES) and user settings folder,
// with the catalog's log captured and no slicer backend registered.
class CatalogFixture : public testing::Test {
protected:
    void SetUp() override {
        root = MakeTempDir("catalog");
        resources = root / "resources";
        library = resources / "orca_profiles";
        fs::create_directories(resources);
        // Saved so TearDown can restore them after this test's folders are put in place.
        old_resources = std::getenv("KAVRO_RESOURCES");
        old_settings = std::getenv("KAVRO_USER_SETTINGS");
        setenv("KAVRO_RESOURCES", resources.c_str(), 1);
        setenv("KAVRO_USER_SETTINGS", (root / "settings").c_str(), 1);
        SlicerBackendFactory::clear();
        // Called after the variables change, so cached catalog state from earlier tests is dropped
        // and the new folders are used.
        PrintProfileCatalog::ResetState();
        log = std::make_shared<CapturedLog>();
        PrintProfileCatalog::SetLog(LogPtr(log));
    }
    void TearDown() override {
        // The log is detached before the fixture and its CapturedLog are destroyed.
        PrintProfileCatalog::SetLog(LogPtr());
        PrintProfileCatalog::ResetState();
        SlicerBackendFactory::clear();
        setenv("KAVRO_RESOURCES", old_resources.c_str(), 1);
        setenv("KAVRO_USER_SETTINGS", old_settings.c_str(), 1);
    }
    // The library shipped with the program, copied into this test's resources folder.
    void CopyDataSet() {
        // KAVRO_TEST_SOURCE_DIR is a build-time macro pointing at the source tree; the whole
        // shipped library is copied recursively, so a test can change its copy freely.
        const fs::path shipped =
            fs::path(KAVRO_TEST_SOURCE_DIR) / "Modules/Beadline/resources/orca_profiles";
        fs::copy(shipped, library, fs::copy_options::recursive);
    }
    // Returns the first preset with that exact name, or nullptr; the pointer is valid only while
    // presets is unchanged.
    const PrinterPreset* Find(const Buffer<PrinterPreset>& presets, StringView name) const {
        for (const PrinterPreset& preset : presets) {
            if (preset.name == name) {
                return &preset;
            }
        }
        return nullptr;
    }
    // Returns the first value under the key, or "<absent>" so a missing key shows plainly in a
    // failed comparison.
    static String Extra(const ProfileExtras& extras, StringView key) {
        for (const auto& [name, value] : extras) {
            if (name == key) {
                return value;
            }
        }
        return "<absent>";
    }

    fs::path root;
    fs::path resources;
    fs::path library;
    std::shared_ptr<CapturedLog> log;
    std::string old_resources;
    std::string old_settings;
};

}  // namespace Test
}  // namespace Kavro
