// Tyre marks: the pools, growing and recycling marks, ageing, drawing.
#include "framework/modules/skid/skidmanager.h"

#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/renderstatescope.h"

namespace {

// Turns the wheel contacts given to UpdateSkid into vertex strips, ages them on the running tick
// and queues them for drawing when a camera renders. Marks form one list in order of creation, new
// ones joining at m_pLast, so recycling starts from m_pFirst. A mark stores the address of its
// wheel's handle until it is let go, and through that back link a freed mark nulls the handle.
// Drawing takes two steps: the render message only puts RenderCallback on the camera's display
// list, and Render walks the marks when that callback runs.
constexpr uint16_t kMessagePriority = 0x8000;
constexpr uint32_t kPoolAlign = 4;
constexpr uint32_t kTriStrip = 4;
constexpr uint32_t kTransformFlags = 24;

// A failed allocation gives null instead of an exception, so the caller has to test the result.
uint8_t* NewRegion(uint64_t size, const char* what) {
    auto* region = new (std::nothrow) uint8_t[size_t(size)];
    (void)what;  // named only by the assertion
    ZU_ASSERT_MSG(region != nullptr, "%s", what);
    return region;
}

// The memory block is returned through `region` because the manager, not the pool, deletes it at
// the end. With a null block the pool is never created.
void CreatePool(FastPool& pool, uint8_t*& region, uint32_t entrySize, uint32_t count, const char* regionName,
                const char* poolName) {
    const uint64_t size = FastPool::GetRegionSize(entrySize, kPoolAlign, count);
    region = NewRegion(size, regionName);
    const FastPool* made = region != nullptr ? pool.Create(region, uint32_t(size), entrySize, kPoolAlign) : nullptr;
    (void)made;
    (void)poolName;
    ZU_ASSERT_MSG(made != nullptr, "%s", poolName);
}

// The render states the marks are drawn with (untextured, vertex alpha,
// Gouraud, no fog, depth tested but not written), put back afterwards.
constexpr RenderStateValue kSkidStates[6] = {{qvRENDERSTATETEXTURERASTER, 0},     {qvRENDERSTATEVERTEXALPHAENABLE, 1},
                                             {qvRENDERSTATESHADEMODE, qvSHADEMODEGOURAUD}, {qvRENDERSTATEFOGENABLE, 0},
                                             {qvRENDERSTATEZTESTENABLE, 1},      {qvRENDERSTATEZWRITEENABLE, 0}};

void Point(const QvV3d& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

}  // namespace

// The first pair of a mark has to replace the box and later pairs widen it. The first pair is
// recognised by one appended section that still has no vertices, so this must run after NewSection
// and before `count` is raised. The box does not shrink when old sections fade.
void ContinuousSkid::GrowBounds(const QvV3d& p, const QvV3d& q) {
    ZU_ASSERT_MSG(numSections > 0, "continuous->numSections > 0");
    ZU_ASSERT_MSG(skidSectionHead != nullptr, "continuous->skidSectionHead != 0");
    float a[3], b[3];
    Point(p, a);
    Point(q, b);
    if (numSections == 1 && skidSectionHead != nullptr && skidSectionHead->count == 0)
        bounds.SetPoint(a);
    else
        bounds.AddPoint(a);
    bounds.AddPoint(b);
}

// Only unlinks: the caller still has to pass the section to FreeSection. numSections stays as it
// was, since it counts appended sections and not live ones.
void ContinuousSkid::RemoveSection(SkidSection* section) {
    SkidSection* prev = nullptr;
    SkidSection* at = skidSectionHead;
    while (at != nullptr && at != section) {
        prev = at;
        at = at->next;
    }
    ZU_CHECK_MSG(at != nullptr, , "current");
    if (prev == nullptr)
        skidSectionHead = section->next;
    else
        prev->next = section->next;
    // Stepping back to the previous section, or to null when there is none, keeps `current` from
    // pointing at a freed section.
    if (current == section) current = prev;
    section->next = nullptr;
}

SkidManager::SkidManager(uint32_t verticesPerSection, uint32_t sectionsPerSkid, uint32_t numSections,
                         uint32_t numSkids, float fadeDelay)
    : m_verticesPerSection(verticesPerSection), m_sectionsPerSkid(sectionsPerSkid), m_fadeDelay(fadeDelay) {
    CreatePool(m_sectionPool, m_pSectionRegion, sizeof(SkidSection), numSections, "skidSectionPoolRAM",
               "skidSectionPool");
    CreatePool(m_skidPool, m_pSkidRegion, sizeof(ContinuousSkid), numSkids, "continuousSkidPoolRAM",
               "continuousSkidPool");
    // One pool entry is a whole block of vertices for one section, and there are as many blocks as
    // sections, so a section and its block are taken and given back together.
    CreatePool(m_vertexPool, m_pVertexRegion, uint32_t(sizeof(QvIm3DVertex) * verticesPerSection), numSections,
               "vertexPoolRAM", "vertexPool");
    LinkMsg(iMsgDoRender, "QvCamera*", kMessagePriority);
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
}

SkidManager::~SkidManager() {
    UnLinkMsg(iMsgDoRender);
    UnLinkMsg(iMsgRunningTick);
    // Wheels still holding marks must not keep pointers into the pools.
    for (ContinuousSkid* skid = m_pFirst; skid != nullptr; skid = skid->next)
        if (skid->owner != nullptr) *skid->owner = nullptr;
    // The pools are shut down while the regions beneath them still exist; the regions are deleted
    // after that.
    m_sectionPool.Destroy();
    m_skidPool.Destroy();
    m_vertexPool.Destroy();
    delete[] m_pSectionRegion;
    delete[] m_pSkidRegion;
    delete[] m_pVertexRegion;
}

uint32_t SkidManager::GetNumSkids() const {
    uint32_t n = 0;
    for (const ContinuousSkid* skid = m_pFirst; skid != nullptr; skid = skid->next) ++n;
    return n;
}

void SkidManager::ReleaseSkid(SkidHandle& handle) {
    if (handle == nullptr) return;
    // Clearing the back link first means that freeing the mark later no longer writes to this
    // handle, which may name another mark by then.
    handle->owner = nullptr;
    handle = nullptr;
}

// The mark keeps the address of `handle`, so the variable must stay where it is while it is
// non-null; release it before moving or destroying it. With 16 vertices a section, the first
// section takes 8 pairs and each later one 7 new pairs after the carried one, so a mark of 8
// sections holds 8 + 7 * 7 = 57 different pairs.
void SkidManager::UpdateSkid(SkidHandle& handle, const QvV3d& p1, const QvV3d& p2, uint8_t intensity) {
    if (intensity == 0) {
        ReleaseSkid(handle);
        return;
    }
    if (handle == nullptr) {
        NewContinuousSkid(handle);
        if (handle == nullptr) return;
        NewSection(handle);
    } else if (handle->current == nullptr) {
        NewSection(handle);
    } else if (handle->current->count + 2 > m_verticesPerSection) {
        const SkidSection* full = handle->current;
        // Copied by value before anything is allocated, because making room for the new mark or
        // section may recycle the very section these vertices are in.
        const QvIm3DVertex carried[2] = {full->vertices[full->count - 2], full->vertices[full->count - 1]};
        if (handle->numSections >= m_sectionsPerSkid) {
            // The full mark lets go of the handle before a new mark takes it over. Otherwise the
            // old mark, when freed, would null a handle that already names its successor.
            handle->owner = nullptr;
            NewContinuousSkid(handle);
            if (handle == nullptr) return;
        }
        NewSection(handle);
        if (handle->current == nullptr) return;
        // The carried pair counts towards the bounds too, since on a fresh mark it is the first
        // geometry. This comes before `count` is set to 2, as GrowBounds looks for an empty
        // section.
        handle->GrowBounds(carried[0].objVertex, carried[1].objVertex);
        handle->current->vertices[0] = carried[0];
        handle->current->vertices[1] = carried[1];
        handle->current->count = 2;
    }
    SkidSection* section = handle->current;
    if (section == nullptr) return;
    handle->GrowBounds(p1, p2);
    // The intensity fills the top byte, which is the alpha, and the colour stays black: intensity
    // 128 gives 0x80000000.
    const uint32_t colour = uint32_t(intensity) << 24;
    QvIm3DVertex* v = section->vertices + section->count;
    v[0] = QvIm3DVertex{p1, {0, 0, 0}, colour, 0, 0};
    v[1] = QvIm3DVertex{p2, {0, 0, 0}, colour, 0, 0};
    section->count += 2;
}

void SkidManager::NewContinuousSkid(SkidHandle& handle) {
    // With no free entry the oldest mark is given up, even if a wheel is still extending it; that
    // wheel's handle becomes null and its next non-zero update starts a new mark.
    if (m_skidPool.GetNumFree() == 0 && m_pFirst != nullptr) FreeContinuousSkid(m_pFirst);
    auto* skid = static_cast<ContinuousSkid*>(m_skidPool.Allocate());
    ZU_CHECK_MSG(skid != nullptr, , "skid");
    *skid = ContinuousSkid{nullptr, nullptr, 0, AABox::Empty(), &handle, nullptr, m_pLast};
    if (m_pLast != nullptr)
        m_pLast->next = skid;
    else
        m_pFirst = skid;
    m_pLast = skid;
    handle = skid;
}

// Sections go back to their pools first, then the mark leaves the list, then the owner's handle is
// nulled. The entry itself is freed last because all the earlier steps read it.
void SkidManager::FreeContinuousSkid(ContinuousSkid* skid) {
    while (SkidSection* section = skid->skidSectionHead) {
        skid->skidSectionHead = section->next;
        FreeSection(section);
    }
    if (skid->prev != nullptr)
        skid->prev->next = skid->next;
    else
        m_pFirst = skid->next;
    if (skid->next != nullptr)
        skid->next->prev = skid->prev;
    else
        m_pLast = skid->prev;
    if (skid->owner != nullptr) *skid->owner = nullptr;
    m_skidPool.Free(skid);
}

void SkidManager::NewSection(ContinuousSkid* skid) {
    // Room is made by taking the oldest section of the oldest mark that still has one. That can be
    // a section of `skid` itself, and RemoveSection then corrects its `current` before the new
    // section is appended.
    if (m_sectionPool.GetNumFree() == 0 || m_vertexPool.GetNumFree() == 0) {
        ContinuousSkid* oldest = m_pFirst;
        while (oldest != nullptr && oldest->skidSectionHead == nullptr) oldest = oldest->next;
        ZU_CHECK_MSG(oldest != nullptr, , "continuous");
        SkidSection* gone = oldest->skidSectionHead;
        oldest->RemoveSection(gone);
        FreeSection(gone);
    }
    auto* section = static_cast<SkidSection*>(m_sectionPool.Allocate());
    ZU_CHECK_MSG(section != nullptr, , "section");
    section->vertices = static_cast<QvIm3DVertex*>(m_vertexPool.Allocate());
    if (section->vertices == nullptr) m_sectionPool.Free(section);
    ZU_CHECK_MSG(section->vertices != nullptr, , "section->vertices");
    section->count = 0;
    section->fadeIndex = 0;
    section->age = 0;
    section->next = nullptr;
    section->owner = nullptr;
    AppendSection(skid, section);
}

void SkidManager::AppendSection(ContinuousSkid* skid, SkidSection* section) {
    ZU_ASSERT_MSG(skid->numSections < m_sectionsPerSkid, "continuous->numSections < sectionsPerSkid");
    ++skid->numSections;
    section->owner = skid;
    if (skid->current == nullptr) {
        // A skid whose sections all faded restarts its list.
        section->next = skid->skidSectionHead;
        skid->skidSectionHead = section;
    } else {
        // The new section follows the current one, so the list runs from oldest to newest and
        // Render draws it in that order.
        section->next = skid->current->next;
        skid->current->next = section;
    }
    skid->current = section;
}

void SkidManager::FreeSection(SkidSection* section) {
    // The vertex block goes first, because its address is read from the section.
    m_vertexPool.Free(section->vertices);
    m_sectionPool.Free(section);
}

// Both loops fetch the next element before the body, as the current one may be freed. Fading runs
// by calls and not by seconds: once its age exceeds the delay, a section of 16 vertices loses one
// pair per call and is freed in the eighth.
void SkidManager::Update(float seconds) {
    for (ContinuousSkid* skid = m_pFirst; skid != nullptr;) {
        ContinuousSkid* nextSkid = skid->next;
        for (SkidSection* section = skid->skidSectionHead; section != nullptr;) {
            SkidSection* next = section->next;
            section->age += seconds;
            if (section->age > m_fadeDelay) {
                for (uint32_t i = section->fadeIndex; i < section->fadeIndex + 2 && i < section->count; ++i)
                    section->vertices[i].color = 0;
                section->fadeIndex += 2;
                if (section->fadeIndex >= section->count) {
                    skid->RemoveSection(section);
                    FreeSection(section);
                }
            }
            section = next;
        }
        // A mark whose sections are all gone is freed here, which also nulls the handle of a wheel
        // still holding it. A mark that never got a section is left alone.
        if (skid->numSections != 0 && skid->skidSectionHead == nullptr) FreeContinuousSkid(skid);
        skid = nextSkid;
    }
}

void SkidManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        Update(GetUnscaledDeltaSeconds());
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        // With no marks nothing is queued, so the render states are not touched for an empty list.
        if (m_pFirst == nullptr) return;
        TOVU::QpDisplayList* list = QpDisplayListFromCamera(reinterpret_cast<const QvCamera*>(msg.Data));
        if (!TOVU::QpDisplayListAddElement(list, this, RenderCallback, nullptr, TOVU::QpShaderLayer_Overlay, 0))
            ReportError("%s: %s\n", "QpDisplayListAddElement( pdisplaylist, this, RenderCallback, 0, TOVU::QpShaderLayer_Overlay, 0 )",
                        "QpDisplayListAddElement failed");
    }
}

int32_t SkidManager::RenderCallback(void* pData) {
    static_cast<SkidManager*>(pData)->Render();
    return 1;
}

void SkidManager::Render() {
    RenderStateScope states(kSkidStates);
    const QvCamera* camera = QvCameraGetCurrentCamera();
    ZU_CHECK_MSG(camera != nullptr, , "camera");
    Frustum frustum;
    frustum.SetFromCamera(*camera);
    for (ContinuousSkid* skid = m_pFirst; skid != nullptr; skid = skid->next) {
        ZU_ASSERT_MSG(skid->numSections != 0, "continuous->numSections");
        // The bounds cover the whole mark, so one test skips all its sections.
        if (skid->bounds.TestFrustum(frustum) == OUTSIDE) continue;
        for (SkidSection* section = skid->skidSectionHead; section != nullptr; section = section->next) {
            // A single pair makes no triangle; a strip needs at least three vertices.
            if (section->count < 3) continue;
            if (QvIm3DTransform(section->vertices, section->count, nullptr, kTransformFlags) != nullptr) {
                QvIm3DRenderPrimitive(kTriStrip);
                QvIm3DEnd();
            }
        }
    }
}
