// 2D scenes: children added while locked, moved into the scene's own record
// list while unlocked, drawn and updated by depth; the scene chunk with its
// resource pool of shape representations.
#include "vandre/tool/2d/qz2dscene.h"

#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dobject.h"
#include "vandre/tool/2d/qz2dpriv.h"
#include "vandre/tool/2d/qz2dshape.h"
#include "vandre/tool/2d/qz2dstr.h"

// Holds a tree of 2D objects in one of two layouts, switched by Qz2dSceneLock and Qz2dSceneUnlock.
// Locked, the object list holds pointers to separately allocated children and new ones can be
// added; unlocked, it holds the child records themselves, with a depth map of pointers into them
// for drawing in depth order. Rendering and the public stream calls need the unlocked layout.
// Transforms and colours pass from parent to child during rendering, and a rebuilt transform marks
// the children's LTM dirty. When streaming, the outermost scene owns a pool of shape
// representations that nested scenes share.
#define QZ2DSCENE(scene, ...)                                                                \
    QZ2DCHECK((scene) != nullptr && (scene)->type == qz2DOBJECTTYPESCENE,                   \
              "qz2DOBJECTTYPESCENE == scene->type", __VA_ARGS__)

namespace {

// The flag decides how the bytes of the object list are read, so it must change together with the
// list.
bool Locked(const Qz2dObject* scene) { return (scene->flag & Qz2dObjectIsLocked) != 0; }

int32_t Entries(const qz2dSceneData& data) {
    return data.objects != nullptr ? _qvSListGetNumEntries(data.objects) : 0;
}

// A child in list order, stored either way; none for an empty entry.
Qz2dObject* ChildAt(const Qz2dObject* scene, int32_t index) {
    const qz2dSceneData& data = scene->data.scene;
    void* entry = _qvSListGetEntry(data.objects, index);
    // A locked list stores a pointer in each entry, an unlocked one the object itself, so an
    // unlocked result points into list memory and dies with that list. An empty record in an
    // unlocked scene comes back as a record, not as null.
    if (Locked(scene)) return *static_cast<Qz2dObject**>(entry);
    return static_cast<Qz2dObject*>(entry);
}

Qz2dObject* Records(const qz2dSceneData& data) {
    return data.objects != nullptr ? static_cast<Qz2dObject*>(_qvSListGetArray(data.objects)) : nullptr;
}

qz2dDepthPair* Pairs(const qz2dSceneData& data) {
    return data.depthMap != nullptr ? static_cast<qz2dDepthPair*>(_qvSListGetArray(data.depthMap))
                                    : nullptr;
}

int32_t PairCount(const qz2dSceneData& data) {
    return data.depthMap != nullptr ? _qvSListGetNumEntries(data.depthMap) : 0;
}

// A depth map of one pair per record, in list order, sorted.
QvSList* MakeDepthMap(Qz2dObject* scene) {
    qz2dSceneData& data = scene->data.scene;
    const int32_t count = Entries(data);
    QvSList* map = _qvSListCreate(sizeof(qz2dDepthPair), qz2dHINTSHAPE);
    if (map == nullptr) return nullptr;
    if (count > 0) {
        auto* pairs = static_cast<qz2dDepthPair*>(_qvSListGetNewEntries(map, count, qz2dHINTSHAPE));
        if (pairs == nullptr) {
            _qvSListDestroy(map);
            return nullptr;
        }
        Qz2dObject* records = Records(data);
        // The pairs point straight into the record array, so a map is good only for the list it
        // was made from. Records are reached without ChildAt because Qz2dSceneUnlock calls this
        // while the locked flag is still set.
        for (int32_t i = 0; i < count; ++i) pairs[i] = qz2dDepthPair{&records[i], records[i].depth};
    }
    return map;
}

// Combines a scene's own colours with those from its parent. Own offsets are on a 0..255 scale and
// are brought to 0..1, then scaled by the parent's multiplier: an own offset of 51 with multiplier
// 0.5 and parent offset 0.1 gives 0.2 * 0.5 + 0.1 = 0.2. The outputs must be separate from the
// inputs, since the multiplier is still read after *m is written.
void ScaleColour(const Qz2dObject* scene, const QvRGBAReal& multiplier, const QvRGBAReal& offset,
                 QvRGBAReal* m, QvRGBAReal* o) {
    const QvRGBAReal& own = scene->colorMult;
    const QvRGBAReal& offs = scene->colorOffs;
    constexpr float kInverse = 1.0f / 255.0f;
    *m = QvRGBAReal{own.red * multiplier.red, own.green * multiplier.green,
                    own.blue * multiplier.blue, own.alpha * multiplier.alpha};
    *o = QvRGBAReal{offs.red * kInverse * multiplier.red + offset.red,
                    offs.green * kInverse * multiplier.green + offset.green,
                    offs.blue * kInverse * multiplier.blue + offset.blue,
                    offs.alpha * kInverse * multiplier.alpha + offset.alpha};
}

// Shapes of the tree in list order, descending into child scenes.
template <class Visit>
void ForShapeLeaves(const Qz2dObject* scene, Visit visit) {
    // Pick regions, strings and null entries are passed over. Both layouts work, as the children
    // come from ChildAt.
    for (int32_t i = 0; i < Entries(scene->data.scene); ++i) {
        const Qz2dObject* child = ChildAt(scene, i);
        if (child == nullptr) continue;
        if (child->type == qz2DOBJECTTYPESHAPE)
            visit(child);
        else if (child->type == qz2DOBJECTTYPESCENE)
            ForShapeLeaves(child, visit);
    }
}

// A representation shared by several shapes counts once for each, so the result is the most
// entries a pool can need.
int32_t SceneCountShapeLeaves(const Qz2dObject* scene) {
    int32_t count = 0;
    ForShapeLeaves(scene, [&](const Qz2dObject*) { ++count; });
    return count;
}

void SceneAddChildShapeResourcesToPool(const Qz2dObject* scene, qz2dSceneResourcePool* pool) {
    ForShapeLeaves(scene, [&](const Qz2dObject* shape) {
        qz2dShapeRep* rep = shape->data.shape.rep;
        int32_t index = 0;
        // Three shapes sharing one representation give a single pool entry, so the count ends at
        // or below the room reserved by _qz2dSceneResourcePoolInit and no bound is tested here.
        if (rep == nullptr || _qz2dSceneResourcePoolFindShapeRep(pool, rep, &index)) return;
        pool->reps[pool->count++] = rep;
        _qz2dShapeRepAddRef(rep);
    });
}

bool WriteWord(QvStream* stream, int32_t value) {
    return QvStreamWriteInt32(stream, &value, sizeof value) != nullptr;
}

void NoMemory(uint32_t bytes) { QVERROR(qz2dPLUGINID, E_QV_NOMEM, bytes); }

uint32_t _qz2dSceneAccumulateSizeOfChildCallback(const Qz2dObject* scene,
                                                 const qz2dSceneResourcePool* pool) {
    uint64_t size = 0;
    for (int32_t i = 0; i < Entries(scene->data.scene); ++i)
        if (const Qz2dObject* child = ChildAt(scene, i)) size += _qz2dObjectStreamGetSize(child, pool);
    return static_cast<uint32_t>(size);
}

bool _qz2dSceneWriteChildToStreamCallback(const Qz2dObject* scene, QvStream* stream,
                                          const qz2dSceneResourcePool* pool) {
    for (int32_t i = 0; i < Entries(scene->data.scene); ++i) {
        const Qz2dObject* child = ChildAt(scene, i);
        // A null entry fails the write: the child count has already gone out, and leaving one out
        // would make the reader take later bytes for a child.
        if (child == nullptr || _qz2dObjectStreamWrite(child, stream, pool) == nullptr) return false;
    }
    return true;
}

bool _qz2dSceneStreamReadToChildCallback(Qz2dObject* child, QvStream* stream,
                                         qz2dSceneResourcePool* pool) {
    // The base comes first because it fills in the type that the second call needs to pick the
    // kind of object.
    return _qz2dObjectBaseStreamReadTo(child, stream) != nullptr &&
           _qz2dObjectStreamReadTo(child, stream, pool) != nullptr;
}

}  // namespace

Qz2dObject* Qz2dSceneCreate() {
    Qz2dObject* scene = _qz2dObjectCreate();
    if (scene == nullptr) return nullptr;
    _qz2dObjectInit(scene, qz2DOBJECTTYPESCENE);
    if (_qz2dSceneInit(scene, 0) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(scene);
        return nullptr;
    }
    return scene;
}

// With a count above zero the scene starts with that many null entries, which the stream reader
// turns into zeroed records by unlocking. Existing scene data is overwritten and not freed.
Qz2dObject* _qz2dSceneInit(Qz2dObject* scene, int32_t count) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(count >= 0, "count >= 0", nullptr);
    qz2dSceneData& data = scene->data.scene;
    data = qz2dSceneData{};
    QvSList* objects = _qvSListCreate(sizeof(Qz2dObject*), qz2dHINTSHAPE);
    if (objects == nullptr) return nullptr;
    if (count > 0) {
        void* entries = _qvSListGetNewEntries(objects, count, qz2dHINTSHAPE);
        if (entries == nullptr) {
            _qvSListDestroy(objects);
            return nullptr;
        }
        std::memset(entries, 0, sizeof(Qz2dObject*) * count);
    }
    data.objects = objects;
    data.objectCount = count;
    scene->flag |= Qz2dObjectIsLocked;
    return scene;
}

bool Qz2dSceneDestroy(Qz2dObject* scene) {
    QZ2DSCENE(scene, false);
    _qz2dObjectDestroy(scene);
    return true;
}

bool _qz2dSceneDestruct(Qz2dObject* scene) {
    QZ2DSCENE(scene, false);
    qz2dSceneData& data = scene->data.scene;
    if (data.depthMap != nullptr) _qvSListDestroy(data.depthMap);
    if (data.objects != nullptr) {
        for (int32_t i = 0; i < Entries(data); ++i) {
            Qz2dObject* child = ChildAt(scene, i);
            // Empty entries (a read that failed before reaching them) hold nothing.
            if (child == nullptr || child->type == qz2DOBJECTTYPENONE) continue;
            // Locked children were allocated one by one and are freed whole; unlocked ones are
            // part of the list's memory, so only their contents go and the list takes the records.
            if (Locked(scene))
                _qz2dObjectDestroy(child);
            else
                _qz2dObjectDestruct(child);
        }
        _qvSListDestroy(data.objects);
    }
    data = qz2dSceneData{};
    return true;
}

Qz2dObject* _qz2dSceneCopy(Qz2dObject* dst, const Qz2dObject* src) {
    QZ2DCHECK(src != nullptr && src->type == qz2DOBJECTTYPESCENE, "qz2DOBJECTTYPESCENE == src->type",
              nullptr);
    QZ2DCHECK(!Locked(src), "0==(src->flag & Qz2dObjectIsLocked)", nullptr);
    QZ2DCHECK(dst != nullptr, "dst", nullptr);
    const qz2dSceneData& from = src->data.scene;
    const int32_t count = Entries(from);
    // All allocation and copying is done on local lists, so a failure leaves dst untouched.
    QvSList* records = _qvSListCreate(sizeof(Qz2dObject), qz2dHINTSHAPE);
    QvSList* map = _qvSListCreate(sizeof(qz2dDepthPair), qz2dHINTSHAPE);
    Qz2dObject* copies = nullptr;
    qz2dDepthPair* pairs = nullptr;
    if (records != nullptr && count > 0)
        copies = static_cast<Qz2dObject*>(_qvSListGetNewEntries(records, count, qz2dHINTSHAPE));
    if (map != nullptr && PairCount(from) > 0)
        pairs = static_cast<qz2dDepthPair*>(_qvSListGetNewEntries(map, PairCount(from), qz2dHINTSHAPE));
    int32_t made = 0;
    bool ok = records != nullptr && map != nullptr && (count == 0 || copies != nullptr) &&
              (PairCount(from) == 0 || pairs != nullptr);
    const Qz2dObject* originals = Records(from);
    for (; ok && made < count; ++made) {
        Qz2dObject* copy = &copies[made];
        _qz2dObjectInit(copy, qz2DOBJECTTYPENONE);
        if (_qz2dObjectCopy(copy, &originals[made]) == nullptr) ok = false;
    }
    if (!ok) {
        // made counts the child that failed too; it holds nothing.
        for (int32_t i = 0; i + 1 < made; ++i) _qz2dObjectDestruct(&copies[i]);
        if (records != nullptr) _qvSListDestroy(records);
        if (map != nullptr) _qvSListDestroy(map);
        return nullptr;
    }
    const qz2dDepthPair* order = Pairs(from);
    // A pair's child is carried over by its index: a source pair pointing at originals + 2 becomes
    // copies + 2. The source order is kept, so no sort is needed, and the dirty mark is copied
    // too.
    for (int32_t i = 0; i < PairCount(from); ++i)
        pairs[i] = qz2dDepthPair{copies + (order[i].child - originals), order[i].depth};
    _qz2dObjectRealloc(dst, src);
    // Comes after the realloc, which brings in the source's scene data; without this line both
    // scenes would own the same lists.
    dst->data.scene = qz2dSceneData{records, from.objectCount, map, from.isDirtyDepth};
    return dst;
}

// Takes ownership: _qz2dSceneDestruct later destroys the object, so it must be allocated on its
// own and be added only once. On failure the caller still owns it.
Qz2dObject* Qz2dSceneAddChild(Qz2dObject* scene, Qz2dObject* object) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(object != nullptr, "object", nullptr);
    QZ2DCHECK(Locked(scene), "(scene->flag & Qz2dObjectIsLocked) == Qz2dObjectIsLocked", nullptr);
    auto* entry = static_cast<Qz2dObject**>(_qvSListGetNewEntry(scene->data.scene.objects, qz2dHINTSHAPE));
    if (entry == nullptr) return nullptr;
    *entry = object;
    ++scene->data.scene.objectCount;
    return scene;
}

// Returns a child with its type set but its kind's data not yet initialised; the caller has to do
// that or take the child out again. The scene must be locked, as Qz2dSceneAddChild checks.
Qz2dObject* _qz2dSceneGetNewChild(Qz2dObject* scene, int32_t type) {
    QZ2DSCENE(scene, nullptr);
    Qz2dObject* child = _qz2dObjectCreate();
    if (child == nullptr) return nullptr;
    _qz2dObjectInit(child, type);
    if (Qz2dSceneAddChild(scene, child) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(child);
        return nullptr;
    }
    return child;
}

namespace {

// Takes a child added last back out when its kind could not be set up.
Qz2dObject* DropLastChild(Qz2dObject* scene, Qz2dObject* child) {
    qz2dSceneData& data = scene->data.scene;
    // The child must still be the last entry, since the list is cut from its end. The count is
    // lowered with it to stay equal to the number of entries.
    _qvSListDestroyEndEntries(data.objects, 1);
    --data.objectCount;
    _qz2dObjectDestroyAfterRealloc(child);
    return nullptr;
}

}  // namespace

Qz2dObject* Qz2dSceneGetNewChildScene(Qz2dObject* scene) {
    Qz2dObject* child = _qz2dSceneGetNewChild(scene, qz2DOBJECTTYPESCENE);
    if (child == nullptr) return nullptr;
    return _qz2dSceneInit(child, 0) != nullptr ? child : DropLastChild(scene, child);
}

Qz2dObject* Qz2dSceneGetNewChildShape(Qz2dObject* scene) {
    Qz2dObject* child = _qz2dSceneGetNewChild(scene, qz2DOBJECTTYPESHAPE);
    if (child == nullptr) return nullptr;
    return _qz2dShapeInit(child, 0, nullptr) != nullptr ? child : DropLastChild(scene, child);
}

Qz2dObject* Qz2dSceneGetNewChildPickRegion(Qz2dObject* scene) {
    Qz2dObject* child = _qz2dSceneGetNewChild(scene, qz2DOBJECTTYPEPICKREGION);
    if (child == nullptr) return nullptr;
    return _qz2dPickRegionInit(child) != nullptr ? child : DropLastChild(scene, child);
}

Qz2dObject* Qz2dSceneGetNewChildObjectString(Qz2dObject* scene, const char* text, const char* fontName) {
    Qz2dObject* child = _qz2dSceneGetNewChild(scene, qz2DOBJECTTYPEOBJECTSTRING);
    if (child == nullptr) return nullptr;
    return _qz2dObjectStringInit(child, text, fontName) != nullptr ? child : DropLastChild(scene, child);
}

int32_t Qz2dSceneGetChildCount(const Qz2dObject* scene) {
    QZ2DSCENE(scene, 0);
    return scene->data.scene.objectCount;
}

Qz2dObject* Qz2dSceneGetChildByIndex(Qz2dObject* scene, int32_t index) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(index >= 0, "index >= 0", nullptr);
    QZ2DCHECK(index < Entries(scene->data.scene),
              "index < qvSListGetNumEntries(scene->data.scene.objects)", nullptr);
    return ChildAt(scene, index);
}

// Moves each record into an object of its own so that children can be added again. Pointers to
// children taken while unlocked are no longer valid afterwards.
Qz2dObject* Qz2dSceneLock(Qz2dObject* scene) {
    QZ2DSCENE(scene, nullptr);
    if (Locked(scene)) return scene;
    qz2dSceneData& data = scene->data.scene;
    const int32_t count = Entries(data);
    QvSList* objectList = _qvSListCreate(sizeof(Qz2dObject*), qz2dHINTSHAPE);
    QVASSERT(objectList != nullptr);
    Qz2dObject** pointers = nullptr;
    if (objectList != nullptr && count > 0)
        pointers = static_cast<Qz2dObject**>(_qvSListGetNewEntries(objectList, count, qz2dHINTSHAPE));
    int32_t moved = 0;
    bool ok = objectList != nullptr && (count == 0 || pointers != nullptr);
    Qz2dObject* records = Records(data);
    for (; ok && moved < count; ++moved) {
        pointers[moved] = _qz2dObjectCreate();
        if (pointers[moved] == nullptr) {
            ok = false;
            break;
        }
        _qz2dObjectRealloc(pointers[moved], &records[moved]);
    }
    if (!ok) {
        // The records still hold the children: the moved copies are let go.
        for (int32_t i = 0; i < moved; ++i) _qz2dObjectDestroyAfterRealloc(pointers[i]);
        if (objectList != nullptr) _qvSListDestroy(objectList);
        return nullptr;
    }
    // The list goes without destructing its records, because their contents now belong to the new
    // objects. The depth map goes as well, since its pairs point into that list.
    if (data.objects != nullptr) _qvSListDestroy(data.objects);
    if (data.depthMap != nullptr) _qvSListDestroy(data.depthMap);
    data.objects = objectList;
    data.depthMap = nullptr;
    scene->flag |= Qz2dObjectIsLocked;
    return scene;
}

// Packs the children into one record array and builds the depth map. Child pointers taken while
// locked stop being valid, and on failure the scene stays locked with its old list.
Qz2dObject* Qz2dSceneUnlock(Qz2dObject* scene) {
    QZ2DSCENE(scene, nullptr);
    if (!Locked(scene)) return scene;
    qz2dSceneData& data = scene->data.scene;
    const int32_t count = Entries(data);
    QvSList* recordList = _qvSListCreate(sizeof(Qz2dObject), qz2dHINTSHAPE);
    Qz2dObject* records = nullptr;
    if (recordList != nullptr && count > 0)
        records = static_cast<Qz2dObject*>(_qvSListGetNewEntries(recordList, count, qz2dHINTSHAPE));
    if (recordList == nullptr || (count > 0 && records == nullptr)) {
        if (recordList != nullptr) _qvSListDestroy(recordList);
        return nullptr;
    }
    auto** pointers = static_cast<Qz2dObject**>(_qvSListGetArray(data.objects));
    for (int32_t i = 0; i < count; ++i) {
        if (pointers[i] != nullptr)
            _qz2dObjectRealloc(&records[i], pointers[i]);
        else
            std::memset(static_cast<void*>(&records[i]), 0, sizeof(Qz2dObject));
    }
    // The new list is put in place early because MakeDepthMap reads it from the scene; the old one
    // is kept aside to be restored if the map cannot be made.
    QvSList* old = data.objects;
    data.objects = recordList;
    QvSList* map = MakeDepthMap(scene);
    if (map == nullptr) {
        data.objects = old;
        _qvSListDestroy(recordList);
        return nullptr;
    }
    // No allocation is left that could fail, so the old shells are freed; their contents live on
    // in the records.
    for (int32_t i = 0; i < count; ++i)
        if (pointers[i] != nullptr) _qz2dObjectDestroyAfterRealloc(pointers[i]);
    _qvSListDestroy(old);
    data.depthMap = map;
    scene->flag &= ~Qz2dObjectIsLocked;
    qz2dSceneDepthSort(scene);
    data.isDirtyDepth = false;
    return scene;
}

// Visits direct children in list order, in either layout. The entry count is read again at each
// step, so a child added by the callback to a locked scene is visited too.
Qz2dObject* Qz2dSceneForAllChildren(Qz2dObject* scene, Qz2dSceneCallBack callback, void* data) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(callback != nullptr, "callback", nullptr);
    for (int32_t i = 0; i < Entries(scene->data.scene); ++i)
        if (Qz2dObject* child = ChildAt(scene, i)) callback(child, scene, data);
    return scene;
}

// The map keeps copies of the depths, so a changed child depth affects drawing only after this
// mark and the next render.
Qz2dObject* Qz2dSceneSetDepthDirty(Qz2dObject* scene) {
    QZ2DSCENE(scene, nullptr);
    scene->data.scene.isDirtyDepth = true;
    return scene;
}

void qz2dSceneDepthSort(Qz2dObject* scene) {
    QZ2DSCENE(scene);
    qz2dDepthPair* pairs = Pairs(scene->data.scene);
    const int32_t count = PairCount(scene->data.scene);
    for (int32_t i = 0; i < count; ++i) pairs[i].depth = pairs[i].child->depth;
    // Exchanges pairs until the lowest depth is first: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3.
    // Exchanges over a distance can reorder equal depths, so list order is not promised among
    // them. A locked scene has no map and nothing happens.
    for (int32_t i = 0; i + 1 < count; ++i)
        for (int32_t j = i + 1; j < count; ++j)
            if (pairs[j].depth < pairs[i].depth) {
                const qz2dDepthPair swap = pairs[i];
                pairs[i] = pairs[j];
                pairs[j] = swap;
            }
}

Qz2dObject* Qz2dSceneRender(Qz2dObject* scene) {
    const QvRGBAReal one = {1.0f, 1.0f, 1.0f, 1.0f}, zero = {0.0f, 0.0f, 0.0f, 0.0f};
    return _qz2dSceneRenderChild(scene, &one, &zero);
}

Qz2dObject* _qz2dSceneRenderChild(Qz2dObject* scene, const QvRGBAReal* multiplier,
                                  const QvRGBAReal* offset) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(multiplier != nullptr && offset != nullptr, "multiplier && offset", nullptr);
    QZ2DCHECK(!Locked(scene), "(object->flag & Qz2dObjectIsLocked) == 0", nullptr);
    if (!(scene->flag & Qz2dObjectVisible)) return scene;
    bool rebuilt = false;
    if (!_qz2dObjectPushTransform(scene, &rebuilt)) return scene;
    QvRGBAReal m, o;
    ScaleColour(scene, *multiplier, *offset, &m, &o);
    qz2dSceneData& data = scene->data.scene;
    if (data.isDirtyDepth) {
        qz2dSceneDepthSort(scene);
        data.isDirtyDepth = false;
    }
    qz2dDepthPair* pairs = Pairs(data);
    for (int32_t i = 0; i < PairCount(data); ++i) {
        Qz2dObject* child = pairs[i].child;
        // A child's LTM builds on its parent's, so a rebuilt parent makes it stale. The mark goes
        // down one level here and further down as each child scene renders.
        if (rebuilt) child->flag |= Qz2dObjectDirtyLTM;
        _qz2dObjectRender(child, &m, &o);
    }
    Qz2dCTMPop();
    return scene;
}

// Walks the tree like a render but draws nothing and does not look at visibility, so that hit
// tests can run without a render first. The depth map is used as it stands, since order does not
// matter here.
Qz2dObject* Qz2dSceneUpdateLTM(Qz2dObject* scene) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(!Locked(scene), "(scene->flag & Qz2dObjectIsLocked) == 0", nullptr);
    bool rebuilt = false;
    if (!_qz2dObjectPushTransform(scene, &rebuilt)) return scene;
    qz2dDepthPair* pairs = Pairs(scene->data.scene);
    for (int32_t i = 0; i < PairCount(scene->data.scene); ++i) {
        Qz2dObject* child = pairs[i].child;
        if (rebuilt) child->flag |= Qz2dObjectDirtyLTM;
        // A child scene pushes its own transform in the recursive call, hence the continue. A
        // locked child scene would fail that call's check, so it gets only its own transform
        // updated below.
        if (child->type == qz2DOBJECTTYPESCENE && !Locked(child)) {
            Qz2dSceneUpdateLTM(child);
            continue;
        }
        bool childRebuilt = false;
        if (!_qz2dObjectPushTransform(child, &childRebuilt)) continue;
        // Inverted whether or not the LTM was rebuilt, so the inverse matches it from here on.
        if (child->type == qz2DOBJECTTYPEPICKREGION)
            QvMatrixInvert(&child->data.pickRegion.transformation, &child->LTM);
        Qz2dCTMPop();
    }
    Qz2dCTMPop();
    return scene;
}

// Room for `count` representation pointers in the pool; false (with the
// toolkit's no-memory error set) when it cannot be had.
static bool PoolAllocReps(qz2dSceneResourcePool* pool, int32_t count) {
    if (count <= 0) return true;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(qz2dShapeRep*) * count);
    pool->reps = static_cast<qz2dShapeRep**>(QvMalloc(bytes, qz2dHINTSHAPE));
    if (pool->reps == nullptr) {
        NoMemory(bytes);
        return false;
    }
    return true;
}

qz2dSceneResourcePool* _qz2dSceneResourcePoolInit(qz2dSceneResourcePool* pool, const Qz2dObject* scene) {
    QZ2DCHECK(pool != nullptr, "pool", nullptr);
    QZ2DSCENE(scene, nullptr);
    *pool = qz2dSceneResourcePool{};
    // Room is taken for every shape leaf before duplicates are dropped, so filling never has to
    // grow the array. Whoever calls this must destruct the pool to return the references.
    const int32_t count = SceneCountShapeLeaves(scene);
    if (!PoolAllocReps(pool, count)) return nullptr;
    SceneAddChildShapeResourcesToPool(scene, pool);
    return pool;
}

bool _qz2dSceneResourcePoolFindShapeRep(const qz2dSceneResourcePool* pool, const qz2dShapeRep* rep,
                                        int32_t* index) {
    QZ2DCHECK(pool != nullptr && index != nullptr, "pool && index", false);
    for (int32_t i = 0; i < pool->count; ++i)
        if (pool->reps[i] == rep) {
            *index = i;
            return true;
        }
    return false;
}

void _qz2dSceneResourcePoolDestruct(qz2dSceneResourcePool* pool) {
    QZ2DCHECK(pool != nullptr, "pool");
    // Gives back one reference per entry, taken by the pool builder or received from the read.
    for (int32_t i = 0; i < pool->count; ++i)
        if (pool->reps[i] != nullptr) _qz2dShapeRepDestroy(pool->reps[i]);
    if (pool->reps != nullptr) QvFree(pool->reps);
    pool->reps = nullptr;
    pool->count = 0;
}

uint32_t _qz2dSceneResourcePoolStreamGetSize(const qz2dSceneResourcePool* pool) {
    QZ2DCHECK(pool != nullptr, "pool", 0);
    uint64_t size = 4;
    for (int32_t i = 0; i < pool->count; ++i) size += _qz2dShapeRepStreamGetSize(pool->reps[i]);
    return static_cast<uint32_t>(size);
}

const qz2dSceneResourcePool* _qz2dSceneResourcePoolStreamWrite(const qz2dSceneResourcePool* pool,
                                                               QvStream* stream) {
    QZ2DCHECK(pool != nullptr && stream != nullptr, "pool && stream", nullptr);
    if (!WriteWord(stream, pool->count)) return nullptr;
    // Written in index order and appended in the same order on reading, so an index means the same
    // representation on both sides.
    for (int32_t i = 0; i < pool->count; ++i)
        if (_qz2dShapeRepStreamWrite(pool->reps[i], stream) == nullptr) return nullptr;
    return pool;
}

qz2dSceneResourcePool* _qz2dSceneResourcePoolStreamReadTo(qz2dSceneResourcePool* pool, QvStream* stream) {
    QZ2DCHECK(pool != nullptr && stream != nullptr, "pool && stream", nullptr);
    int32_t count = 0;
    if (QvStreamReadInt32(stream, &count, sizeof count) == nullptr) return nullptr;
    // A representation takes at least its 8-byte header.
    if (count < 0 || !_qvStreamCanGive(stream, uint64_t{8} * static_cast<uint32_t>(count),
                                       "Qz2dScene resource pool")) {
        QVMESSAGE("Qz2dScene chunk: pool of %d representations does not fit the chunk\n", count);
        return nullptr;
    }
    if (!PoolAllocReps(pool, count)) return nullptr;
    // The pool's own count is the loop counter, so it covers only entries already stored: if the
    // fifth read fails it is 4, and the destruct releases exactly those four.
    for (pool->count = 0; pool->count < count; ++pool->count) {
        qz2dShapeRep* rep = _qz2dShapeRepStreamRead(stream);
        if (rep == nullptr) {
            _qz2dSceneResourcePoolDestruct(pool);
            return nullptr;
        }
        pool->reps[pool->count] = rep;
    }
    return pool;
}

// A null pool marks the outermost scene, which builds a pool and counts its bytes; a nested scene
// gets the pool passed in and leaves it out. The result is 0 when the pool cannot be built.
uint32_t _qz2dSceneStreamGetSize(const Qz2dObject* scene, const qz2dSceneResourcePool* pool) {
    QZ2DSCENE(scene, 0);
    uint64_t size = _qz2dObjectBaseStreamGetSize(scene) + 4;
    if (pool != nullptr) return static_cast<uint32_t>(size + _qz2dSceneAccumulateSizeOfChildCallback(scene, pool));
    qz2dSceneResourcePool own;
    if (_qz2dSceneResourcePoolInit(&own, scene) == nullptr) return 0;
    size += _qz2dSceneResourcePoolStreamGetSize(&own) + _qz2dSceneAccumulateSizeOfChildCallback(scene, &own);
    _qz2dSceneResourcePoolDestruct(&own);
    return static_cast<uint32_t>(size);
}

const Qz2dObject* _qz2dSceneStreamWrite(const Qz2dObject* scene, QvStream* stream,
                                        const qz2dSceneResourcePool* pool) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    if (_qz2dObjectBaseStreamWrite(scene, stream) == nullptr ||
        !WriteWord(stream, scene->data.scene.objectCount))
        return nullptr;
    // The stream order is base, child count, pool for the outermost scene only, then children;
    // _qz2dSceneStreamReadTo depends on it.
    if (pool != nullptr)
        return _qz2dSceneWriteChildToStreamCallback(scene, stream, pool) ? scene : nullptr;
    qz2dSceneResourcePool own;
    if (_qz2dSceneResourcePoolInit(&own, scene) == nullptr) return nullptr;
    const bool written = _qz2dSceneResourcePoolStreamWrite(&own, stream) != nullptr &&
                         _qz2dSceneWriteChildToStreamCallback(scene, stream, &own);
    _qz2dSceneResourcePoolDestruct(&own);
    return written ? scene : nullptr;
}

Qz2dObject* _qz2dSceneStreamReadTo(Qz2dObject* scene, QvStream* stream, qz2dSceneResourcePool* pool) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    scene->data.scene = qz2dSceneData{};
    int32_t count = 0;
    if (QvStreamReadInt32(stream, &count, sizeof count) == nullptr) return nullptr;
    // The outermost scene is at depth 0, a scene in it at 1, one inside that at 2. The limit
    // bounds the recursion, which is driven by the data.
    const int32_t depth = pool != nullptr ? pool->depth + 1 : 0;
    if (depth >= qz2dSCENEMAXDEPTH) {
        QVMESSAGE("Qz2dScene chunk: scenes nest deeper than %d\n", qz2dSCENEMAXDEPTH);
        return nullptr;
    }
    // Every child takes at least its object base.
    if (count < 0 || !_qvStreamCanGive(stream, uint64_t{qz2dOBJECTBASEBYTES} * static_cast<uint32_t>(count),
                                       "Qz2dScene children")) {
        QVMESSAGE("Qz2dScene chunk: %d children do not fit the chunk\n", count);
        return nullptr;
    }
    // Made locked with null entries and then unlocked, which yields zeroed records and a depth map
    // of the full size, so children can be read straight into place.
    if (_qz2dSceneInit(scene, count) == nullptr) return nullptr;
    if (Qz2dSceneUnlock(scene) == nullptr) {
        _qz2dSceneDestruct(scene);
        return nullptr;
    }
    qz2dSceneResourcePool own = {};
    qz2dSceneResourcePool* used = pool;
    if (used == nullptr) {
        if (_qz2dSceneResourcePoolStreamReadTo(&own, stream) == nullptr) {
            _qz2dSceneDestruct(scene);
            return nullptr;
        }
        used = &own;
    }
    const int32_t outer = used->depth;
    // The shared pool carries the depth down to nested scenes; it is put back afterwards so that
    // siblings start from the same depth.
    used->depth = depth;
    bool ok = true;
    Qz2dObject* records = Records(scene->data.scene);
    for (int32_t i = 0; ok && i < count; ++i)
        ok = _qz2dSceneStreamReadToChildCallback(&records[i], stream, used);
    used->depth = outer;
    if (pool == nullptr) _qz2dSceneResourcePoolDestruct(&own);
    if (!ok) {
        _qz2dSceneDestruct(scene);
        return nullptr;
    }
    // The map was made while the records were zeroed, so the depths just read have to be taken in
    // now.
    qz2dSceneDepthSort(scene);
    scene->data.scene.isDirtyDepth = false;
    scene->flag &= ~Qz2dObjectIsLocked;
    return scene;
}

uint32_t Qz2dSceneStreamGetSize(const Qz2dObject* scene) {
    QZ2DSCENE(scene, 0);
    QZ2DCHECK(!Locked(scene), "(scene->flag & Qz2dObjectIsLocked) == 0", 0);
    return _qz2dSceneStreamGetSize(scene, nullptr);
}

const Qz2dObject* Qz2dSceneStreamWrite(const Qz2dObject* scene, QvStream* stream) {
    QZ2DSCENE(scene, nullptr);
    QZ2DCHECK(!Locked(scene), "(scene->flag & Qz2dObjectIsLocked) == 0", nullptr);
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    // The size call builds a pool and drops it again; the write then builds its own from the same
    // tree, so the tree must not change between them.
    if (_qvStreamWriteVersionedChunkHeader(stream, qz2dSCENECHUNK, Qz2dSceneStreamGetSize(scene),
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr)
        return nullptr;
    return _qz2dSceneStreamWrite(scene, stream, nullptr);
}

// Starts at the object base, so the chunk header must already have been consumed. The type is
// compared after the base read, which fills it in.
Qz2dObject* Qz2dSceneStreamRead(QvStream* stream) {
    QZ2DCHECK(stream != nullptr, "stream", nullptr);
    Qz2dObject* scene = _qz2dObjectCreate();
    if (scene == nullptr) return nullptr;
    _qz2dObjectInit(scene, qz2DOBJECTTYPESCENE);
    if (_qz2dObjectBaseStreamReadTo(scene, stream) == nullptr || scene->type != qz2DOBJECTTYPESCENE ||
        _qz2dSceneStreamReadTo(scene, stream, nullptr) == nullptr) {
        _qz2dObjectDestroyAfterRealloc(scene);
        return nullptr;
    }
    return scene;
}
