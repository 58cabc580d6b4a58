/*
 * Parses, edits and writes a JSON tree of JSONNode values. Each node has a kind, a name (its key
 * inside an object), a text value for scalars and a buffer of children; numbers keep their source
 * text. parse and read copy the input into a padded workspace, then try simdjson's DOM parser for
 * texts up to 64 MiB, falling back to its on-demand parser for larger texts or numbers the DOM
 * cannot hold. JSONBuilder turns either result into nodes, giving a repeated object key its first
 * position and its last value. Writing walks the tree, escaping strings and writing null for
 * invalid numbers or booleans.
 */
#include "Plintor/JSONNode.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "Plintor/ControlEscape.h"
#include "Plintor/StringStream.h"
#include "Plintor/UTF8.h"

namespace Kavro {

namespace {

namespace od = simdjson::ondemand;

// Returned by the const key lookup when a key is missing, so lookups can be chained without null
// checks.
const JSONNode& NullNode() {
    static const JSONNode node;
    return node;
}

// JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(StringView text) {
    u32 i = 0;
    const u32 n = text.size();
    auto digit = [&](u32 k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
    if (i < n && text[i] == '-') {
        ++i;
    }
    if (!digit(i)) {
        return false;
    }
    // A leading zero stands alone: for "012", i stops after the 0 and the final i == n check
    // fails.
    if (text[i] == '0') {
        ++i;
    } else {
        while (digit(i)) {
            ++i;
        }
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (!digit(i)) {
            return false;
        }
        while (digit(i)) {
            ++i;
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (!digit(i)) {
            return false;
        }
        while (digit(i)) {
            ++i;
        }
    }
    // Example: "-1.5e+3" passes; "1.", ".5", "1e" and "+1" fail.
    return i == n;
}

// The raw token may include the blanks that follow the number; they are cut off before the grammar
// check.
StringView TrimRight(std::string_view token) {
    size_t end = token.size();
    while (end > 0 && (token[end - 1] == ' ' || token[end - 1] == '\t' || token[end - 1] == '\n' ||
                       token[end - 1] == '\r')) {
        --end;
    }
    return StringView(token.data(), static_cast<u32>(end));
}

// Two overloads give build() one call for both a value and the document: a value's raw token
// cannot fail, while a document's can.
simdjson::error_code RawToken(od::value& value, std::string_view& out) {
    out = value.raw_json_token();
    return simdjson::SUCCESS;
}

simdjson::error_code RawToken(od::document& doc, std::string_view& out) {
    return doc.raw_json_token().get(out);
}

}  // namespace

// Builds nodes from a simdjson DOM (buildDom: containers know their sizes, children are built
// in place in exactly sized buffers) or from an on-demand document (build: nodes are built on
// a scratch stack, addressed by index since the stack may grow meanwhile, and moved into an
// exactly sized buffer when their container ends).
class JSONBuilder {
public:
    // Slot number meaning the caller's root node instead of an entry on the scratch stack.
    static constexpr u32 kRoot = 0xFFFFFFFFu;

    JSONBuilder(u32 max_depth, Buffer<JSONNode>& scratch, JSONNode& root)
        : m_max_depth(max_depth), m_scratch(scratch), m_root(root) {}

    // One level of recursion is this small dispatch plus the frame of one container; the
    // scalar cases live in their own frame so deep nesting stays cheap on the stack.
    template <class V>
    simdjson::error_code build(V& value, u32 slot, u32 depth) {
        od::json_type type;
        if (auto error = value.type().get(type)) {
            return error;
        }
        // Depth counts containers. With a limit of 1, the root may be an array, but an array
        // inside it fails.
        if (type == od::json_type::object || type == od::json_type::array) {
            if (depth >= m_max_depth) {
                m_depth_exceeded = true;
                return simdjson::DEPTH_ERROR;
            }
            return type == od::json_type::object ? buildObject(value, slot, depth)
                                                 : buildArray(value, slot, depth);
        }
        return buildScalar(value, slot, type);
    }

    template <class V>
    [[gnu::noinline]] simdjson::error_code buildArray(V& value, u32 slot, u32 depth) {
        od::array array;
        if (auto error = value.get_array().get(array)) {
            return error;
        }
        at(slot).m_kind = JSONKind::e_array;
        // Children are pushed on the scratch stack from first. Each nested container takes its own
        // children off again before it returns, so only this array's elements remain when the loop
        // ends.
        const u32 first = m_scratch.size();
        for (auto element : array) {
            od::value child;
            if (auto error = element.get(child)) {
                return error;
            }
            const u32 index = m_scratch.size();
            m_scratch.emplace_back();
            if (auto error = build(child, index, depth + 1)) {
                return error;
            }
        }
        takeChildren(slot, first);
        return simdjson::SUCCESS;
    }

    template <class V>
    [[gnu::noinline]] simdjson::error_code buildScalar(V& value, u32 slot, od::json_type type) {
        switch (type) {
            case od::json_type::string: {
                std::string_view text;
                if (auto error = value.get_string().get(text)) {
                    return error;
                }
                // Strings too long for a u32 size are refused as CAPACITY.
                if (text.size() >= 0xFFFFFFF0u) {
                    return simdjson::CAPACITY;
                }
                JSONNode& node = at(slot);
                node.m_kind = JSONKind::e_string;
                node.m_value.assign(StringView(text.data(), static_cast<u32>(text.size())));
                return simdjson::SUCCESS;
            }
            case od::json_type::number: {
                std::string_view raw;
                if (auto error = RawToken(value, raw)) {
                    return error;
                }
                // The number is kept as source text, so large or exact values such as
                // 12345678901234567890 lose nothing.
                const StringView token = TrimRight(raw);
                if (!IsJSONNumber(token)) {
                    return simdjson::NUMBER_ERROR;
                }
                JSONNode& node = at(slot);
                node.m_kind = JSONKind::e_number;
                node.m_value.assign(token);
                return simdjson::SUCCESS;
            }
            case od::json_type::boolean: {
                bool flag = false;
                if (auto error = value.get_bool().get(flag)) {
                    return error;
                }
                JSONNode& node = at(slot);
                node.m_kind = JSONKind::e_bool;
                node.m_value.assign(flag ? StringView("true") : StringView("false"));
                return simdjson::SUCCESS;
            }
            case od::json_type::null: {
                bool is_null = false;
                if (auto error = value.is_null().get(is_null)) {
                    return error;
                }
                // A value typed null by its first character that is not the full literal is an
                // error.
                if (!is_null) {
                    return simdjson::N_ATOM_ERROR;
                }
                at(slot).m_kind = JSONKind::e_null;
                return simdjson::SUCCESS;
            }
            default:
                return simdjson::INCORRECT_TYPE;
        }
    }

    bool depthExceeded() const { return m_depth_exceeded; }

    // Building from a parsed DOM: containers know their sizes, so children are built in place
    // in exactly sized buffers. Number text is taken from the source: the n-th number on the
    // tape is the n-th structural that starts with '-' or a digit.
    void useSource(const char* text, size_t size, const uint32_t* structurals, u32 count) {
        m_text = text;
        m_text_size = size;
        m_structurals = structurals;
        m_structural_count = count;
        m_next_structural = 0;
    }

    simdjson::error_code buildDom(simdjson::dom::element value, JSONNode& node, u32 depth) {
        namespace dom = simdjson::dom;
        switch (value.type()) {
            case dom::element_type::ARRAY: {
                if (depth >= m_max_depth) {
                    m_depth_exceeded = true;
                    return simdjson::DEPTH_ERROR;
                }
                dom::array array;
                if (auto error = value.get_array().get(array)) {
                    return error;
                }
                node.m_kind = JSONKind::e_array;
                // countOf only sizes the reservation and is capped at kMaxContainerCount; the loop
                // still visits every element.
                const u32 count = countOf(array);
                // An empty array keeps an empty children buffer and allocates nothing.
                if (count == 0) {
                    return simdjson::SUCCESS;
                }
                node.m_children.setCapacity(count);
                for (dom::element element : array) {
                    if (auto error = buildDom(element, node.m_children.emplace_back(), depth + 1)) {
                        return error;
                    }
                }
                return simdjson::SUCCESS;
            }
            case dom::element_type::OBJECT: {
                if (depth >= m_max_depth) {
                    m_depth_exceeded = true;
                    return simdjson::DEPTH_ERROR;
                }
                dom::object object;
                if (auto error = value.get_object().get(object)) {
                    return error;
                }
                node.m_kind = JSONKind::e_object;
                const u32 count = countOf(object);
                if (count == 0) {
                    return simdjson::SUCCESS;
                }
                Buffer<JSONNode>& members = node.m_children;
                members.setCapacity(count);
                std::unordered_map<std::string_view, u32> index;
                // seen is findMember's 64-bit name filter; index is its map for large objects,
                // filled the first time it is needed.
                u64 seen = 0;
                for (dom::key_value_pair field : object) {
                    if (field.key.size() >= 0xFFFFFFF0u) {
                        return simdjson::CAPACITY;
                    }
                    const u32 member = members.size();
                    JSONNode& child = members.emplace_back();
                    child.m_name.assign(
                        StringView(field.key.data(), static_cast<u32>(field.key.size())));
                    if (auto error = buildDom(field.value, child, depth + 1)) {
                        return error;
                    }
                    // Each new member is checked against earlier ones once its value is built; a
                    // repeat is merged into the earlier member and popped.
                    const u32 existing = findMember(members, 0, member, index, seen);
                    if (existing != StringView::npos) {
                        mergeDuplicate(members, existing);
                    }
                }
                return simdjson::SUCCESS;
            }
            case dom::element_type::STRING: {
                std::string_view text;
                if (auto error = value.get_string().get(text)) {
                    return error;
                }
                if (text.size() >= 0xFFFFFFF0u) {
                    return simdjson::CAPACITY;
                }
                node.m_kind = JSONKind::e_string;
                node.m_value.assign(StringView(text.data(), static_cast<u32>(text.size())));
                return simdjson::SUCCESS;
            }
            case dom::element_type::INT64:
            case dom::element_type::UINT64:
            case dom::element_type::DOUBLE: {
                StringView token;
                // The number's text is taken from the source through the structural indexes, so
                // its spelling is kept, e.g. 1.50 stays "1.50". This relies on buildDom visiting
                // numbers in document order.
                if (!nextNumber(token)) {
                    return simdjson::NUMBER_ERROR;
                }
                node.m_kind = JSONKind::e_number;
                node.m_value.assign(token);
                return simdjson::SUCCESS;
            }
            case dom::element_type::BOOL: {
                bool flag = false;
                if (auto error = value.get_bool().get(flag)) {
                    return error;
                }
                node.m_kind = JSONKind::e_bool;
                node.m_value.assign(flag ? StringView("true") : StringView("false"));
                return simdjson::SUCCESS;
            }
            case dom::element_type::NULL_VALUE:
                node.m_kind = JSONKind::e_null;
                return simdjson::SUCCESS;
        }
        return simdjson::INCORRECT_TYPE;
    }

private:
    // The tape stores sizes up to 0xFFFFFF; larger containers are counted.
    template <class Container>
    static u32 countOf(const Container& container) {
        // size() is not exact for containers at or above the tape's limit, so those are counted
        // one by one.
        size_t count = container.size();
        if (count >= 0xFFFFFF) {
            count = 0;
            for (auto it = container.begin(); it != container.end(); ++it) {
                ++count;
            }
        }
        return static_cast<u32>(std::min<size_t>(count, kMaxContainerCount));
    }

    // Text of the next number; the DOM parser has checked its grammar and that a structural
    // character or a blank follows it.
    bool nextNumber(StringView& token) {
        // Marks the bytes that may continue a number once its first character is known.
        static constexpr auto kNumberChar = [] {
            std::array<bool, 256> table{};
            for (unsigned char c : StringView("0123456789+-.eE")) {
                table[c] = true;
            }
            return table;
        }();
        while (m_next_structural < m_structural_count) {
            const u32 start = m_structurals[m_next_structural++];
            // An index at or past the end of the text means there are no more numbers.
            if (start >= m_text_size) {
                return false;
            }
            const char c = m_text[start];
            // Structurals that cannot start a number, such as brackets, commas, colons, quotes and
            // the first letters of literals, are skipped.
            if (c != '-' && (c < '0' || c > '9')) {
                continue;
            }
            size_t end = start + 1;
            // The token runs while bytes are number characters, e.g. "-2.5e3," yields "-2.5e3".
            while (end < m_text_size && kNumberChar[static_cast<unsigned char>(m_text[end])]) {
                ++end;
            }
            token = StringView(m_text + start, static_cast<u32>(end - start));
            return true;
        }
        return false;
    }

    // kRoot maps to the caller's node, which never lives on the scratch stack.
    JSONNode& at(u32 slot) { return slot == kRoot ? m_root : m_scratch[slot]; }

    void takeChildren(u32 slot, u32 first) {
        // After the move and erase, the stack is back to the size it had before this container
        // began, so the parent's own children are on top again.
        const u32 count = m_scratch.size() - first;
        if (count == 0) {
            return;
        }
        Buffer<JSONNode>& children = at(slot).m_children;
        children.setCapacity(count);
        for (u32 i = first; i < m_scratch.size(); ++i) {
            children.emplace_back(std::move(m_scratch[i]));
        }
        m_scratch.erase(first, m_scratch.size());
    }

    // Index of a member before `last` of the object being built (`nodes` from `first`) with
    // the name of member `last`, or npos. Small objects are scanned behind a 64-bit filter of
    // cheap name hashes; large ones use a map of views of the member names (their text does
    // not move when the buffer grows).
    [[gnu::always_inline]] static u32 findMember(Buffer<JSONNode>& nodes, u32 first, u32 last,
                                                 std::unordered_map<std::string_view, u32>& index,
                                                 u64& seen) {
        const StringView name = nodes[last].m_name;
        if (last - first <= 64) {
            // One of 64 bits is chosen from the length and the first and last bytes. For "ab":
            // (2*7 + 97 + 98*3) & 63 = 405 & 63 = 21, so bit 21. The exact scan runs only when
            // that bit was already set.
            const u64 bit =
                u64(1) << (name.empty()
                               ? 0
                               : (name.size() * 7u + u8(name[0]) + u8(name[name.size() - 1]) * 3u) &
                                     63u);
            const bool maybe = (seen & bit) != 0;
            seen |= bit;
            return maybe ? scanMembers(nodes, first, last) : StringView::npos;
        }
        // Objects with more than 64 earlier members use the map, which is filled from all earlier
        // members on first use.
        return lookUpMember(nodes, first, last, index);
    }

    [[gnu::noinline]] static u32 scanMembers(Buffer<JSONNode>& nodes, u32 first, u32 last) {
        const StringView name = nodes[last].m_name;
        for (u32 i = first; i < last; ++i) {
            const String& other = nodes[i].m_name;
            if (other.size() == name.size() && StringView(other) == name) {
                return i;
            }
        }
        return StringView::npos;
    }

    [[gnu::noinline]] static u32 lookUpMember(Buffer<JSONNode>& nodes, u32 first, u32 last,
                                              std::unordered_map<std::string_view, u32>& index) {
        const StringView name = nodes[last].m_name;
        if (index.empty()) {
            for (u32 i = first; i < last; ++i) {
                index.emplace(std::string_view(nodes[i].m_name), i);
            }
        }
        auto it = index.find(std::string_view(name));
        if (it != index.end()) {
            return it->second;
        }
        // Only a new name is added. A repeat is popped by mergeDuplicate, and the map keeps
        // pointing at the first member.
        index.emplace(std::string_view(name), last);
        return StringView::npos;
    }

    // A repeated key keeps its first position and takes the last value; the name text a
    // member index points at stays with the first member.
    static void mergeDuplicate(Buffer<JSONNode>& nodes, u32 existing) {
        JSONNode& last = nodes.back();
        nodes[existing].m_value = std::move(last.m_value);
        nodes[existing].m_children = std::move(last.m_children);
        nodes[existing].m_kind = last.m_kind;
        // Example: {"a":1,"b":2,"a":3} ends as a:3, b:2.
        nodes.pop_back();
    }

    template <class V>
    [[gnu::noinline]] simdjson::error_code buildObject(V& value, u32 slot, u32 depth) {
        od::object object;
        if (auto error = value.get_object().get(object)) {
            return error;
        }
        at(slot).m_kind = JSONKind::e_object;
        const u32 first = m_scratch.size();
        // Duplicates are handled as on the DOM path, but over the scratch stack from first.
        std::unordered_map<std::string_view, u32> index;
        u64 seen = 0;
        for (auto field : object) {
            std::string_view key;
            if (auto error = field.unescaped_key().get(key)) {
                return error;
            }
            if (key.size() >= 0xFFFFFFF0u) {
                return simdjson::CAPACITY;
            }
            const u32 member = m_scratch.size();
            // The name is stored before the value is built so that findMember can read it on the
            // stack.
            m_scratch.emplace_back().m_name.assign(
                StringView(key.data(), static_cast<u32>(key.size())));
            od::value child;
            if (auto error = field.value().get(child)) {
                return error;
            }
            if (auto error = build(child, member, depth + 1)) {
                return error;
            }
            // The member's own children were already taken off the stack, so the member is last
            // here, as mergeDuplicate expects.
            const u32 existing = findMember(m_scratch, first, member, index, seen);
            if (existing != StringView::npos) {
                mergeDuplicate(m_scratch, existing);
            }
        }
        takeChildren(slot, first);
        return simdjson::SUCCESS;
    }

    u32 m_max_depth;
    Buffer<JSONNode>& m_scratch;
    JSONNode& m_root;
    // Set when a container is refused for depth, so ParseOnDemand can report the depth limit.
    bool m_depth_exceeded = false;
    // Source text and structural indexes used by nextNumber; only useSource sets them, so only the
    // DOM path reads numbers from them.
    const char* m_text = nullptr;
    size_t m_text_size = 0;
    const uint32_t* m_structurals = nullptr;
    u32 m_structural_count = 0;
    u32 m_next_structural = 0;
};

namespace {

// Parser memory (about five times the text) and scratch space. One set is kept for the process
// for texts up to kCachedTextLimit; a parse that finds it busy, or a larger text, uses its own.
constexpr u64 kCachedTextLimit = u64(8) << 20;

// Texts up to this size are read through the DOM parser (its tape and string memory come to
// about fourteen times the text, touched only as far as used); larger ones, and texts with
// numbers the DOM parser cannot hold, go through the on-demand parser.
constexpr u64 kDomTextLimit = u64(64) << 20;

// Everything one parse needs, reused across parses: both parsers, the scratch stack for on-demand
// building and a padded text buffer that only grows.
struct ParseWorkspace {
    od::parser parser;
    simdjson::dom::parser dom;
    Buffer<JSONNode> scratch;
    std::unique_ptr<char[]> text;
    size_t text_capacity = 0;

    // A padded copy of `text` in this workspace.
    simdjson::padded_string_view copy(StringView source) {
        // needed includes the padding simdjson requires after the text.
        const size_t needed = size_t(source.size()) + simdjson::SIMDJSON_PADDING;
        if (text_capacity < needed) {
            // make_unique_for_overwrite skips zeroing because the text and the padding are written
            // just below.
            text = std::make_unique_for_overwrite<char[]>(needed);
            text_capacity = needed;
        }
        if (source.size() > 0) {
            std::memcpy(text.get(), source.data(), source.size());
        }
        // The bytes past the text that simdjson may read are set to zero.
        std::memset(text.get() + source.size(), 0, simdjson::SIMDJSON_PADDING);
        return simdjson::padded_string_view(text.get(), source.size(), needed);
    }
};

// Lends the process-wide workspace when its mutex is free and the text is small enough, and
// otherwise a private one. The lock is held until the lease is destroyed, so two threads never use
// the shared workspace at once.
class WorkspaceLease {
public:
    explicit WorkspaceLease(u64 size) {
        static std::mutex mutex;
        static ParseWorkspace shared;
        if (size <= kCachedTextLimit) {
            // try_to_lock never waits: if the shared workspace is busy, the parse gets a fresh
            // private one instead.
            m_lock = std::unique_lock(mutex, std::try_to_lock);
        }
        if (m_lock.owns_lock()) {
            m_workspace = &shared;
        } else {
            m_own = std::make_unique<ParseWorkspace>();
            m_workspace = m_own.get();
        }
    }
    ParseWorkspace& operator*() { return *m_workspace; }

private:
    std::unique_lock<std::mutex> m_lock;
    std::unique_ptr<ParseWorkspace> m_own;
    ParseWorkspace* m_workspace = nullptr;
};

simdjson::error_code ParseDom(simdjson::padded_string_view input, ParseWorkspace& workspace,
                              JSONNode& node, u32 depth) {
    simdjson::dom::parser& parser = workspace.dom;
    // Capacity is never below 64 bytes. The parser is reallocated only when it is too small or its
    // depth differs, and it never shrinks.
    const size_t capacity = std::max<size_t>(input.size(), 64);
    if (parser.capacity() < capacity || parser.max_depth() != depth + 1) {
        if (auto e = parser.allocate(std::max(capacity, parser.capacity()), depth + 1)) {
            return e;
        }
    }
    simdjson::dom::element root;
    // false: the input already carries simdjson's padding, so no padded copy is made.
    if (auto e = parser.parse(input.data(), input.size(), false).get(root)) {
        return e;
    }
    JSONBuilder builder(depth, workspace.scratch, node);
    // The structural indexes of this parse let nextNumber take each number's text from the source.
    builder.useSource(input.data(), input.size(), parser.implementation->structural_indexes.get(),
                      parser.implementation->n_structural_indexes);
    return builder.buildDom(root, node, 0);
}

bool ParseOnDemand(simdjson::padded_string_view input, ParseWorkspace& workspace, JSONNode& node,
                   String* error, u32 depth);

bool ParsePadded(simdjson::padded_string_view input, ParseWorkspace& workspace, JSONNode& node,
                 String* error, const JSONLimits& limits) {
    auto fail = [&](StringView message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    // Building recurses once per level: the limit is capped to keep the stack small.
    constexpr u32 kDepthCap = 2048;
    // A max_depth of 0 still allows depth 1, a top-level container holding only scalars; e.g. 5000
    // is capped to 2048.
    const u32 depth = limits.max_depth == 0 ? 1 : std::min(limits.max_depth, kDepthCap);
    if (input.size() <= kDomTextLimit) {
        const simdjson::error_code e = ParseDom(input, workspace, node, depth);
        if (e == simdjson::SUCCESS) {
            return true;
        }
        // The partial tree is dropped before any retry or failure.
        node = JSONNode();
        // Numbers beyond double or 64-bit range are valid JSON and keep their text: only
        // those need the on-demand parser. Other errors are final.
        if (e != simdjson::NUMBER_ERROR && e != simdjson::NUMBER_OUT_OF_RANGE) {
            if (e == simdjson::DEPTH_ERROR) {
                return fail(String("JSON: nesting deeper than ") + String::Number(depth));
            }
            if (e == simdjson::MEMALLOC) {
                return fail("JSON: out of memory");
            }
            return fail(String("JSON: ") + simdjson::error_message(e));
        }
    }
    // The on-demand parser does not see what follows a scalar root ("false4", "\"k\":1}"): a
    // scalar document is read as the one element of an array instead.
    const char* first = input.data();
    const char* const end = input.data() + input.size();
    while (first < end && (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r')) {
        ++first;
    }
    if (first == end) {
        return fail(String("JSON: ") + simdjson::error_message(simdjson::EMPTY));
    }
    // Example: a root "7" is parsed as "[7]", and its single element becomes the root.
    if (*first != '{' && *first != '[') {
        simdjson::padded_string wrapped(input.size() + 2);
        wrapped.data()[0] = '[';
        std::memcpy(wrapped.data() + 1, input.data(), input.size());
        wrapped.data()[input.size() + 1] = ']';
        if (!ParseOnDemand(wrapped, workspace, node, error, depth)) {
            return false;
        }
        if (node.childCount() != 1) {
            node = JSONNode();
            return fail("JSON: unexpected content after the document");
        }
        // Moving a child into its own parent works because move assignment takes the source out
        // before clearing.
        node = std::move(node.children()[0]);
        return true;
    }
    return ParseOnDemand(input, workspace, node, error, depth);
}

bool ParseOnDemand(simdjson::padded_string_view input, ParseWorkspace& workspace, JSONNode& node,
                   String* error, u32 depth) {
    auto fail = [&](StringView message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    od::parser& parser = workspace.parser;
    Buffer<JSONNode>& scratch = workspace.scratch;
    // The shared workspace may hold scratch from earlier use, so scratch is cleared both before
    // and after building.
    scratch.clear();
    // The parser grows to fit on iterate(); only the depth limit needs setting here.
    if (parser.max_depth() != depth + 1 &&
        parser.allocate(std::max<size_t>(input.size(), 64), depth + 1) != simdjson::SUCCESS) {
        return fail("JSON: out of memory");
    }
    od::document doc;
    if (auto e = parser.iterate(input).get(doc)) {
        return fail(String("JSON: ") + simdjson::error_message(e));
    }
    JSONBuilder builder(depth, scratch, node);
    const simdjson::error_code e = builder.build(doc, JSONBuilder::kRoot, 0);
    scratch.clear();
    if (e != simdjson::SUCCESS) {
        if (builder.depthExceeded() || e == simdjson::DEPTH_ERROR) {
            return fail(String("JSON: nesting deeper than ") + String::Number(depth));
        }
        return fail(String("JSON: ") + simdjson::error_message(e));
    }
    // Anything but blanks after the root value is an error.
    doc.rewind();
    std::string_view root;
    if (doc.raw_json().get(root)) {
        return fail("JSON: malformed document");
    }
    const char* const end = input.data() + input.size();
    for (const char* p = root.data() + root.size(); p < end; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            return fail("JSON: unexpected content after the document");
        }
    }
    return true;
}

// Copies runs of plain bytes in one append: run marks the first byte not yet copied, and only a
// byte that needs escaping flushes the run.
void AppendEscaped(String& out, StringView text) {
    static const char* hex = "0123456789abcdef";
    out.append('"');
    u32 run = 0;
    for (u32 i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than quote and backslash needs no escape.
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            continue;
        }
        if (c >= 0x80) {
            // Well-formed sequences are copied; any other byte becomes U+FFFD so the output
            // stays valid UTF-8.
            const u32 length = UTF8SequenceLength(text, i);
            if (length != 0) {
                // i moves past the sequence, and its bytes stay in the pending run.
                i += length - 1;
                continue;
            }
        }
        out.append(text.substr(run, i - run));
        run = i + 1;
        if (const char letter = ControlEscapeLetter(static_cast<char>(c))) {
            out.append('\\');
            out.append(letter);
            continue;
        }
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default: {
                if (c >= 0x80) {
                    // A byte that does not start a well-formed UTF-8 sequence is replaced by
                    // U+FFFD.
                    out.append("\xEF\xBF\xBD");
                    break;
                }
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(StringView(esc, 6));
            }
        }
    }
    out.append(text.substr(run));
    out.append('"');
}

// Writes a newline and two spaces per level, taken from one static run of spaces in chunks when a
// level needs more; e.g. level 3 writes "\n" and 6 spaces.
void AppendIndent(String& out, u32 level) {
    static constexpr char kSpaces[] =
        "\n                                                                ";
    constexpr u32 kMaxSpaces = sizeof(kSpaces) - 2;
    u32 spaces = level * 2;
    const u32 first = spaces < kMaxSpaces ? spaces : kMaxSpaces;
    out.append(StringView(kSpaces, first + 1));
    // first + 1 includes the leading newline; later chunks start after it.
    for (spaces -= first; spaces > 0;) {
        const u32 n = spaces < kMaxSpaces ? spaces : kMaxSpaces;
        out.append(StringView(kSpaces + 1, n));
        spaces -= n;
    }
}

void AppendScalar(String& out, const JSONNode& node) {
    switch (node.kind()) {
        case JSONKind::e_string:
            AppendEscaped(out, node.value());
            return;
        case JSONKind::e_number:
            // Only valid JSON numbers are written; NaN, inf and other text become null.
            out.append(IsJSONNumber(node.value()) ? StringView(node.value()) : StringView("null"));
            return;
        case JSONKind::e_bool: {
            bool flag = false;
            // A bool whose text does not read as a bool is written as null.
            if (StringStream<bool>::fromString(node.value(), flag)) {
                out.append(flag ? "true" : "false");
            } else {
                out.append("null");
            }
            return;
        }
        // Null, and any other kind, is written as null.
        default:
            out.append("null");
            return;
    }
}

// Objects write each child's name before its value. Pretty output puts each child on its own line
// and the closing bracket at the parent's level, while empty containers stay "{}" or "[]".
void AppendNode(String& out, const JSONNode& node, bool pretty, u32 level) {
    const bool object = node.isObject();
    if (!object && !node.isArray()) {
        AppendScalar(out, node);
        return;
    }
    out.append(object ? '{' : '[');
    const auto& children = node.children();
    for (u32 i = 0; i < children.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        if (pretty) {
            AppendIndent(out, level + 1);
        }
        if (object) {
            AppendEscaped(out, children[i].name());
            out.append(pretty ? ": " : ":");
        }
        AppendNode(out, children[i], pretty, level + 1);
    }
    if (pretty && !children.empty()) {
        AppendIndent(out, level);
    }
    out.append(object ? '}' : ']');
}

// Children go last to first, the reverse of the order the parser allocated them, so their
// blocks return to the allocator stack-wise (it then merges free space in small, cache-warm
// steps instead of one sweep over the whole tree at the end).
void DestroyChildren(Buffer<JSONNode>& children) noexcept {
    while (!children.empty()) {
        children.pop_back();
    }
}

}  // namespace

JSONNode::JSONNode() noexcept = default;
JSONNode::JSONNode(StringView value, JSONKind kind) {
    setValue(value, kind);
}
JSONNode::JSONNode(const File& file) {
    read(file);
}
JSONNode::JSONNode(const JSONNode& other) = default;
JSONNode::JSONNode(JSONNode&& other) noexcept = default;
// The copy is made first, so copying one of this node's own descendants is complete before this
// node's children are destroyed.
JSONNode& JSONNode::operator=(const JSONNode& other) {
    if (this != &other) {
        JSONNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}
JSONNode& JSONNode::operator=(JSONNode&& other) noexcept {
    if (this != &other) {
        // Taken out first: `other` may be one of this node's descendants.
        JSONNode taken(std::move(other));
        DestroyChildren(m_children);
        m_name = std::move(taken.m_name);
        m_value = std::move(taken.m_value);
        m_children = std::move(taken.m_children);
        m_kind = taken.m_kind;
    }
    return *this;
}
JSONNode::~JSONNode() {
    DestroyChildren(m_children);
}

// The node's name survives a parse, so a member parsed in place keeps its key; on failure the node
// is left null with that name.
bool JSONNode::parse(StringView text, String* error, const JSONLimits& limits) {
    String name = std::move(m_name);
    clear();
    m_name = std::move(name);
    // The size limit is checked before anything is copied or parsed.
    if (text.size() > limits.max_size) {
        if (error) {
            *error = "JSON: input larger than the limit";
        }
        return false;
    }
    // simdjson reads a little past the end: the text is copied into a padded buffer.
    WorkspaceLease workspace(text.size());
    JSONNode parsed;
    // The result is built in a separate node and moved in only on success.
    if (!ParsePadded((*workspace).copy(text), *workspace, parsed, error, limits)) {
        return false;
    }
    parsed.m_name = std::move(m_name);
    *this = std::move(parsed);
    return true;
}

bool JSONNode::read(const File& file, String* error, const JSONLimits& limits) {
    String name = std::move(m_name);
    clear();
    m_name = std::move(name);
    auto fail = [&](StringView message) {
        if (error) {
            *error = message;
            error->append(": ");
            error->append(file.path());
        }
        return false;
    };
    if (!file.isFile()) {
        return fail("JSON: no such file");
    }
    if (file.fileSize() > limits.max_size) {
        return fail("JSON: file larger than the limit");
    }
    simdjson::padded_string input;
    // padded_string::load reads the whole file into a buffer with simdjson's padding, so no second
    // copy is needed.
    if (simdjson::padded_string::load(file.path().toStdString()).get(input)) {
        return fail("JSON: could not read the file");
    }
    JSONNode parsed;
    String message;
    WorkspaceLease workspace(input.size());
    if (!ParsePadded(input, *workspace, parsed, &message, limits)) {
        return fail(message);
    }
    parsed.m_name = std::move(m_name);
    *this = std::move(parsed);
    return true;
}

// Errors go to error; the returned node is null when parsing fails.
JSONNode JSONNode::FromText(StringView text, String* error) {
    JSONNode node;
    node.parse(text, error);
    return node;
}

void JSONNode::appendTo(String& out, bool pretty) const {
    AppendNode(out, *this, pretty, 0);
}

String JSONNode::toString(bool pretty) const {
    String out;
    appendTo(out, pretty);
    return out;
}

bool JSONNode::write(const File& file, bool pretty) const {
    String text = toString(pretty);
    // The written file ends with a newline.
    text.append('\n');
    return File::WriteAtomically(file, text, true);
}

double JSONNode::toDouble() const {
    return StringStream<double>::fromString(m_value);
}

bool JSONNode::toBool() const {
    bool flag = false;
    StringStream<bool>::fromString(m_value, flag);
    return flag;
}

void JSONNode::setValue(StringView text, JSONKind kind) {
    DestroyChildren(m_children);
    // Containers and null keep no value text. Scalars take the text as given without checking it
    // against the kind, e.g. setValue("abc", e_number) stores "abc", which AppendScalar writes as
    // null.
    if (kind == JSONKind::e_array || kind == JSONKind::e_object || kind == JSONKind::e_null) {
        m_value.clear();
    } else {
        m_value.assign(text);
    }
    m_kind = kind;
}

void JSONNode::setNumber(double value) {
    // NaN and infinities have no JSON form, so they make the node null.
    if (!std::isfinite(value)) {
        setNull();
        return;
    }
    setValue(StringStream<double>::toString(value), JSONKind::e_number);
}

void JSONNode::setNumber(u64 value) {
    setValue(String::Number(value), JSONKind::e_number);
}
void JSONNode::setNumber(i64 value) {
    setValue(String::Number(value), JSONKind::e_number);
}
void JSONNode::setBool(bool value) {
    setValue(value ? "true" : "false", JSONKind::e_bool);
}
void JSONNode::setNull() {
    setValue(StringView(), JSONKind::e_null);
}

// An existing object keeps its children; any other kind becomes an empty object, losing its value
// and children.
void JSONNode::makeObject() {
    if (m_kind != JSONKind::e_object) {
        setValue(StringView(), JSONKind::e_object);
    }
}

void JSONNode::makeArray() {
    if (m_kind != JSONKind::e_array) {
        setValue(StringView(), JSONKind::e_array);
    }
}

// Index access throws std::out_of_range instead of growing the node.
JSONNode& JSONNode::operator[](u32 index) {
    if (index >= m_children.size()) {
        throw std::out_of_range("JSONNode index out of range");
    }
    return m_children[index];
}

const JSONNode& JSONNode::operator[](u32 index) const {
    if (index >= m_children.size()) {
        throw std::out_of_range("JSONNode index out of range");
    }
    return m_children[index];
}

// This form inserts: for a missing key, a node that is not an object first becomes an empty
// object, then a null member with that name is appended.
JSONNode& JSONNode::operator[](StringView key) {
    if (JSONNode* found = get(key)) {
        return *found;
    }
    makeObject();
    JSONNode& added = m_children.emplace_back();
    added.m_name.assign(key);
    return added;
}

// The const form never inserts; a missing key gives the shared null node.
const JSONNode& JSONNode::operator[](StringView key) const {
    const JSONNode* found = get(key);
    return found ? *found : NullNode();
}

JSONNode* JSONNode::get(StringView key) {
    if (m_kind != JSONKind::e_object) {
        return nullptr;
    }
    for (JSONNode& child : m_children) {
        if (StringView(child.m_name) == key) {
            return &child;
        }
    }
    return nullptr;
}

// Reuses the non-const search, which changes nothing.
const JSONNode* JSONNode::get(StringView key) const {
    return const_cast<JSONNode*>(this)->get(key);
}

JSONNode& JSONNode::append(JSONNode child) {
    makeArray();
    // Array elements carry no name, so any name the child had is cleared.
    child.m_name.clear();
    return m_children.emplace_back(std::move(child));
}

// An existing member is replaced in place and keeps its position; otherwise the node becomes an
// object if needed and the member is appended.
JSONNode& JSONNode::set(StringView key, JSONNode child) {
    child.m_name.assign(key);
    if (JSONNode* found = get(key)) {
        *found = std::move(child);
        return *found;
    }
    makeObject();
    return m_children.emplace_back(std::move(child));
}

// Removes only the first member with that name; a node that is not an object returns false.
bool JSONNode::removeNode(StringView key) {
    if (m_kind != JSONKind::e_object) {
        return false;
    }
    for (u32 i = 0; i < m_children.size(); ++i) {
        if (StringView(m_children[i].m_name) == key) {
            m_children.erase(i);
            return true;
        }
    }
    return false;
}

// The node's name is kept.
void JSONNode::clear() {
    DestroyChildren(m_children);
    m_value.clear();
    m_kind = JSONKind::e_null;
}

// Equality is structural and ordered: kind, name, value text and children must all match in order.
// So {"a":1,"b":2} differs from {"b":2,"a":1}, and 1.0 differs from 1.
bool operator==(const JSONNode& a, const JSONNode& b) {
    if (a.m_kind != b.m_kind || a.m_name != b.m_name || a.m_value != b.m_value ||
        a.m_children.size() != b.m_children.size()) {
        return false;
    }
    for (u32 i = 0; i < a.m_children.size(); ++i) {
        if (!(a.m_children[i] == b.m_children[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace Kavro
