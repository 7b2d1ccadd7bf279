#pragma once

// The default pose of a skinned hierarchy: the bind pose its skin describes,
// written into the hierarchy's own matrices or into the local matrices of
// the frames it drives, after checking that hierarchy, skin and frame tree
// agree. Also the check that an animation starts with one keyframe per node.
//
// The node tree is read from the nodes' flags (bit 0: no children; bit 1: a
// sibling follows the node's subtree) without recursion. A hierarchy that
// fails the checks is reported and left untouched. Main thread only.

#include <cstdint>

struct QpHAnimHierarchy;
struct QpSkin;
struct QvFrame;
struct QvMatrix;
struct QzAnimAnimation;

void SkinSafeSetDefaultPose(QpHAnimHierarchy* hierarchy, const QpSkin* skin);
bool HierarchyCanAcceptDefaultPose(const QpHAnimHierarchy* hierarchy, const QpSkin* skin);
bool HierarchyStructureIsValid(const QpHAnimHierarchy* hierarchy);
bool HierarchyIsCompatibleWithSkin(const QpHAnimHierarchy* hierarchy, const QpSkin* skin);
bool HierarchyMatchesFrames(const QpHAnimHierarchy* hierarchy, QvFrame* parentFrame);
void InvertMatrixArray(const QvMatrix* pSrcMatrices, QvMatrix* pDstMatrices, int32_t count);
QvFrame* FindChildFrameById(QvFrame* frame, int32_t id);
QvFrame* FindDescendantFrameById(QvFrame* frame, int32_t id);
bool AnimationIsCompatibleWithHierarchy(const QzAnimAnimation* animation, const QpHAnimHierarchy* hierarchy);
