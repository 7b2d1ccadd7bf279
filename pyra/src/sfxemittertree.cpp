// Emitter trees: building over a skeleton's locator table, refreshing and
// random points.
#include "pyra/src/sfxemittertree.h"

#include "common/assert.h"
#include "common/hash.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "rt_math/umatflt.h"

namespace {

// The locators a build keeps, in list order.
struct WorkingList {
    uint16_t indices[kEmitterMaxBones];
    int32_t count = 0;

    // Tests membership alone, so a locator listed twice takes two slots here but still gives one
    // node.
    bool Contains(int32_t locator) const {
        for (int32_t i = 0; i < count; ++i)
            if (indices[i] == locator) return true;
        return false;
    }
};

// The list's names found in the skeleton (names it lacks are dropped).
void EmitterBoneList_Resolve(const AnimViewInfo* info, const EmitterBoneList* bones, WorkingList* out) {
    int32_t n = bones->iNumBoneEntries;
    ZU_ASSERT_MSG(n <= kEmitterMaxBones, "SFXHub_CreateEmitterTreeFromSkeleton: Too Many bones! \n");
    // Keeps the loop inside both 64-entry arrays when the assertion does not stop the program;
    // names past the 64th are ignored.
    if (n > kEmitterMaxBones) n = kEmitterMaxBones;
    for (int32_t i = 0; i < n; ++i) {
        const char* name = bones->boneNames[i];
        const int32_t locator = name != nullptr ? VFXGlue_FindLocatorByHash(info, CommonHash(name)) : -1;
        if (locator >= 0) out->indices[out->count++] = static_cast<uint16_t>(locator);
    }
}

// State shared by one depth-first walk. `numLocators` bounds both the child scan and the depth,
// and `full` ends the walk once the node array has no room.
struct Builder {
    EmitterTree* tree;
    const AnimViewInfo* info;
    const WorkingList* kept;
    int32_t numLocators;
    bool full = false;

    // Adds `locator` (when kept) under node `parent`, then its children,
    // depth first. The depth never exceeds the locator count, so a parent
    // table with a cycle cannot recurse without end.
    void AddChild(uint16_t parent, int32_t locator, int32_t depth) {
        if (full || depth > numLocators) return;
        ZU_ASSERT_MSG(tree->iNumNodes < tree->iMaxNodes, "AddChild: too many bones!\n");
        if (tree->iNumNodes >= tree->iMaxNodes) {
            // Makes the calls still waiting further up the recursion return at once; the nodes
            // already added stay in the tree.
            full = true;
            return;
        }
        // A locator that is not kept hands its own parent node on. With the chain 0, 1, 2 and
        // locator 1 not kept, locator 0 becomes node 0 and locator 2 becomes node 1 with parent 0.
        uint16_t childParent = parent;
        if (kept->Contains(locator)) {
            const int16_t index = tree->iNumNodes++;
            tree->nodes[index] = {0.0f, 0.0f, 0.0f, parent, static_cast<uint16_t>(locator)};
            childParent = static_cast<uint16_t>(index);
        }
        int32_t children[kEmitterMaxChildren];
        int32_t numChildren = 0;
        // Children are found by scanning the whole locator table, as the skeleton gives parents
        // only. The eleventh and later children are left out along with everything below them.
        for (int32_t i = 0; i < numLocators && numChildren < kEmitterMaxChildren; ++i)
            if (i != locator && VFXGlue_GetLocatorParent(info, i) == locator) children[numChildren++] = i;
        for (int32_t i = 0; i < numChildren; ++i) AddChild(childParent, children[i], depth + 1);
    }
};

}  // namespace

EmitterBoneList* SFXHub_GetEmitterTreeSettings() { return Glue_GetDefaultSkeletonDesc(); }

EmitterTree* SFXHub_CreateEmitterTreeFromSkeleton(AnimViewInfo* info, int32_t root, const EmitterBoneList* bones) {
    const int32_t n = VFXGlue_GetLocatorCount(info);
    EmitterTree* tree = Glue_AllocEmitterTree(n);
    if (tree == nullptr) return nullptr;
    tree->pAnimInfo = info;
    WorkingList kept;
    if (bones == nullptr) {
        // Without a list the locators are kept by number, so those from 64 on get no node, though
        // the walk still passes through them to their children.
        for (int32_t i = 0; i < n && i < kEmitterMaxBones; ++i) kept.indices[kept.count++] = static_cast<uint16_t>(i);
    } else {
        EmitterBoneList_Resolve(info, bones, &kept);
    }
    Builder builder{tree, info, &kept, n};
    // The root gets parent 0, which makes node 0 its own parent when the root is kept.
    if (n > 0) builder.AddChild(0, root, 0);
    return tree;
}

void SFXHub_DestroyEmitterTree(EmitterTree* tree) { Glue_Free(tree); }

bool SFXHub_GetBoneMatrix(const AnimViewInfo* info, int32_t bone, mat44flt* out) {
    return VFXGlue_GetBoneMatrix(info, bone, out);
}

void SFXHub_UpdateEmitterTree(EmitterTree* tree) {
    if (tree == nullptr) return;
    mat44flt m;
    for (int32_t i = 0; i < tree->iNumNodes; ++i) {
        EmitterNode& node = tree->nodes[i];
        // A bone without a matrix keeps its last position, which is the origin if it has not been
        // refreshed since the build.
        if (!SFXHub_GetBoneMatrix(tree->pAnimInfo, node.locator, &m)) continue;
        // Elements 12 to 14 are the translation row.
        node.x = m.m[12];
        node.y = m.m[13];
        node.z = m.m[14];
    }
}

void SFXHub_GetRandomEmitterPoint(const EmitterTree* tree, vec4flt* out, int16_t limit) {
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, out);
    if (tree == nullptr || tree->nodes == nullptr || tree->iNumNodes < 1) return;
    // The added 1 steps past node 0, whose parent is itself and which would give a single point.
    // With limit 4 a draw of 0.5 gives node 3. A tree of one node is clamped back to node 0.
    int32_t k = static_cast<int32_t>(VFXRand01() * static_cast<float>(limit)) + 1;
    if (k < 0) k = 0;
    if (k > tree->iNumNodes - 1) k = tree->iNumNodes - 1;
    const EmitterNode& n = tree->nodes[k];
    // A parent index outside the tree stays on the node itself.
    const EmitterNode& p = n.parent < tree->iNumNodes ? tree->nodes[n.parent] : n;
    // Slides along the bone: 0 gives the node itself and 1 its parent.
    const float r = VFXRand01();
    vec4flt_Set(n.x + (p.x - n.x) * r, n.y + (p.y - n.y) * r, n.z + (p.z - n.z) * r, 1.0f, out);
}
