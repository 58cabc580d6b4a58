#pragma once

// assimp as a second reader of glTF files (a test peer only).

#include <assimp/scene.h>
#include <array>
#include <assimp/Importer.hpp>
#include <utility>
#include <vector>

#include "Plintor/Vector.h"

namespace Kavro::Test {

// Calls fn(const std::array<Vector3d, 3>&) for every triangle assimp draws of `scene`, once per
// node that uses a mesh, in world space and the scene's axes (glTF (x, y, z) is (x, -z, y)),
// wound as drawn: a mirroring node turns the winding, as glTF says.
template <class Fn>
void ForEachAssimpTriangle(const aiScene* scene, Fn&& fn) {
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack{{scene->mRootNode, {}}};
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        const aiMatrix4x4 world = parent * node->mTransformation;
        const bool flip = world.Determinant() < 0;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                if (mesh->mFaces[f].mNumIndices != 3) {
                    continue;
                }
                std::array<Vector3d, 3> t;
                for (unsigned k = 0; k < 3; ++k) {
                    const aiVector3D v = world * mesh->mVertices[mesh->mFaces[f].mIndices[k]];
                    t[k] = Vector3d(v.x, -v.z, v.y);
                }
                if (flip) {
                    std::swap(t[1], t[2]);
                }
                fn(t);
            }
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c) {
            stack.push_back({node->mChildren[c], world});
        }
    }
}

}  // namespace Kavro::Test
