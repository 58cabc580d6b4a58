/*
 * Base class for objects that keep their settings in INI files. A subclass binds its fields to an
 * INIFactory in getINI, and may adjust the factory in prepareForINI before writing or in
 * finishReadingINI after reading. Reading, saving and logging each build a fresh factory and call
 * the hooks in that order. The base hooks do nothing.
 */
#include "Plintor/INIInterface.h"

#include "Plintor/Exception.h"

#include <new>

namespace Kavro {

INIInterface::INIInterface() = default;
INIInterface::INIInterface(const File& default_file) : m_default_file(default_file) {}
INIInterface::INIInterface(const INIInterface& other) = default;
INIInterface::INIInterface(INIInterface&& other) noexcept = default;
INIInterface& INIInterface::operator=(const INIInterface& other) = default;
INIInterface& INIInterface::operator=(INIInterface&& other) noexcept = default;
INIInterface::~INIInterface() = default;

void INIInterface::writeToLog(StringView prefix, LogPtr log, u8 level) const {
    // Binding needs a mutable object; the values are only read here.
    auto& self = const_cast<INIInterface&>(*this);
    INIFactory factory;
    self.getINI(factory);
    self.prepareForINI(factory);
    // Each line shows the unescaped value, as entries() returns it.
    for (const auto& [key, value] : factory.entries()) {
        String line(prefix);
        line.append(key);
        line.append('=');
        line.append(value);
        log.addMessage(line, level);
    }
}

void INIInterface::writeToLog(LogPtr log, u8 level) const {
    writeToLog(StringView(), log, level);
}

void INIInterface::getINI(INIFactory&) {}
void INIInterface::finishReadingINI(INIFactory&) {}
void INIInterface::prepareForINI(INIFactory&) {}

bool INIInterface::readINIOptions(const File& file, u32* dropped_keys) {
    try {
        INIFactory factory;
        getINI(factory);
        if (!factory.readFile(file)) {
            return false;
        }
        // Runs only after the file was read, so a failed read never reaches this hook.
        finishReadingINI(factory);
        if (dropped_keys) {
            *dropped_keys = factory.droppedKeys();
        }
        return true;
    } catch (const std::bad_alloc&) {
        // The factory parses the whole file before it sets a bound field.
        return false;
    }
}

bool INIInterface::readINIOptions() {
    return readINIOptions(m_default_file);
}

bool INIInterface::saveINIOptions(const File& file, bool only_if_changed, String* reason) {
    if (file.empty()) {
        if (reason) {
            *reason = "no file was given";
        }
        return false;
    }
    INIFactory factory;
    getINI(factory);
    prepareForINI(factory);
    const String text = factory.toText();
    // With only_if_changed, a file on disk that already holds this text is left untouched and
    // counts as success; a file that cannot be read falls through to a write.
    if (only_if_changed && file.isFile()) {
        try {
            if (file.getText() == text) {
                return true;
            }
        } catch (const Exception&) {
        }
    }
    return File::WriteAtomically(file, text, true, reason);
}

bool INIInterface::saveINIOptions(bool only_if_changed) {
    return saveINIOptions(m_default_file, only_if_changed);
}

}  // namespace Kavro
