#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "MeshGL.h"
#include "SolidMerge/SolidMergeExport.h"

namespace Kavro::CSG {

// Status of a solid; the order of the codes is fixed (messages are looked up by code).
enum class Error : int {
    NoError = 0,
    NonFiniteVertex = 1,
    NotManifold = 2,
    VertexOutOfBounds = 3,
    PropertiesWrongLength = 4,
    MissingPositionProperties = 5,
    MergeVectorsDifferentLengths = 6,
    MergeIndexOutOfBounds = 7,
    TransformWrongLength = 8,
    RunIndexWrongLength = 9,
    FaceIDWrongLength = 10,
    InvalidConstruction = 11,
    ResultTooLarge = 12,
};

enum class OpType { Add, Subtract, Intersect };

// A halfedge structure given as arrays: halfedges in opposite pairs (2e, 2e + 1), each with the
// vertex it points to, the next halfedge around its face and its face (kBorder on a border).
// It is how a corefinement result looks before it is converted.
struct HalfedgeArrays {
    static constexpr std::uint32_t kBorder = 0xFFFFFFFFu;
    std::vector<std::array<double, 3>> points;
    std::vector<std::uint32_t> target;
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t> face;
    std::uint32_t faceCount = 0;
};

// A closed, oriented solid bounded by triangles, or an error status. Values are immutable and
// cheap to copy; the booleans are exact (CGAL corefinement over an exact kernel), so results can
// be chained without rounding until GetMeshGL.
class SOLIDMERGE_EXPORT Manifold {
public:
    // The empty solid (status NoError).
    Manifold();
    // Validates the mesh, applies its weld map and orients it outward. A vertex where separate
    // fans of triangles meet is split into one per fan. A mesh that is not a closed oriented
    // 2-manifold after that gives NotManifold; bad input gives its status. Triangles that cross
    // each other are searched for later (see Checked).
    explicit Manifold(const MeshGL& mesh);
    ~Manifold();
    Manifold(const Manifold&);
    Manifold(Manifold&&) noexcept;
    Manifold& operator=(const Manifold&);
    Manifold& operator=(Manifold&&) noexcept;

    Error Status() const;
    // Triangle pairs that cross, when the solid (or the operand it failed on) was refused for
    // crossing itself; 0 otherwise.
    std::size_t NumSelfIntersections() const;
    // For a failed operation: the operand that carried the failure (1 this or the first, 2 the
    // other); 0 when the failure was found in the solid itself.
    int FailedOperand() const;

    // The solid with its crossings searched: triangles that cross each other are mended by
    // joining their corners within the tolerance (the mesh's, or 1e-6 of its bounding box
    // diagonal); a solid that still crosses itself gives InvalidConstruction and
    // NumSelfIntersections. Operations search an operand only when the corefinement meets a
    // crossing near the cut; solids answered without corefinement are not searched. The outcome
    // is kept with the solid.
    Manifold Checked() const;
    bool IsEmpty() const;
    std::size_t NumVert() const;
    std::size_t NumTri() const;

    // An operation on an invalid operand carries the operand's status; a refusal of the
    // corefinement (a non-manifold or unsound result) gives InvalidConstruction. Copies of one
    // solid and solids whose boxes are apart are answered without corefinement. Planar regions
    // of float operands that lie on faces of the other operand are triangulated afresh from
    // their outlines first (the same solid, fewer triangles).
    Manifold Boolean(const Manifold& other, OpType op) const;
    Manifold operator+(const Manifold& other) const { return Boolean(other, OpType::Add); }
    Manifold operator-(const Manifold& other) const { return Boolean(other, OpType::Subtract); }
    Manifold operator^(const Manifold& other) const { return Boolean(other, OpType::Intersect); }
    // The same with operands taken by value: an operand no other handle shares is corefined in
    // place instead of copied.
    static Manifold Boolean(Manifold a, Manifold b, OpType op);
    static Manifold BatchBoolean(std::vector<Manifold> solids, OpType op);

    // Disjoint union of two solids that do not overlap (no corefinement).
    static Manifold Compose(const Manifold& a, const Manifold& b);

    // The solid of a corefinement result given as halfedge arrays, after the check every result
    // passes before it is converted: InvalidConstruction unless it is a sound closed triangle
    // mesh (no walk around a face that does not close).
    static Manifold FromCorefinedHalfedges(const HalfedgeArrays& halfedges);

    // Positions as floats (numProp 3) and index triples. When rounding makes triangles cross,
    // they are mended as on construction.
    MeshGL GetMeshGL() const;

    struct Impl;

private:
    explicit Manifold(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> m_impl;
};

}  // namespace Kavro::CSG
