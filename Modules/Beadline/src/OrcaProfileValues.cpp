// Values of Orca profiles: keys inherited along "inherits", and JSON values as text.
#include <cstring>

#include "Beadline/PrintProfileCatalog.h"
#include "Plintor/StringStream.h"

namespace Kavro {

const JSONNode* PrintProfileCatalog::FindInheritedValue(const JSONNode& node,
                                                        const NameTable& table, StringView key,
                                                        u32 depth) {
    // Iterative walk: a looping chain simply ends at the depth limit.
    const JSONNode* current = &node;
    for (u32 level = depth; level <= kMaxInheritDepth; ++level) {
        if (const JSONNode* own = current->get(key)) {
            return own;
        }
        const JSONNode* inherits = current->get("inherits");
        if (!inherits) {
            return nullptr;
        }
        const JSONNode* const* parent = table.get(inherits->valueText());
        if (!parent || !*parent) {
            return nullptr;
        }
        current = *parent;
    }
    return nullptr;
}

namespace {

void AppendFlattened(const JSONNode& node, String& out, bool& first) {
    for (const JSONNode& child : node.children()) {
        if (child.childCount() > 0) {
            AppendFlattened(child, out, first);
            continue;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        out += child.valueText();
    }
}

}  // namespace

String PrintProfileCatalog::FlattenProfileValue(const JSONNode& node) {
    if (node.childCount() == 0) {
        return node.valueText();
    }
    String out;
    bool first = true;
    AppendFlattened(node, out, first);
    return out;
}

StringView PrintProfileCatalog::FirstElementText(const JSONNode& node) {
    if (node.childCount() == 0) {
        return {};
    }
    return node.children()[0].valueText();
}

bool PrintProfileCatalog::ParseAreaPoint(StringView text, double& x, double& y) {
    const u32 at = text.indexOf('x');
    if (at == StringView::npos || at == 0 || at + 1 == text.size()) {
        return false;
    }
    x = StringStream<double>::fromString(text.substr(0, at));
    y = StringStream<double>::fromString(text.substr(at + 1));
    return true;
}

bool PrintProfileCatalog::EqualsWord(StringView text, const char* word) {
    return text == StringView(word);
}

}  // namespace Kavro
