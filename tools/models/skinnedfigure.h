#pragma once

// A skinned figure: a clump whose frames are a skeleton of named bones (each
// frame carries its bone's name and, as its animation-hierarchy id, its
// bone's index, which is also its node's index in the hierarchy), and one
// atomic on the root frame drawing a box round each bone (its faces shaded
// as BoxesGeometry shades them), every vertex of a box wholly on its bone.
// Written through the mesh writer, it reads back as a model a character
// binds to by its bone names. Needs a started engine with
// the world, hierarchy, skin and user-data plug-ins attached; null (nothing
// left behind) when the engine refuses. The caller destroys the clump (its
// geometry takes its skin with it).

#include <cstdint>
#include <string>
#include <vector>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpclump.h"

namespace models {

struct FigureBone {
    std::string name;
    int32_t parent;      // -1 for the root, which comes first; parents before children, depth first
    QvV3d position;      // where the bone stands in the bind pose
    QvV3d boxCentre;     // the box drawn on the bone, in the bind pose
    QvV3d boxHalf;       // its half extents; zero draws none
};

QpClump* SkinnedFigureClump(const std::vector<FigureBone>& bones, const QvRGBA& colour);

}  // namespace models
