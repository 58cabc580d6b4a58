#pragma once

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <functional>
#include <utility>

#include "Plintor/String.h"

namespace Kavro {

// Hash and equality of the framework's hash containers. Strings hash by djb2 up to the first zero
// byte and compare by size and bytes; lookups may use any text type without building a String.
template <class K>
struct DictionaryHash : std::hash<K> {};

template <>
struct DictionaryHash<String> {
    using is_transparent = void;
    std::size_t operator()(StringView key) const noexcept { return key.hash(); }
};

template <class K>
struct DictionaryEqual : std::equal_to<K> {};

template <>
struct DictionaryEqual<String> {
    using is_transparent = void;
    bool operator()(StringView a, StringView b) const noexcept { return a == b; }
};

template <class K, class V>
using RobinMap =
    tsl::robin_map<K, V, DictionaryHash<K>, DictionaryEqual<K>, std::allocator<std::pair<K, V>>,
                   true, tsl::rh::power_of_two_growth_policy<2>>;

// Robin-hood hash map over a power-of-two bucket count with stored hashes. Each instance has its
// own maximum load factor (0.5 unless told) and a minimum load factor of 0. Inserting a key that
// is present keeps the first value.
template <class K, class V>
class Dictionary {
public:
    using Map = RobinMap<K, V>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    explicit Dictionary(float max_load_factor = 0.5f) {
        m_map.max_load_factor(max_load_factor);
        m_map.min_load_factor(0.0f);
    }

    // Inserts when absent; returns the entry and whether it was inserted.
    template <class Key, class Value>
    std::pair<iterator, bool> insert(Key&& key, Value&& value) {
        return m_map.try_emplace(std::forward<Key>(key), std::forward<Value>(value));
    }
    // Inserts or replaces.
    template <class Key, class Value>
    void set(Key&& key, Value&& value) {
        m_map.insert_or_assign(std::forward<Key>(key), std::forward<Value>(value));
    }
    V& operator[](const K& key) { return m_map[key]; }
    V& operator[](K&& key) { return m_map[std::move(key)]; }

    template <class Key>
    iterator find(const Key& key) {
        return m_map.find(key);
    }
    template <class Key>
    const_iterator find(const Key& key) const {
        return m_map.find(key);
    }
    template <class Key>
    bool contains(const Key& key) const {
        return m_map.find(key) != m_map.end();
    }
    // The value of `key`, or null.
    template <class Key>
    V* get(const Key& key) {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it.value();
    }
    template <class Key>
    const V* get(const Key& key) const {
        auto it = m_map.find(key);
        return it == m_map.end() ? nullptr : &it->second;
    }
    template <class Key>
    std::size_t erase(const Key& key) {
        return m_map.erase(key);
    }
    iterator erase(const_iterator it) { return m_map.erase(it); }

    std::size_t size() const noexcept { return m_map.size(); }
    bool empty() const noexcept { return m_map.empty(); }
    void clear() noexcept { m_map.clear(); }
    void reserve(std::size_t count) { m_map.reserve(count); }
    float maxLoadFactor() const { return m_map.max_load_factor(); }
    std::size_t bucketCount() const { return m_map.bucket_count(); }

    iterator begin() noexcept { return m_map.begin(); }
    iterator end() noexcept { return m_map.end(); }
    const_iterator begin() const noexcept { return m_map.begin(); }
    const_iterator end() const noexcept { return m_map.end(); }

private:
    Map m_map;
};

// The string-keyed (or any-keyed) set with the same hashing; erase shifts followers back.
template <class K>
class HashSet {
public:
    using Set = tsl::robin_set<K, DictionaryHash<K>, DictionaryEqual<K>, std::allocator<K>, true,
                               tsl::rh::power_of_two_growth_policy<2>>;
    using const_iterator = typename Set::const_iterator;

    explicit HashSet(float max_load_factor = 0.5f) {
        m_set.max_load_factor(max_load_factor);
        m_set.min_load_factor(0.0f);
    }
    template <class Key>
    bool insert(Key&& key) {
        return m_set.emplace(std::forward<Key>(key)).second;
    }
    template <class Key>
    bool contains(const Key& key) const {
        return m_set.find(key) != m_set.end();
    }
    template <class Key>
    std::size_t erase(const Key& key) {
        return m_set.erase(key);
    }
    std::size_t size() const noexcept { return m_set.size(); }
    bool empty() const noexcept { return m_set.empty(); }
    void clear() noexcept { m_set.clear(); }
    const_iterator begin() const noexcept { return m_set.begin(); }
    const_iterator end() const noexcept { return m_set.end(); }

private:
    Set m_set;
};

}  // namespace Kavro
