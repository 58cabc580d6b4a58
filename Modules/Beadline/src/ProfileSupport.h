#pragma once

#include <algorithm>

#include "Beadline/ProfileExtras.h"
#include "Plintor/Buffer.h"
#include "Plintor/INIFactory.h"
#include "Plintor/String.h"

namespace Kavro {

// '-', digits, ASCII letters and '_' are kept, every other byte becomes '_'; "profile" when
// the title is empty.
String SanitizeProfileTitle(StringView title);

// The keys a profile type binds, collected once from a default profile.
template <class Profile>
const Buffer<StringView>& BoundKeys() {
    static const Buffer<StringView> keys = [] {
        Buffer<StringView> out;
        Profile profile;
        profile.visitFields([&](StringView key, auto&) { out.push_back(key); });
        return out;
    }();
    return keys;
}

template <class Profile>
bool IsBoundKeyOf(StringView key) {
    for (StringView bound : BoundKeys<Profile>()) {
        if (bound == key) {
            return true;
        }
    }
    return false;
}

// Extras of a source that no field of the profile binds.
template <class Profile>
ProfileExtras UnboundExtras(const ProfileExtras& source) {
    ProfileExtras out;
    out.reserve(source.size());
    for (const auto& pair : source) {
        if (!IsBoundKeyOf<Profile>(pair.first)) {
            out.push_back(pair);
        }
    }
    return out;
}

// The unclaimed keys of a read, in the dictionary's order.
// Sorted by key, so that saving the same profile twice writes the same file.
inline void CollectExtras(INIFactory& factory, ProfileExtras& extras) {
    extras.clear();
    for (auto it = factory.extraOptions().begin(); it != factory.extraOptions().end(); ++it) {
        extras.emplace_back(it->first, it->second);
    }
    std::sort(extras.begin(), extras.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Extras handed to the writer: empty keys and keys a field binds are left out, so a key is
// never written twice and an extra never overwrites a field.
template <class Profile>
void WriteExtras(INIFactory& factory, const ProfileExtras& extras) {
    for (const auto& pair : extras) {
        if (!pair.first.empty() && !IsBoundKeyOf<Profile>(pair.first)) {
            factory.addManagedOption(pair.first, pair.second, true);
        }
    }
}

}  // namespace Kavro
