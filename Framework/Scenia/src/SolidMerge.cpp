/*
 * Keeps a process-wide, mutex-guarded list of boolean engines keyed by identifier and sends
 * boolean operations to one of them. Engines register explicitly and leave the list when
 * destroyed. ExecuteBoolean first checks that the first group has a usable mesh. It then tries the
 * engine named in the arguments and falls back to the highest-priority engine that accepts the
 * parameters. The outcome is stored in the parameters as well as returned.
 */
#include "Scenia/SolidMerge.h"

#include <mutex>

#include "Plintor/JSONNode.h"

namespace Kavro {

namespace {

struct EngineRegistry {
    std::mutex mutex;
    Buffer<BooleanEngineEntry> engines;
};

// A function-local static, created on the first call and then shared by every caller.
EngineRegistry& Registry() {
    static EngineRegistry registry;
    return registry;
}

// Only the first group is checked: with no groups, or with no usable mesh in the first group,
// there is nothing to run on.
bool HasUsableTarget(const SolidMergeParameters& parameters) {
    if (parameters.groups.empty()) {
        return false;
    }
    for (const MeshDefinition& mesh : parameters.groups[0]) {
        if (mesh.isUsable()) {
            return true;
        }
    }
    return false;
}

}  // namespace

SolidMerge::SolidMerge(const TranslatedString& display_name, StringView identifier)
    : m_display_name(display_name), m_identifier(identifier) {
    // The registry must outlive every engine (the destructor leaves it).
    Registry();
}

SolidMerge::~SolidMerge() {
    RemoveAvailableBooleanEngine(this);
}

Buffer<BooleanEngineEntry> SolidMerge::AvailableBoolean() {
    EngineRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    return registry.engines;
}

bool SolidMerge::AddAvailableBooleanEngine(SolidMerge* engine) {
    if (!engine) {
        return false;
    }
    EngineRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    for (const BooleanEngineEntry& entry : registry.engines) {
        // Both the same pointer and another engine with an equal identifier are refused, so
        // identifiers stay unique in the list.
        if (entry.second == engine || entry.first == engine->identifier()) {
            return false;
        }
    }
    registry.engines.push_back({engine->identifier(), engine});
    return true;
}

bool SolidMerge::RemoveAvailableBooleanEngine(SolidMerge* engine) {
    EngineRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    const u32 before = registry.engines.size();
    registry.engines.removeIf([engine](const BooleanEngineEntry& e) { return e.second == engine; });
    return registry.engines.size() != before;
}

SolidMerge* SolidMerge::FindBooleanEngine(StringView identifier) {
    EngineRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    for (const BooleanEngineEntry& entry : registry.engines) {
        if (StringView(entry.first) == identifier) {
            return entry.second;
        }
    }
    return nullptr;
}

BooleanResult SolidMerge::ExecuteBoolean(const JSONNode& arguments,
                                         SolidMergeParameters& parameters, SceneLock*) {
    if (!HasUsableTarget(parameters)) {
        parameters.result = BooleanResult::e_no_input;
        return parameters.result;
    }
    SolidMerge* engine = nullptr;
    if (const JSONNode* description = arguments.get("0")) {
        const BooleanDescription chosen = BooleanDescription::FromJSONNode(*description);
        if (!chosen.engineIdentifier().empty()) {
            engine = FindBooleanEngine(chosen.engineIdentifier());
            // A named engine that cannot run these parameters is dropped, and the priority search
            // below decides instead.
            if (engine && !engine->canRunBoolean(parameters)) {
                engine = nullptr;
            }
        }
    }
    if (!engine) {
        u32 best = 0;
        // Iterates a copy of the list, so canRunBoolean runs without the registry mutex held. On
        // equal priority the earlier-registered engine wins, since only a strictly higher priority
        // replaces it.
        for (const BooleanEngineEntry& entry : AvailableBoolean()) {
            SolidMerge* candidate = entry.second;
            if (candidate->canRunBoolean(parameters) && (!engine || candidate->priority() > best)) {
                engine = candidate;
                best = candidate->priority();
            }
        }
    }
    if (!engine) {
        parameters.log.addMessage(TR("No boolean engine can run this operation"), 150);
        parameters.result = BooleanResult::e_unsupported;
        return parameters.result;
    }
    parameters.result = engine->runBoolean(parameters);
    return parameters.result;
}

}  // namespace Kavro
