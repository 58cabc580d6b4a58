/*
 * Runs boolean operations and fillets on groups of meshes: group 0 holds the targets, and every
 * usable mesh of the later groups is a tool. The tools are converted to solids in parallel and
 * united into one solid, while the first target is converted at the same time. Each target is then
 * combined with that solid on worker threads. Outcomes are stored by target index and written to
 * the output in target order, so the output order never depends on thread timing. A kernel failure
 * passes the target through unchanged with a warning, a cancellation stops further targets, and an
 * exception reaches runBoolean as e_library_failure.
 */
#include "SolidMerge/SolidMergeManifold.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ManifoldConversion.h"
#include "Plintor/StringStream.h"
#include "SolidMerge/GeometryFillet.h"

namespace Kavro {

namespace {

constexpr u32 kPriority = 200;
constexpr u32 kCapabilities = 72;
constexpr StringView kIdentifier = "manifold";

TranslatedString EngineName() {
    return TranslatedString(Translator::DefaultID("Manifold"), "Manifold");
}

bool IsBooleanOperation(u32 operation) {
    return operation == BooleanOperation::e_union || operation == BooleanOperation::e_subtract ||
           operation == BooleanOperation::e_intersect ||
           operation == BooleanOperation::e_symmetric_difference;
}

String Number(u32 value) {
    return StringStream<u32>::toString(value);
}

// The edge counts come from the mesh as the user gave it, not from the converted solid.
String RejectedTargetMessage(u32 index, CSG::Error status, const MeshDefinition& mesh) {
    const EdgeStatistics stats = ComputeEdgeStatistics(mesh);
    String text("Manifold rejected target mesh ");
    text.append(Number(index));
    text.append(": ");
    text.append(StatusName(status));
    text.append(" (verts=");
    text.append(Number(mesh.vertices.size()));
    text.append(", tris=");
    text.append(Number(mesh.triangles.size()));
    text.append(", boundary_edges=");
    text.append(Number(stats.boundary));
    text.append(", nonmanifold_edges=");
    text.append(Number(stats.nonManifold));
    text.append(")");
    return text;
}

// A refusal because a mesh crosses itself, which the user can mend in the model.
String CrossingMessage(const String& mesh, std::size_t pairs) {
    String text("Manifold: ");
    text.append(mesh);
    text.append(" intersects itself (");
    // Number takes a u32, so larger counts are clamped; for example, 5000000000 pairs are reported
    // as 4294967295.
    text.append(Number(u32(std::min<std::size_t>(pairs, 0xFFFFFFFFu))));
    text.append(" triangle pairs)");
    return text;
}

// What happened to one target; filled by a worker, consumed in target order.
struct TargetOutcome {
    // Pending remains only for targets that were never started because another worker set the stop
    // flag, and RunGuarded treats it as a cancellation.
    enum class Kind { Pending, Cancelled, Unusable, PassedThrough, Done, Failed };
    Kind kind = Kind::Pending;
    MeshDefinition result;  // Done: the converted solid (without the model handle)
    String warning;         // PassedThrough: the level-50 message
    std::exception_ptr error;
};

// Operands are taken by value so that ones held nowhere else are not copied. `swapped` tells
// that a failure came from the operation with the operands the other way round.
CSG::Manifold Apply(u32 operation, CSG::Manifold a, CSG::Manifold b, bool& swapped) {
    swapped = false;
    switch (operation) {
        case BooleanOperation::e_union:
            return CSG::Manifold::Boolean(std::move(a), std::move(b), CSG::OpType::Add);
        case BooleanOperation::e_subtract:
            return CSG::Manifold::Boolean(std::move(a), std::move(b), CSG::OpType::Subtract);
        case BooleanOperation::e_intersect:
            return CSG::Manifold::Boolean(std::move(a), std::move(b), CSG::OpType::Intersect);
        // Only symmetric difference reaches this branch, because RunGuarded returns before
        // ProcessTargets for any other operation when there is a tool.
        default: {
            // Symmetric difference: both differences side by side. (A + B) - (A ^ B) would
            // touch itself along the cut curve, which the corefinement refuses.
            CSG::Manifold ab = a - b;
            // swapped stays false here, since a - b keeps the operands in the caller's order.
            if (ab.Status() != CSG::Error::NoError) {
                return ab;
            }
            CSG::Manifold ba = b - a;
            if (ba.Status() != CSG::Error::NoError) {
                // In b - a the tool is the first operand, so FailedOperand numbers refer to the
                // swapped roles.
                swapped = true;
                return ba;
            }
            // Compose joins the two differences without a further boolean; they share no volume.
            return CSG::Manifold::Compose(ab, ba);
        }
    }
}

// With `consumeTool` the tool is used up (the call's only target); `converted`, when given, is
// the target already turned into a solid.
TargetOutcome ProcessTarget(u32 index, const MeshDefinition& target,
                            const SolidMergeParameters& parameters, CSG::Manifold* tool,
                            bool consumeTool, CSG::Manifold* converted) {
    TargetOutcome outcome;
    if (parameters.log.isCancelled()) {
        outcome.kind = TargetOutcome::Kind::Cancelled;
        return outcome;
    }
    if (!target.isUsable()) {
        outcome.kind = TargetOutcome::Kind::Unusable;
        return outcome;
    }
    // The given solid is moved out, so only the call for target 0, which receives it, can use it.
    CSG::Manifold r = converted ? std::move(*converted) : ToSolid(target, parameters.tolerance);
    const CSG::Error targetStatus = r.Status();
    const CSG::Error toolStatus = tool ? tool->Status() : CSG::Error::NoError;
    bool swapped = false;
    if (tool) {
        // With several targets each call copies the shared tool so the other workers keep it
        // intact; the only target may move it.
        r = Apply(parameters.operation, std::move(r), consumeTool ? std::move(*tool) : *tool,
                  swapped);
    }
    // The operation searches its operands for crossings only when the corefinement meets one;
    // a solid answered without it (no tool, copies, solids apart) is searched here.
    r = r.Checked();
    if (r.Status() != CSG::Error::NoError) {
        outcome.kind = TargetOutcome::Kind::PassedThrough;
        // 0 means the answer itself; otherwise the failed operand is mapped so that 1 is the
        // target and 2 the tool. For example, in symmetric difference, b - a failing with
        // FailedOperand 1 and swapped true gives (true) != true, which is false, so 2: the tool.
        const int failed = r.FailedOperand() == 0 ? 0 : (r.FailedOperand() == 1) != swapped ? 1 : 2;
        std::size_t targetCrossings = failed == 1 ? r.NumSelfIntersections() : 0;
        if (failed == 0 && r.NumSelfIntersections() > 0) {
            // Found in the answer itself: the target's own search tells whose crossing it is.
            targetCrossings =
                ToSolid(target, parameters.tolerance).Checked().NumSelfIntersections();
        }
        // The causes are tried in order: target crossings, target refused at conversion, remaining
        // crossings (which belong to the tool), tool refused, and then a generic failure.
        if (targetCrossings > 0) {
            outcome.warning =
                CrossingMessage(String("target mesh ") + Number(index), targetCrossings);
        } else if (targetStatus != CSG::Error::NoError) {
            outcome.warning = RejectedTargetMessage(index, targetStatus, target);
        } else if (r.NumSelfIntersections() > 0) {
            outcome.warning = CrossingMessage(String("tool mesh"), r.NumSelfIntersections());
        } else if (toolStatus != CSG::Error::NoError) {
            outcome.warning = String("Manifold rejected tool mesh: ");
            outcome.warning.append(StatusName(toolStatus));
        } else {
            outcome.warning = String("Manifold operation failed on target mesh ");
            outcome.warning.append(Number(index));
            outcome.warning.append(": ");
            outcome.warning.append(StatusName(r.Status()));
        }
        return outcome;
    }
    // FromSolid leaves the model handle unset; RunGuarded copies it from the target.
    FromSolid(r, outcome.result);
    outcome.kind = TargetOutcome::Kind::Done;
    return outcome;
}

// Calls job(i) for i in [0, count) on up to one thread per core; rethrows the first exception.
template <class Job>
void ParallelFor(u32 count, const Job& job) {
    // Each worker claims the next index from the shared counter, so every index runs exactly once.
    std::atomic<u32> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    const auto work = [&] {
        for (u32 i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                job(i);
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (!error) {
                    error = std::current_exception();
                }
            }
        }
    };
    // hardware_concurrency may report 0, so at least 1 is used. For example, count 3 on 8 cores
    // gives 3 threads: 2 helpers plus the calling thread. Count 0 starts no helper.
    const u32 threads = std::min<u32>(count, std::max(1u, std::thread::hardware_concurrency()));
    {
        std::vector<std::jthread> helpers;
        for (u32 t = 1; t < threads; ++t) {
            helpers.emplace_back(work);
        }
        work();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// Runs the targets on up to one thread per core. Targets are handed out in order; after a
// cancellation or an exception no further target is started.
std::vector<TargetOutcome> ProcessTargets(const Buffer<MeshDefinition>& targets,
                                          const SolidMergeParameters& parameters,
                                          CSG::Manifold* tool, CSG::Manifold* firstConverted) {
    const u32 count = targets.size();
    std::vector<TargetOutcome> outcomes(count);
    std::atomic<u32> next{0};
    std::atomic<bool> stop{false};
    const auto work = [&] {
        for (;;) {
            // The flag is checked before an index is claimed; targets claimed after it is set are
            // never started and stay Pending.
            if (stop.load()) {
                return;
            }
            const u32 i = next.fetch_add(1);
            if (i >= count) {
                return;
            }
            try {
                // count == 1 lets the only target consume the tool.
                outcomes[i] = ProcessTarget(i, targets[i], parameters, tool, count == 1,
                                            i == 0 ? firstConverted : nullptr);
            } catch (...) {
                outcomes[i].kind = TargetOutcome::Kind::Failed;
                outcomes[i].error = std::current_exception();
            }
            // Unusable and PassedThrough targets do not stop the other workers.
            if (outcomes[i].kind == TargetOutcome::Kind::Cancelled ||
                outcomes[i].kind == TargetOutcome::Kind::Failed) {
                stop.store(true);
            }
        }
    };
    const u32 threads = std::min<u32>(count, std::max(1u, std::thread::hardware_concurrency()));
    {
        std::vector<std::jthread> helpers;
        for (u32 t = 1; t < threads; ++t) {
            helpers.emplace_back(work);
        }
        work();
    }
    return outcomes;
}

BooleanResult RunGuarded(SolidMergeParameters& parameters) {
    // runBoolean has already ensured that groups and this target group are not empty.
    const Buffer<MeshDefinition>& targets = parameters.groups[0];

    // The first target is converted while the tools are; conversion has no side effects.
    std::future<CSG::Manifold> firstTarget;
    // The conversion is launched only when tool groups exist, and it runs while the tools are
    // gathered. If the call returns early, the std::async future's destructor waits for the
    // conversion to finish.
    if (parameters.groups.size() > 1 && !targets.empty() && targets[0].isUsable()) {
        firstTarget = std::async(std::launch::async,
                                 [&] { return ToSolid(targets[0], parameters.tolerance); });
    }

    // Tools: every usable mesh of groups 1 and up (converted in parallel), united into one.
    std::vector<const MeshDefinition*> toolMeshes;
    for (u32 g = 1; g < parameters.groups.size(); ++g) {
        for (const MeshDefinition& mesh : parameters.groups[g]) {
            if (parameters.log.isCancelled()) {
                return BooleanResult::e_cancelled;
            }
            if (mesh.isUsable()) {
                toolMeshes.push_back(&mesh);
            }
        }
    }
    // Slot i belongs to toolMeshes[i], so each job writes only its own element.
    std::vector<CSG::Manifold> tools(toolMeshes.size());
    ParallelFor(u32(toolMeshes.size()),
                [&](u32 i) { tools[i] = ToSolid(*toolMeshes[i], parameters.tolerance); });
    // This is read before the tools are moved, and combined stays default-constructed when there
    // is no tool.
    const bool hasTools = !tools.empty();
    CSG::Manifold combined;
    // A single tool is used as it is; several are united in one BatchBoolean call.
    if (tools.size() == 1) {
        combined = std::move(tools.front());
    } else if (tools.size() > 1) {
        combined = CSG::Manifold::BatchBoolean(std::move(tools), CSG::OpType::Add);
    }
    tools.clear();
    CSG::Manifold* tool = hasTools ? &combined : nullptr;

    // Unusable targets that come before the first usable one are already in the output when
    // e_unsupported is returned. Without tools, any operation goes on to ProcessTargets, where
    // each usable target is only converted, checked and converted back.
    if (tool && !IsBooleanOperation(parameters.operation)) {
        // Unsupported with tools: unusable targets pass, the first usable one ends the call.
        for (const MeshDefinition& target : targets) {
            if (parameters.log.isCancelled()) {
                return BooleanResult::e_cancelled;
            }
            if (target.isUsable()) {
                return BooleanResult::e_unsupported;
            }
            parameters.output.push_back(target);
        }
        return BooleanResult::e_success;
    }

    std::optional<CSG::Manifold> first;
    // The future is valid only when the conversion was launched, and get moves its solid out.
    if (firstTarget.valid()) {
        first = firstTarget.get();
    }
    std::vector<TargetOutcome> outcomes =
        ProcessTargets(targets, parameters, tool, first ? &*first : nullptr);
    // Outputs are appended in target order. A Pending or Cancelled outcome returns e_cancelled
    // after the earlier results are already added. A Failed outcome rethrows the exception of the
    // lowest failing index, which runBoolean catches.
    for (u32 i = 0; i < outcomes.size(); ++i) {
        TargetOutcome& outcome = outcomes[i];
        switch (outcome.kind) {
            case TargetOutcome::Kind::Pending:
            case TargetOutcome::Kind::Cancelled:
                return BooleanResult::e_cancelled;
            case TargetOutcome::Kind::Failed:
                std::rethrow_exception(outcome.error);
            case TargetOutcome::Kind::Unusable:
                parameters.output.push_back(targets[i]);
                break;
            case TargetOutcome::Kind::PassedThrough: {
                parameters.log.addMessage(outcome.warning, LogLevel::Warning);
                // The original target is copied unchanged and marked as passed through.
                MeshDefinition& copy = parameters.output.add(targets[i]);
                copy.passed_through = true;
                break;
            }
            case TargetOutcome::Kind::Done: {
                MeshDefinition& result = parameters.output.add(std::move(outcome.result));
                result.model = targets[i].model;
                result.passed_through = false;
                break;
            }
        }
    }
    return BooleanResult::e_success;
}

BooleanResult RunFillet(SolidMergeParameters& parameters) {
    GeometryFillet::FilletParams fillet;
    // The tolerance is used as the radius; when it is 0 or negative the radius becomes 0.001.
    fillet.radius = parameters.tolerance > 0.0 ? parameters.tolerance : 0.001;
    fillet.segments = 8;
    fillet.threshold = 0.5;
    fillet.convexOnly = false;
    fillet.log = LogPtr(parameters.log.sink(), kNoLogID);
    // Every target is filleted whether it is usable or not, and the tool groups are ignored.
    for (const MeshDefinition& mesh : parameters.groups[0]) {
        if (parameters.log.isCancelled()) {
            return BooleanResult::e_cancelled;
        }
        MeshDefinition& result = parameters.output.add(GeometryFillet::ApplyFillet(mesh, fillet));
        result.model = mesh.model;
    }
    return BooleanResult::e_success;
}

}  // namespace

SolidMergeManifold::SolidMergeManifold() : SolidMerge(EngineName(), kIdentifier) {}

SolidMergeManifold::~SolidMergeManifold() = default;

BooleanResult SolidMergeManifold::runBoolean(SolidMergeParameters& parameters) {
    if (parameters.groups.empty()) {
        return BooleanResult::e_no_input;
    }
    // Each target adds at most one output.
    parameters.output.reserve(parameters.output.size() + parameters.groups[0].size());
    // Fillet is dispatched before the empty-target check, so an empty target group gives e_success
    // with no output.
    if (parameters.operation == BooleanOperation::e_fillet) {
        return RunFillet(parameters);
    }
    if (parameters.groups[0].empty()) {
        parameters.log.addMessage("Manifold: target group is empty.", LogLevel::Warning);
        return BooleanResult::e_no_input;
    }
    try {
        return RunGuarded(parameters);
    } catch (const std::exception& error) {
        String text("Manifold exception: ");
        // what() is checked for null before it is appended.
        text.append(error.what() ? error.what() : "");
        parameters.log.addMessage(text, LogLevel::Error);
        return BooleanResult::e_library_failure;
    } catch (...) {
        return BooleanResult::e_library_failure;
    }
}

// This returns true when a usable mesh exists in any group, including tool groups only.
bool SolidMergeManifold::canRunBoolean(const SolidMergeParameters& parameters) {
    if (!IsBooleanOperation(parameters.operation) &&
        parameters.operation != BooleanOperation::e_fillet) {
        return false;
    }
    for (const Buffer<MeshDefinition>& group : parameters.groups) {
        for (const MeshDefinition& mesh : group) {
            if (mesh.isUsable()) {
                return true;
            }
        }
    }
    return false;
}

u32 SolidMergeManifold::priority() const {
    return kPriority;
}

u32 SolidMergeManifold::capabilities() const {
    return kCapabilities;
}

Buffer<BooleanDescription> SolidMergeManifold::defaultBooleanArguments() {
    Buffer<BooleanDescription> arguments;
    arguments.emplace_back(EngineName(), kIdentifier);
    return arguments;
}

}  // namespace Kavro
