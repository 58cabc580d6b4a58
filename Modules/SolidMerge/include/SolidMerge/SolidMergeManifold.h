#pragma once

#include "Scenia/SolidMerge.h"
#include "SolidMerge/SolidMergeExport.h"

namespace Kavro {

// The boolean engine "manifold": union, subtract, intersect and symmetric difference of closed
// triangle meshes (exact CGAL corefinement), and edge fillets through GeometryFillet.
//
// A target the engine cannot process (not closed, non-finite, indices out of range, or a result
// the corefinement refuses) is appended to the output unchanged with `passed_through` set and a
// warning in the log; the call still returns e_success for it. Several targets are processed in
// parallel; results, messages and result codes are those of a run in target order.
class SOLIDMERGE_EXPORT SolidMergeManifold : public SolidMerge {
public:
    SolidMergeManifold();
    ~SolidMergeManifold() override;

    BooleanResult runBoolean(SolidMergeParameters& parameters) override;
    bool canRunBoolean(const SolidMergeParameters& parameters) override;
    u32 priority() const override;
    u32 capabilities() const override;
    Buffer<BooleanDescription> defaultBooleanArguments() override;
};

}  // namespace Kavro
