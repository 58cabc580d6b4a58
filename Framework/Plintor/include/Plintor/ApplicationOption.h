#pragma once

#include <mutex>

#include "Plintor/BitFlag.h"
#include "Plintor/Buffer.h"
#include "Plintor/Dictionary.h"
#include "Plintor/File.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/Resource.h"
#include "Plintor/StringStream.h"
#include "Plintor/TranslatedString.h"

namespace Kavro {

class ApplicationOptions;

// What the option registry knows of an option, whatever its type.
class PLINTOR_EXPORT ApplicationOptionBase {
public:
    ApplicationOptionBase();
    ApplicationOptionBase(const ApplicationOptionBase&) = delete;
    ApplicationOptionBase& operator=(const ApplicationOptionBase&) = delete;
    virtual ~ApplicationOptionBase();

    const TranslatedString& name() const noexcept { return m_name; }
    const TranslatedString& category() const noexcept { return m_category; }
    // "Category/Name" (English texts): the key in the options file.
    String key() const;
    bool isRegistered() const;

    // Text form of the current value (StringStream<T>).
    virtual void toText(String& out) const = 0;
    // Sets the value from text (listeners told on change); false when the text is not valid.
    virtual bool fromText(StringView text) = 0;
    virtual bool isDefault() const = 0;
    // Back to the default value (listeners told on change).
    virtual void reset() = 0;
    virtual ResourceBase& resource() = 0;

protected:
    // Tells the registry that the value changed (it saves the file).
    void optionChanged();
    // Lets the registry load its file (or follow a moved settings folder) before the value is
    // used.
    void syncRegistry() const;
    // Leaves the registry; the most derived destructor calls it.
    void unregister();

private:
    friend class ApplicationOptions;
    ApplicationOptions* m_registry = nullptr;  // guarded by one lock in the registry code
    TranslatedString m_name;
    TranslatedString m_category;
};

// A named, typed, persisted user option with a default. set() stores a different value,
// saves the options file and tells the listeners; an equal value does nothing.
template <class T>
class ApplicationOption : public Resource<T>, public ApplicationOptionBase {
public:
    explicit ApplicationOption(const T& default_value = T())
        : Resource<T>(default_value), m_default(default_value) {}
    // Registers with ApplicationOptions::UserOptions() at once (taking a saved value).
    ApplicationOption(const TranslatedString& category, const TranslatedString& name,
                      const T& default_value = T());
    ~ApplicationOption() override { unregister(); }

    T defaultValue() const {
        std::lock_guard lock(this->m_value_mutex);
        return m_default;
    }
    void setDefault(const T& value) {
        std::lock_guard lock(this->m_value_mutex);
        m_default = value;
    }

    void toText(String& out) const override { StringStream<T>::toString(out, this->value()); }
    bool fromText(StringView text) override {
        T parsed = this->value();
        if (!StringStream<T>::fromString(text, parsed)) {
            return false;
        }
        this->set(parsed);
        return true;
    }
    bool isDefault() const override {
        std::lock_guard lock(this->m_value_mutex);
        return ResourceValuesEqual(this->m_value, m_default);
    }
    void reset() override { this->set(defaultValue()); }
    ResourceBase& resource() override { return *this; }

protected:
    void valueStored() override { optionChanged(); }
    void prepareAccess() const override { syncRegistry(); }

private:
    T m_default;
};

// A registry of options by category and name, persisted as an INI file of "Category/Name"
// keys. Keys of options not registered in this run are kept and written again. The file is
// read when an option is first used, not before.
class PLINTOR_EXPORT ApplicationOptions {
public:
    // Options kept in `file` (a missing file means all defaults).
    explicit ApplicationOptions(const File& file);
    ApplicationOptions(const ApplicationOptions&) = delete;
    ApplicationOptions& operator=(const ApplicationOptions&) = delete;
    // Options still registered are detached, not destroyed.
    ~ApplicationOptions();

    // The process-wide user options: "options.ini" in the user settings folder. The folder is
    // looked up on use: when it changes (a test pointing KAVRO_USER_SETTINGS elsewhere), the
    // options go back to their defaults and take the values of the new file. Nothing is read
    // while libraries are being loaded.
    static ApplicationOptions& UserOptions();

    // Registers the option under group and name and gives it the saved value, if any. An
    // option registered twice moves to the new name; a second option under a taken key is
    // refused (false).
    bool addOption(const TranslatedString& group, const TranslatedString& name,
                   ApplicationOptionBase& option);
    bool addOption(const TranslatedString& group, const TranslatedString& name,
                   ApplicationOptionBase* option) {
        return option && addOption(group, name, *option);
    }
    void removeOption(ApplicationOptionBase& option);
    ApplicationOptionBase* findOption(StringView key) const;
    // Registered options of a category, in registration order.
    Buffer<ApplicationOptionBase*> optionsInCategory(StringView category) const;
    // The saved text of a key (also for options not registered), or null.
    bool savedText(StringView key, String& out) const;

    // Writes the file atomically. Saving also happens on every change when auto-save is on
    // (the default).
    bool save();
    void setAutoSave(bool on);
    File file() const;

private:
    friend class ApplicationOptionBase;
    struct FollowUserSettings {};
    explicit ApplicationOptions(FollowUserSettings);
    // Loads the file on first use, or again when the user settings folder moved.
    void sync();
    void optionChanged(ApplicationOptionBase& option);
    void detach(ApplicationOptionBase& option);

    File m_file;
    bool m_follow_user_settings = false;
    bool m_loaded = false;
    bool m_syncing = false;
    Buffer<ApplicationOptionBase*> m_options;
    Dictionary<String, String> m_saved;
    bool m_auto_save = true;
    bool m_applying = false;
};

template <class T>
ApplicationOption<T>::ApplicationOption(const TranslatedString& category,
                                        const TranslatedString& name, const T& default_value)
    : Resource<T>(default_value), m_default(default_value) {
    ApplicationOptions::UserOptions().addOption(category, name, *this);
}

}  // namespace Kavro
