// Display lists: layers, elements, execution and the element pool.
#include "framework/core/graphics/displaylist.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"

namespace TOVU {
namespace {

// The pool object sits at the front of its block and the region follows,
// aligned for the elements.
constexpr uint32_t kPoolHeader =
    (sizeof(FastPool) + alignof(QpDisplayListElement) - 1) & ~uint32_t(alignof(QpDisplayListElement) - 1);

// Both pointers refer to one allocation and are set and cleared together by PoolOpen and
// PoolClose. A null pool means that elements cannot be added.
FastPool* g_pQpDisplayListElementFastPool = nullptr;
uint8_t* g_pFastPoolMemory = nullptr;
// Set when the camera extension is registered. A value below 1 means there is no slot, and
// QpDisplayListGetCameraData then answers null.
int32_t g_cameraOffset = -1;

// A sorted layer's keys, copied beside the pointers for ordering. Room for a
// layer of the whole pool is made as the pool opens, so that the first frame
// with a full layer takes no memory; only a frame past the pool, which takes
// its elements from the heap already, grows it.
struct OrderKey {
    uint32_t priority;
    QpDisplayListElement* pElement;
};
std::vector<OrderKey> g_orderKeys;  // main thread only; keeps its capacity

// The null test is part of the check, so callers can pass a null list and have it refused like a
// layer that is out of range.
bool LayerExists(const QpDisplayList* pList, uint32_t layer) { return pList != nullptr && layer < pList->numLayers; }

// Ascending: lower priority first, then lower address; descending mirrors both.
struct ComesBefore {
    bool ascending;
    bool operator()(const QpDisplayListElement* a, const QpDisplayListElement* b) const {
        if (a->priority != b->priority) return ascending ? a->priority < b->priority : a->priority > b->priority;
        return ascending ? a < b : a > b;
    }
};

// Puts a sorted layer's additions in their place. The order is strict (no
// two elements are equivalent), so the result is the one insertion one by
// one would give.
void Order(QpDisplayListLayer& rLayer) {
    // Layers kept in the order added hold this flag at true, so they leave here and do not reach
    // the descending branch below.
    if (rLayer.ordered) return;
    // Sorted by keys copied beside the pointers, so comparing reads no
    // element: the elements lie scattered over the pool.
    std::vector<OrderKey>& keys = g_orderKeys;
    keys.clear();
    for (QpDisplayListElement* pElement : rLayer.elements) keys.push_back({pElement->priority, pElement});
    if (rLayer.sortOrder == QpDisplayListSortAscending)
        std::sort(keys.begin(), keys.end(), [](const OrderKey& a, const OrderKey& b) {
            return a.priority != b.priority ? a.priority < b.priority : a.pElement < b.pElement;
        });
    else
        std::sort(keys.begin(), keys.end(), [](const OrderKey& a, const OrderKey& b) {
            return a.priority != b.priority ? a.priority > b.priority : a.pElement > b.pElement;
        });
    // The same pointers are written back in their new order. The array's size does not change, so
    // nothing is allocated or freed here.
    for (size_t i = 0; i < keys.size(); ++i) rLayer.elements[i] = keys[i].pElement;
    rLayer.ordered = true;
}

void* PoolOpen(void* pInstance, int32_t /*offset*/, int32_t /*size*/) {
    // A second open without a close between them is refused, because overwriting the two globals
    // would lose the first block.
    ZU_CHECK_MSG(g_pQpDisplayListElementFastPool == nullptr, nullptr, "!g_pQpDisplayListElementFastPool");
    const uint64_t regionSize = FastPool::GetRegionSize(sizeof(QpDisplayListElement), alignof(QpDisplayListElement),
                                                        QpDisplayListPoolEntries);
    uint8_t* pFastPoolMemory = new (std::nothrow) uint8_t[kPoolHeader + regionSize];
    ZU_CHECK_MSG(pFastPoolMemory != nullptr, nullptr, "pFastPoolMemory");
    auto* pPool = new (pFastPoolMemory) FastPool();
    // The pool object lives in the front of the block it manages, so on failure its destructor has
    // to run before the bytes are deleted. The globals are still null at that point.
    if (pPool->Create(pFastPoolMemory + kPoolHeader, static_cast<uint32_t>(regionSize), sizeof(QpDisplayListElement),
                      alignof(QpDisplayListElement)) == nullptr) {
        pPool->~FastPool();
        delete[] pFastPoolMemory;
        return nullptr;
    }
    // The handler learns of its pool before the pool learns of its handler, because HandleFailure
    // asks the pool for its used count when it reports.
    GetDisplayListFailureHandler().SetPool(pPool);
    pPool->SetFailureHandler(&GetDisplayListFailureHandler());
    g_pQpDisplayListElementFastPool = pPool;
    g_pFastPoolMemory = pFastPoolMemory;
    g_orderKeys.reserve(QpDisplayListPoolEntries);
    return pInstance;
}

void* PoolClose(void* pInstance, int32_t /*offset*/, int32_t /*size*/) {
    if (g_pQpDisplayListElementFastPool != nullptr) {
        // The pool was built in place inside a byte array, so it is destructed by hand and the
        // memory is then freed as the bytes it was allocated as.
        g_pQpDisplayListElementFastPool->~FastPool();
        delete[] g_pFastPoolMemory;
    }
    GetDisplayListFailureHandler().SetPool(nullptr);
    g_pQpDisplayListElementFastPool = nullptr;
    g_pFastPoolMemory = nullptr;
    // Swapping with an empty vector gives the memory back. Clearing it would keep the capacity.
    std::vector<OrderKey>().swap(g_orderKeys);
    return pInstance;
}

// The slot is written as bytes because the offset need not be aligned for a pointer.
void WriteSlot(void* pCamera, int32_t offset, QpDisplayList* pList) {
    std::memcpy(static_cast<uint8_t*>(pCamera) + offset, &pList, sizeof pList);
}

void* CameraConstruct(void* pCamera, int32_t offset, int32_t /*size*/) {
    if (pCamera != nullptr) WriteSlot(pCamera, offset, nullptr);
    return pCamera;
}

void* CameraCopy(void* pDst, const void* pSrc, int32_t offset, int32_t /*size*/) {
    // Just the pointer is copied, so two cameras then name one list and it must be destroyed once,
    // not once for each camera.
    if (pDst != nullptr && pSrc != nullptr)
        std::memcpy(static_cast<uint8_t*>(pDst) + offset, static_cast<const uint8_t*>(pSrc) + offset,
                    sizeof(QpDisplayList*));
    return pDst;
}

}  // namespace

bool QpDisplayListPluginAttach() {
    if (QvEngineRegisterPlugin(0, QpDisplayListPluginId, PoolOpen, PoolClose) < 1) {
        ZU_WARNING(false, "TOVU::QpDisplayListPluginAttach: QvEngineRegisterPlugin failed");
        return false;
    }
    // CameraConstruct is passed twice, so both of those callbacks merely null the slot. Neither
    // frees a list: whoever put it on the camera has to take it off and destroy it.
    g_cameraOffset = QvCameraRegisterPlugin(static_cast<int32_t>(sizeof(QpDisplayList*)), QpDisplayListPluginId,
                                            CameraConstruct, CameraConstruct, CameraCopy);
    if (g_cameraOffset < 1) {
        ZU_WARNING(false, "TOVU::QpDisplayListPluginAttach: QvCameraRegisterPlugin failed");
        // Any failing answer is folded into -1, the value the offset had before registration.
        g_cameraOffset = -1;
        return false;
    }
    return true;
}

FastPool* QpDisplayListGetElementPool() { return g_pQpDisplayListElementFastPool; }

QpDisplayList* QpDisplayListCreate(uint32_t numLayers, uint32_t /*unused*/, uint32_t initialCapacity) {
    // Every layer starts empty, in added order and without callbacks. Reserving up front lets a
    // layer take initialCapacity elements before its array has to grow.
    auto* pList = new QpDisplayList{numLayers, new QpDisplayListLayer[numLayers]};
    for (uint32_t i = 0; i < numLayers; ++i) pList->pLayers[i].elements.reserve(initialCapacity);
    return pList;
}

void QpDisplayListDestroy(QpDisplayList* pList) {
    if (pList == nullptr) return;
    delete[] pList->pLayers;
    delete pList;
}

bool QpDisplayListAddElement(QpDisplayList* pList, void* pData, QpDisplayListExecuteCallBack execute,
                             QpDisplayListReleaseCallBack release, uint32_t layer, uint32_t priority) {
    if (!LayerExists(pList, layer)) {
        ZU_WARNING(false, "TOVU::QpDisplayListAddElement: Layer input parameter (%d) is greater than maximum allowed (%d).",
                   static_cast<int>(layer), pList != nullptr ? static_cast<int>(pList->numLayers) : 0);
        return false;
    }
    FastPool* pPool = g_pQpDisplayListElementFastPool;
    ZU_CHECK_MSG(pPool != nullptr, false, "g_pQpDisplayListElementFastPool");
    // When the pool is full this goes through the failure handler to the heap, so the pool's entry
    // count is not a limit on the list. The list has not been touched yet if the answer is null.
    auto* pElement = static_cast<QpDisplayListElement*>(pPool->Allocate());
    if (pElement == nullptr) return false;
    *pElement = {execute, release, priority, pData};

    QpDisplayListLayer& rLayer = pList->pLayers[layer];
    // Comparing with the last element is enough to know whether appending keeps the order. In an
    // ascending layer 3 then 5 stays ordered; a following 4 does not come after 5, so the flag
    // drops and stays down until Order runs.
    if (rLayer.sortOrder != QpDisplayListSortAsAdded && !rLayer.elements.empty() &&
        !ComesBefore{rLayer.sortOrder == QpDisplayListSortAscending}(rLayer.elements.back(), pElement))
        rLayer.ordered = false;
    rLayer.elements.push_back(pElement);
    return true;
}

int32_t QpDisplayListExecute(QpDisplayList* pList, uint32_t layer) {
    if (!LayerExists(pList, layer)) {
        ZU_WARNING(false, "TOVU::QpDisplayListExecute: Attempt to execute invalid layer %d", static_cast<int>(layer));
        return 0;
    }
    QpDisplayListLayer& rLayer = pList->pLayers[layer];
    // Ordering happens before the pre-execute callback, so an element which that callback adds to
    // this layer runs at the place it was appended.
    Order(rLayer);
    // Starting from 1 means that only the lowest bit of the answers survives. An answer of 3 keeps
    // the result at 1, while an answer of 2 makes it 0 even though no warning is given, so
    // callbacks should answer 1 for success.
    int32_t result = 1;
    if (rLayer.preExecute != nullptr) {
        const int32_t answer = rLayer.preExecute(layer, rLayer.pPreExecuteData);
        ZU_WARNING(answer != 0, "TOVU::QpDisplayListExecute: Pre-execute callback failed on layer %d",
                   static_cast<int>(layer));
        result &= answer;
    }
    // An empty layer leaves lastCount as it was, so the count reported later is that of the last
    // execution that had elements.
    if (!rLayer.elements.empty()) {
        rLayer.lastCount = static_cast<uint32_t>(rLayer.elements.size());
        // The loop walks the layer's own array, so an execute callback must not add to or reset
        // this same layer: the array could move or be emptied under the loop.
        for (QpDisplayListElement* pElement : rLayer.elements) {
            const int32_t answer = pElement->execute(pElement->pData);
            ZU_WARNING(answer != 0, "TOVU::QpDisplayListExecute: Element execute failed within layer %d",
                       static_cast<int>(layer));
            result &= answer;
        }
    }
    if (rLayer.postExecute != nullptr) {
        const int32_t answer = rLayer.postExecute(layer, rLayer.pPostExecuteData);
        ZU_WARNING(answer != 0, "TOVU::QpDisplayListExecute: Post-execute callback failed on layer %d",
                   static_cast<int>(layer));
        result &= answer;
    }
    return result;
}

int32_t QpDisplayListExecuteRange(QpDisplayList* pList, uint32_t firstLayer, uint32_t lastLayer) {
    int32_t result = 1;
    // The counter is wider than the layer numbers, so a lastLayer of 0xFFFFFFFF still ends the
    // loop; a 32-bit counter would wrap to 0 and run on.
    for (uint64_t layer = firstLayer; layer <= lastLayer; ++layer)
        result &= QpDisplayListExecute(pList, static_cast<uint32_t>(layer));
    return result;
}

int32_t QpDisplayListExecuteAll(QpDisplayList* pList) {
    // The range is inclusive, so this runs layers 0 to 14. For a list of 10 layers, 10 to 14 are
    // refused with a warning each and the combined result is 0.
    return QpDisplayListExecuteRange(pList, 0, QpDisplayListExecuteAllLayers - 1);
}

void QpDisplayListReset(QpDisplayList* pList) {
    if (pList == nullptr) return;
    FastPool* pPool = g_pQpDisplayListElementFastPool;
    for (uint32_t i = 0; i < pList->numLayers; ++i) {
        QpDisplayListLayer& rLayer = pList->pLayers[i];
        // Sorting first makes the release callbacks run in the same order in which the elements
        // execute, even if the layer was never executed.
        Order(rLayer);
        for (QpDisplayListElement* pElement : rLayer.elements) {
            // The callback comes before the element is freed, since the callback and its data are
            // read from the element.
            if (pElement->release != nullptr) pElement->release(pElement->pData);
            if (pPool != nullptr) pPool->Free(pElement);
        }
        // Sort order, callbacks and lastCount are kept, so a layer needs setting up once and its
        // count can still be read after the reset.
        rLayer.elements.clear();
        rLayer.ordered = true;
    }
}

bool QpDisplayListSetLayerPreExecuteCallback(QpDisplayList* pList, uint32_t layer, QpDisplayListLayerCallBack cb,
                                             void* pData) {
    if (!LayerExists(pList, layer)) return false;
    // A null callback removes the one set before, as QpDisplayListExecute tests for null.
    pList->pLayers[layer].preExecute = cb;
    pList->pLayers[layer].pPreExecuteData = pData;
    return true;
}

bool QpDisplayListSetLayerPostExecuteCallback(QpDisplayList* pList, uint32_t layer, QpDisplayListLayerCallBack cb,
                                              void* pData) {
    if (!LayerExists(pList, layer)) return false;
    pList->pLayers[layer].postExecute = cb;
    pList->pLayers[layer].pPostExecuteData = pData;
    return true;
}

bool QpDisplayListSetLayerSortOrder(QpDisplayList* pList, uint32_t layer, uint32_t order) {
    if (!LayerExists(pList, layer)) return false;
    QpDisplayListLayer& rLayer = pList->pLayers[layer];
    rLayer.sortOrder = order;
    // Elements already present are sorted at the next execution or reset. A change back to added
    // order does not bring the old sequence back: they stay where the last sort left them.
    rLayer.ordered = rLayer.elements.empty() || order == QpDisplayListSortAsAdded;
    return true;
}

uint32_t QpDisplayListGetLayerElementCount(const QpDisplayList* pList, uint32_t layer) {
    ZU_ASSERT_MSG(LayerExists(pList, layer), "layer < numLayers");
    return LayerExists(pList, layer) ? pList->pLayers[layer].lastCount : 0;
}

}  // namespace TOVU

void* QpDisplayListGetCameraData(QvCamera* pCamera) {
    if (pCamera == nullptr || TOVU::g_cameraOffset < 1) return nullptr;
    return reinterpret_cast<uint8_t*>(pCamera) + TOVU::g_cameraOffset;
}

const void* QpDisplayListGetCameraData(const QvCamera* pCamera) {
    return QpDisplayListGetCameraData(const_cast<QvCamera*>(pCamera));
}

void QpDisplayListSetOnCamera(QvCamera* pCamera, TOVU::QpDisplayList* pList) {
    // The list that was in the slot before is overwritten, not destroyed, so a caller that owns it
    // must fetch it first.
    if (void* pData = QpDisplayListGetCameraData(pCamera)) std::memcpy(pData, &pList, sizeof pList);
}

TOVU::QpDisplayList* QpDisplayListFromCamera(const QvCamera* pCamera) {
    const void* pData = QpDisplayListGetCameraData(pCamera);
    if (pData == nullptr) return nullptr;
    TOVU::QpDisplayList* pList;
    std::memcpy(&pList, pData, sizeof pList);
    return pList;
}

NamedPoolFailureHandler::NamedPoolFailureHandler(const char* pPoolName) : m_pPoolName(pPoolName) {
    ZU_ASSERT_MSG(pPoolName != nullptr, "m_pPoolName");
}

void* NamedPoolFailureHandler::HandleFailure(uint32_t size, uint32_t /*alignment*/) {
    // Counts the heap blocks now outstanding, not the failures so far, as ReleaseMemory takes them
    // off again.
    ++m_overflowCount;
    // With 2048 elements used in the pool, the third outstanding block reports 2051. If two blocks
    // are then released and taken again the mark is not passed, so nothing is reported until a
    // fourth is out.
    if (m_overflowCount > m_highWaterMark) {
        m_highWaterMark = m_overflowCount;
        ZU_ASSERT_MSG(m_pPool != nullptr, "m_pPool");
        ZU_WARNING(false, "%s FastPool high watermark: %d", m_pPoolName != nullptr ? m_pPoolName : "",
                   static_cast<int>((m_pPool != nullptr ? m_pPool->GetNumUsed() : 0) + m_highWaterMark));
    }
    // Allocated as a byte array because ReleaseMemory frees it as one; the two must change
    // together.
    return new uint8_t[size];
}

void NamedPoolFailureHandler::ReleaseMemory(void* pMemory) {
    // The count is unsigned, so the test keeps it from wrapping below 0. The high-water mark is
    // not lowered.
    if (m_overflowCount > 0) --m_overflowCount;
    delete[] static_cast<uint8_t*>(pMemory);
}

NamedPoolFailureHandler& GetDisplayListFailureHandler() {
    // Constructed on the first call, so code that runs during static initialisation gets a
    // finished handler whichever source file is initialised first.
    static NamedPoolFailureHandler s_handler("DisplayList");
    return s_handler;
}

namespace {

// Made before main like the program's other named statics, so that it is
// there whatever start-up step first makes a display list.
[[maybe_unused]] NamedPoolFailureHandler& s_displayListFailureHandler = GetDisplayListFailureHandler();

}  // namespace
