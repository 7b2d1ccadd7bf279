#pragma once

// Display lists: one camera's draw work for one frame, collected into
// numbered layers while the scene is traversed and executed afterwards layer
// by layer. A layer keeps its elements in the order added (sort order 0),
// by ascending priority (1) or by descending priority (any other value);
// equal priorities are ordered by element address, the same way round as
// the priorities, so no two elements of a layer are ever equivalent.
//
// A sorted layer is ordered when it executes or resets: additions append
// and the layer is put in order once, rather than shifting the array on
// every insertion; what executes and the order it executes in are the same.
//
// Elements come from one pool of 2048 that lives from the engine's open to
// its close (the engine extension the attach registers); a frame that needs
// more takes them from the heap through the "DisplayList" failure handler,
// which reports every new high-water mark once. A camera holds its list in
// a pointer-sized camera extension under the same id (null: no list; a
// copied camera shares the list; destroying a camera leaves its list).
//
// Refused calls (a layer past the list's last) warn and answer false or 0
// without changing anything. Main thread only (render phase).

#include <cstdint>
#include <vector>

#include "framework/core/memory/fastpool.h"

struct QvCamera;

// Pool exhaustion moves to array new; each new high-water mark of the
// outstanding heap blocks is warned once with the pool name.
class NamedPoolFailureHandler : public PoolFailureHandler {
public:
    explicit NamedPoolFailureHandler(const char* pPoolName);
    ~NamedPoolFailureHandler() override = default;
    void* HandleFailure(uint32_t size, uint32_t alignment) override;
    void ReleaseMemory(void* pMemory) override;

    void SetPool(FastPool* pPool) { m_pPool = pPool; }
    FastPool* GetPool() const { return m_pPool; }
    uint32_t GetOverflowCount() const { return m_overflowCount; }
    uint32_t GetHighWaterMark() const { return m_highWaterMark; }

private:
    const char* m_pPoolName;
    uint32_t m_overflowCount = 0;
    uint32_t m_highWaterMark = 0;
    FastPool* m_pPool = nullptr;
};

namespace TOVU {

enum : uint32_t {
    QpDisplayListPluginId = 50244,
    QpDisplayListPoolEntries = 2048,
    // Layers that the renderer names; framework atomics default to layer 1.
    QpShaderLayer_Overlay = 2,
    QpShaderLayer_Shadow = 4,
    QpShaderLayer_VFX_0 = 6,
    QpShaderLayer_PostEffects = 14,
    // QpDisplayListExecuteAll runs this many layers, whatever a list has.
    QpDisplayListExecuteAllLayers = 15,
    QpDisplayListSortAsAdded = 0,
    QpDisplayListSortAscending = 1,
    QpDisplayListSortDescending = 2,
};

// 0 answers failure; answers are ANDed bitwise into the layer's result.
typedef int32_t (*QpDisplayListExecuteCallBack)(void* pData);
typedef void (*QpDisplayListReleaseCallBack)(void* pData);
typedef int32_t (*QpDisplayListLayerCallBack)(uint32_t layer, void* pData);

struct QpDisplayListElement {
    QpDisplayListExecuteCallBack execute;
    QpDisplayListReleaseCallBack release;  // may be null
    uint32_t priority;
    void* pData;
};

struct QpDisplayListLayer {
    uint32_t sortOrder = QpDisplayListSortAsAdded;
    QpDisplayListLayerCallBack preExecute = nullptr;
    void* pPreExecuteData = nullptr;
    std::vector<QpDisplayListElement*> elements;
    QpDisplayListLayerCallBack postExecute = nullptr;
    void* pPostExecuteData = nullptr;
    uint32_t lastCount = 0;
    // False while additions since the last ordering are still to be put in
    // their place; executing or resetting the layer orders it first.
    bool ordered = true;
};

struct QpDisplayList {
    uint32_t numLayers;
    QpDisplayListLayer* pLayers;
};

// Registers the engine extension (the element pool) and the camera
// extension; warns and answers false when either registration fails.
bool QpDisplayListPluginAttach();

QpDisplayList* QpDisplayListCreate(uint32_t numLayers, uint32_t unused, uint32_t initialCapacity);
// Elements still held are neither released nor returned: reset first.
void QpDisplayListDestroy(QpDisplayList* pList);

bool QpDisplayListAddElement(QpDisplayList* pList, void* pData, QpDisplayListExecuteCallBack execute,
                             QpDisplayListReleaseCallBack release, uint32_t layer, uint32_t priority);
// Pre-execute, every element in order, post-execute; failures are warned,
// the layer runs on and the answers are ANDed. Elements stay in the layer.
int32_t QpDisplayListExecute(QpDisplayList* pList, uint32_t layer);
// First to last inclusive; 1 for an empty range.
int32_t QpDisplayListExecuteRange(QpDisplayList* pList, uint32_t firstLayer, uint32_t lastLayer);
int32_t QpDisplayListExecuteAll(QpDisplayList* pList);
// Releases every element back to its pool; layers keep their capacity.
void QpDisplayListReset(QpDisplayList* pList);

bool QpDisplayListSetLayerPreExecuteCallback(QpDisplayList* pList, uint32_t layer, QpDisplayListLayerCallBack cb,
                                             void* pData);
bool QpDisplayListSetLayerPostExecuteCallback(QpDisplayList* pList, uint32_t layer, QpDisplayListLayerCallBack cb,
                                              void* pData);
bool QpDisplayListSetLayerSortOrder(QpDisplayList* pList, uint32_t layer, uint32_t order);
// The layer's element count at its last execution; the layer must exist.
uint32_t QpDisplayListGetLayerElementCount(const QpDisplayList* pList, uint32_t layer);

// The element pool, null while the engine is not open.
FastPool* QpDisplayListGetElementPool();

}  // namespace TOVU

// The display-list plug-in's data inside a camera: the camera's address
// plus the extension offset the plug-in received when it registered with the
// cameras (a pointer-sized slot, at any alignment: read it with memcpy).
// Null for a null camera and before the extension is registered.
void* QpDisplayListGetCameraData(QvCamera* pCamera);
const void* QpDisplayListGetCameraData(const QvCamera* pCamera);

// A camera's list, or null (also before the extension is attached); both
// go through the plug-in's data above.
void QpDisplayListSetOnCamera(QvCamera* pCamera, TOVU::QpDisplayList* pList);
TOVU::QpDisplayList* QpDisplayListFromCamera(const QvCamera* pCamera);

// The pool's failure handler, made before main.
NamedPoolFailureHandler& GetDisplayListFailureHandler();
