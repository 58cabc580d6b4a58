#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/File.h"
#include "Plintor/INIOption.h"
#include "Plintor/Log.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// The key/value table behind one INI read or write. Flat "key=value" lines; lines starting
// with ';' or '#' are comments; "[section]" lines are ignored. Keys and values are written
// escaped (ConvertToINIString; a key starting with '[' as "\["), so any text survives a round
// trip.
class PLINTOR_EXPORT INIFactory {
public:
    // An option bound to a plain field or to an ApplicationOption<T> (INIObject.h).
    template <class T>
    class INIObject;

    INIFactory();
    INIFactory(const INIFactory&) = delete;
    INIFactory& operator=(const INIFactory&) = delete;
    ~INIFactory();

    // Binds a key; the factory takes ownership of the option (null is ignored). A key bound
    // twice keeps the later option.
    void addINIOption(StringView key, INIOption* option);
    void addINIOption(StringView key, std::unique_ptr<INIOption> option);
    // Binds a key to a plain field.
    template <class T>
    void bind(StringView key, T* field);
    // A key/value pair written as it stands (key and value as plain text, kept exactly;
    // both escaped on writing). With `replace` false an existing managed key keeps its value.
    void addManagedOption(StringView key, StringView value, bool replace = true);
    // Keys read from the file that no option claimed, with their plain (unescaped) values:
    // the form addManagedOption takes.
    const Dictionary<String, String>& extraOptions() const { return m_extras; }
    Dictionary<String, String>& extraOptions() { return m_extras; }
    // Keys in the order they were bound or managed.
    u32 optionCount() const { return m_order.size(); }
    // Every bound and managed key with its plain (unescaped) value, in order.
    Buffer<std::pair<String, String>> entries() const;

    // Escapes a value in place: '\\', newline, CR, tab, NUL, '=', ';', '#', and leading or
    // trailing blanks become backslash sequences. ConvertFromINIString undoes it.
    static void ConvertToINIString(String& value);
    static void ConvertFromINIString(String& value);

    // Keys of one text that no option claims are kept up to this count, and up to
    // kMaxKeysPerHash of them with one hash; the rest are dropped with one warning to the
    // factory's log. The count stays within the hash table's probe limit (8192), so keys whose
    // hashes share their low bits cannot make it grow without end either.
    static constexpr u32 kMaxUnknownKeys = 8192;
    static constexpr u32 kMaxKeysPerHash = 256;
    void setLog(LogPtr log) { m_log = std::move(log); }
    u32 droppedKeys() const noexcept { return m_dropped; }

    // A line of INI text that is neither blank, a comment nor a section header: its number
    // (from 1), its text without the blanks around it, its key (plain; empty when the line is
    // not "key=value": no unescaped '=' or nothing before it) and its value as it stands
    // (escaped).
    struct Line {
        u32 number = 0;
        StringView text;
        String key;
        StringView value;
    };
    // Calls `visit` for each such line of `text` in order, as readText takes them (after a
    // UTF-8 byte order mark; the first unescaped '=' ends the key).
    static void ForEachLine(StringView text, const std::function<void(Line& line)>& visit);

    // Parses INI text: bound keys go to their options, others to extraOptions(). The whole
    // text is parsed before any option is set, so when it throws (std::bad_alloc) no option
    // has changed.
    void readText(StringView text);
    // Reads a file; false when it cannot be read (or is larger than 64 MiB).
    bool readFile(const File& file);
    // INI text of every bound and managed key, in order.
    String toText() const;
    // Writes atomically, creating missing folders; false on failure (old file intact).
    bool writeFile(const File& file) const;

private:
    struct Entry {
        String key;
        std::unique_ptr<INIOption> option;  // null: managed value
        String managed_value;               // plain text
    };
    Entry* findEntry(StringView key);
    Buffer<std::unique_ptr<Entry>> m_order;
    Dictionary<String, u32> m_index;
    Dictionary<String, String> m_extras;
    LogPtr m_log;
    u32 m_dropped = 0;
};

}  // namespace Kavro

#include "Plintor/INIObject.h"
