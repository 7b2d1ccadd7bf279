// Zone images from outside: the input is loaded as a "BSP" resource beside a
// valid zone, the camera search and the culling walk run over the zone tree,
// then the zone is unloaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/scenemanager/scenemanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "tools/streamwriter/bspwriter.h"
#include "vandre/src/qvstream.h"

namespace {

void* LoadBytes(SceneManager& scene, std::vector<uint8_t> bytes) {
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    uint32_t handlerData = 0;
    void* zone = scene.Load("fuzz", "BSP", "", stream, static_cast<uint32_t>(bytes.size()), &handlerData);
    QvStreamClose(stream, nullptr);
    return zone;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (fuzz::OpenStreamModules()) {
        auto* scene = new SceneManager;
        // A zone that stays, so the kd-tree has more than the input's.
        test::BspWriter w;
        w.AddNode({-5, -5, -5, 5, 5, 5});
        LoadBytes(*scene, w.Build());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SceneManager* scene = SceneManager::GetSingletonPtr();
    if (scene == nullptr || size == 0 || size > 0xFFFFFFFFu) return 0;
    void* zone = LoadBytes(*scene, std::vector<uint8_t>(data, data + size));
    if (zone == nullptr) return 0;
    Yggdrasil* tree = scene->GetYggdrasil();
    const OccluderListSet* set;
    int32_t index;
    const AABox* box;
    for (float x : {0.0f, 1.0f, 100.0f}) {
        const float point[3] = {x, 0.5f, 0.5f};
        tree->FindCameraLeaf(point, &set, &index, &box);
    }
    Frustum frustum;
    const float n[3] = {1, 0, 0};
    Plane plane;
    plane.Set(n, -1e9f);
    for (uint32_t i = 0; i < Frustum::NUM_PLANES; ++i) frustum.SetPlane(i, plane);
    const CullContext ctx{&frustum, nullptr, 1};
    tree->Cull(ctx, Frustum::ALL_PLANES);
    scene->Unload("BSP", zone);
    return 0;
}
