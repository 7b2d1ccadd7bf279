// The "TOVU_MESH" resource handler.
#include "framework/toolkits/qvgfxresource/meshresourcehandler.h"

#include "common/report.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/scenemanager/scenemanager.h"

namespace {
// The cast is unchecked: the pointer must be one that Load returned.
QpClump* ClumpOf(void* pMesh) { return static_cast<TOVU::Mesh*>(pMesh)->GetClump(); }
}  // namespace

const char* const MeshResourceHandler::TypeName = "TOVU_MESH";

MeshResourceHandler::MeshResourceHandler() {
    Register(TypeName);
    SceneManager::SetMeshClumpCallback(&ClumpOf);
}

MeshResourceHandler::~MeshResourceHandler() {
    // Clears the callback only while it is still this one, so a callback set later by other code
    // survives this destructor.
    if (SceneManager::GetMeshClumpCallback() == &ClumpOf) SceneManager::SetMeshClumpCallback(nullptr);
    Unregister(TypeName);
}

void* MeshResourceHandler::Load(const char* pName, const char*, const char* pResourcePath, QvStream* pStream,
                                uint32_t size, uint32_t*) {
    if (pStream == nullptr) return nullptr;
    // A mesh that reads well passes to the caller and lives until Unload deletes it; a failed one
    // is deleted here.
    auto* mesh = new TOVU::Mesh();
    if (mesh->Load(pStream, size)) return mesh;
    ReportError("TOVU_MESH %s (%s): the mesh cannot be read\n", pName != nullptr ? pName : "?",
                pResourcePath != nullptr ? pResourcePath : "?");
    delete mesh;
    return nullptr;
}

bool MeshResourceHandler::Unload(const char*, void* pObject) {
    // Deleting null does nothing, so a null object also answers true.
    delete static_cast<TOVU::Mesh*>(pObject);
    return true;
}
