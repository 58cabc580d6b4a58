/*
 * Links option objects to registries that load saved text values from an INI file and write them
 * back. Every link and every registry's state is guarded by one process-wide recursive mutex that
 * is never destroyed. Each option is keyed as "category/name", built from English texts. A
 * registry reads its file lazily in sync(), which file(), savedText() and save() call first.
 * Options added before that load get their saved value during sync; options added afterwards get
 * it at once. While file values are being applied, m_applying keeps optionChanged() from
 * auto-saving.
 */
#include "Plintor/ApplicationOption.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "Plintor/FileResource.h"
#include "Plintor/INIFactory.h"

namespace Kavro {

namespace {

// Guards every option <-> registry link and each registry's state. Recursive: applying a
// saved value runs listeners, which may set other options.
std::recursive_mutex& LinkMutex() {
    // Never destroyed: options in other libraries may unregister after this library's statics
    // are gone.
    alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
    // Placement new into static storage means no destructor is ever registered. The function-local
    // static makes the construction happen once, even with concurrent first calls.
    static std::recursive_mutex* mutex = ::new (storage) std::recursive_mutex;
    return *mutex;
}

// English texts are used so the key does not change with translation: category "Print" and name
// "Speed" give "Print/Speed".
String MakeKey(const TranslatedString& category, const TranslatedString& name) {
    String key(category.englishText());
    key.append('/');
    key.append(name.englishText());
    return key;
}

}  // namespace

ApplicationOptionBase::ApplicationOptionBase() = default;

// Detaching here leaves the registry with no pointer to a destroyed option.
ApplicationOptionBase::~ApplicationOptionBase() {
    unregister();
}

String ApplicationOptionBase::key() const {
    std::lock_guard lock(LinkMutex());
    return MakeKey(m_category, m_name);
}

bool ApplicationOptionBase::isRegistered() const {
    std::lock_guard lock(LinkMutex());
    return m_registry != nullptr;
}

void ApplicationOptionBase::optionChanged() {
    std::lock_guard lock(LinkMutex());
    if (m_registry) {
        m_registry->optionChanged(*this);
    }
}

void ApplicationOptionBase::syncRegistry() const {
    std::lock_guard lock(LinkMutex());
    if (m_registry) {
        m_registry->sync();
    }
}

void ApplicationOptionBase::unregister() {
    std::lock_guard lock(LinkMutex());
    if (m_registry) {
        m_registry->detach(*this);
    }
}

namespace {

File UserOptionsFile() {
    return FileResource::PathToUserSettings().appendPath("options.ini");
}

}  // namespace

ApplicationOptions::ApplicationOptions(const File& file) : m_file(file) {}

ApplicationOptions::ApplicationOptions(FollowUserSettings) : m_follow_user_settings(true) {}

// m_syncing stops re-entry when a listener run by fromText calls back into sync on the same
// thread, which the recursive mutex lets through. The file is re-read only when nothing is loaded
// yet or the wanted path differs. With m_follow_user_settings, that path is recomputed on every
// call.
void ApplicationOptions::sync() {
    std::lock_guard lock(LinkMutex());
    if (m_syncing) {
        return;
    }
    File wanted = m_follow_user_settings ? UserOptionsFile() : m_file;
    if (m_loaded && wanted == m_file) {
        return;
    }
    m_syncing = true;
    // The previous flag is kept and restored at the end, so a sync nested inside another apply
    // does not clear it early.
    const bool applying = m_applying;
    m_applying = true;
    if (m_loaded) {
        // Another settings folder: what was taken from the old file does not apply.
        for (ApplicationOptionBase* option : m_options) {
            option->reset();
        }
    }
    m_file = std::move(wanted);
    // Cleared before reading, so a failed read leaves no stale values and the options keep the
    // defaults set by reset().
    m_saved.clear();
    INIFactory factory;
    if (factory.readFile(m_file)) {
        for (auto it = factory.extraOptions().begin(); it != factory.extraOptions().end(); ++it) {
            m_saved.set(it->first, it.value());
        }
    }
    // Set before values are applied, so options that listeners add during this loop take their
    // saved value directly in addOption.
    m_loaded = true;
    for (ApplicationOptionBase* option : m_options) {
        if (const String* saved = m_saved.get(MakeKey(option->m_category, option->m_name))) {
            // A copy is passed, so the text stays valid even if listeners change m_saved while
            // fromText runs.
            option->fromText(String(*saved));
        }
    }
    m_applying = applying;
    m_syncing = false;
}

File ApplicationOptions::file() const {
    std::lock_guard lock(LinkMutex());
    // sync() changes state, hence the const_cast. Calling it here makes the returned path follow
    // the current user settings folder.
    const_cast<ApplicationOptions*>(this)->sync();
    return m_file;
}

// Each option's back pointer is cleared, so later option destructors do not call into this
// destroyed registry.
ApplicationOptions::~ApplicationOptions() {
    std::lock_guard lock(LinkMutex());
    for (ApplicationOptionBase* option : m_options) {
        option->m_registry = nullptr;
    }
    m_options.clear();
}

ApplicationOptions& ApplicationOptions::UserOptions() {
    static ApplicationOptions options{FollowUserSettings{}};
    return options;
}

// Returns false when another option already uses the same key. The same option may be re-added
// under a new key, and an option held by another registry is moved here.
bool ApplicationOptions::addOption(const TranslatedString& group, const TranslatedString& name,
                                   ApplicationOptionBase& option) {
    std::lock_guard lock(LinkMutex());
    const String key = MakeKey(group, name);
    for (ApplicationOptionBase* other : m_options) {
        if (other != &option && MakeKey(other->m_category, other->m_name) == key) {
            return false;
        }
    }
    if (option.m_registry && option.m_registry != this) {
        option.m_registry->detach(option);
    }
    option.m_category = group;
    option.m_name = name;
    // Pushed only on first attachment, so re-adding an option does not list it twice.
    if (option.m_registry != this) {
        option.m_registry = this;
        m_options.push_back(&option);
    }
    if (!m_loaded) {
        return true;  // the saved value is applied when the file is read, on first use
    }
    if (const String* saved = m_saved.get(key)) {
        const String text(*saved);
        // The flag is raised so the optionChanged() that fromText triggers does not save the file.
        const bool applying = m_applying;
        m_applying = true;
        option.fromText(text);
        m_applying = applying;
    }
    return true;
}

void ApplicationOptions::removeOption(ApplicationOptionBase& option) {
    std::lock_guard lock(LinkMutex());
    if (option.m_registry == this) {
        detach(option);
    }
}

void ApplicationOptions::detach(ApplicationOptionBase& option) {
    m_options.removeIf([&option](ApplicationOptionBase* o) { return o == &option; });
    option.m_registry = nullptr;
}

// A linear scan that rebuilds each key; unlike savedText it does not sync first.
ApplicationOptionBase* ApplicationOptions::findOption(StringView key) const {
    std::lock_guard lock(LinkMutex());
    for (ApplicationOptionBase* option : m_options) {
        if (StringView(MakeKey(option->m_category, option->m_name)) == key) {
            return option;
        }
    }
    return nullptr;
}

Buffer<ApplicationOptionBase*> ApplicationOptions::optionsInCategory(StringView category) const {
    std::lock_guard lock(LinkMutex());
    Buffer<ApplicationOptionBase*> out;
    for (ApplicationOptionBase* option : m_options) {
        if (StringView(option->m_category.englishText()) == category) {
            out.push_back(option);
        }
    }
    return out;
}

// Syncs first so the answer reflects the current file. When the key has no saved value, out is
// left untouched.
bool ApplicationOptions::savedText(StringView key, String& out) const {
    std::lock_guard lock(LinkMutex());
    const_cast<ApplicationOptions*>(this)->sync();
    if (const String* saved = m_saved.get(key)) {
        out = *saved;
        return true;
    }
    return false;
}

void ApplicationOptions::setAutoSave(bool on) {
    std::lock_guard lock(LinkMutex());
    m_auto_save = on;
}

// Reached with the link mutex already held, through ApplicationOptionBase::optionChanged.
void ApplicationOptions::optionChanged(ApplicationOptionBase&) {
    if (m_applying || !m_auto_save) {
        return;
    }
    save();
}

bool ApplicationOptions::save() {
    std::lock_guard lock(LinkMutex());
    // Syncing first loads the file's values, so writing below does not drop saved entries that
    // were never read.
    sync();
    // Options at their default are not written, so a new default reaches them.
    for (ApplicationOptionBase* option : m_options) {
        const String key = MakeKey(option->m_category, option->m_name);
        if (option->isDefault()) {
            m_saved.erase(key);
        } else {
            String text;
            option->toText(text);
            m_saved.set(key, std::move(text));
        }
    }
    // Sorting the keys gives the written file a stable order from one save to the next.
    Buffer<String> keys;
    for (auto it = m_saved.begin(); it != m_saved.end(); ++it) {
        keys.push_back(it->first);
    }
    std::sort(keys.begin(), keys.end());
    INIFactory factory;
    for (const String& key : keys) {
        // Every saved key is written, including keys with no registered option, so their values
        // survive until that option registers.
        factory.addManagedOption(key, *m_saved.get(key), true);
    }
    return factory.writeFile(m_file);
}

}  // namespace Kavro
