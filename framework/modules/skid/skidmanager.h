#pragma once

// Tyre marks. A vehicle keeps one handle per wheel (null while the wheel
// leaves no mark) and reports each step the two ends of the tyre's contact
// line with an intensity; while it is non-zero the wheel's mark grows as a
// triangle strip made of sections of 16 vertices, at most 8 sections a mark,
// the next section starting with the last pair of the one before. Ten
// seconds after a section was made it fades one vertex pair per tick and is
// freed. Marks, sections and vertex blocks come from fixed pools made at
// construction; when one runs dry the oldest mark or section is recycled and
// the handle that named a freed mark is set to null. The marks are drawn on
// the camera's overlay layer.
//
// One instance per level run. Main thread only.

#include <cstdint>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/memory/fastpool.h"
#include "framework/core/scenemanager/graphicsprims.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvvector.h"

struct ContinuousSkid;

// A wheel's mark: null, or the mark it is extending.
typedef ContinuousSkid* SkidHandle;

struct SkidSection {
    QvIm3DVertex* vertices;
    uint32_t count;
    uint32_t fadeIndex;  // vertices already faded
    float age;           // seconds
    SkidSection* next;
    ContinuousSkid* owner;
};

struct ContinuousSkid {
    SkidSection* skidSectionHead;  // oldest
    SkidSection* current;          // newest
    uint32_t numSections;          // ever appended
    AABox bounds;
    SkidHandle* owner;  // the wheel's handle, or null once let go
    ContinuousSkid* next;
    ContinuousSkid* prev;

    void GrowBounds(const QvV3d& p, const QvV3d& q);
    void RemoveSection(SkidSection* section);
};

class SkidManager : public Singleton<SkidManager>, public CEventHandler {
public:
    SkidManager(uint32_t verticesPerSection, uint32_t sectionsPerSkid, uint32_t numSections, uint32_t numSkids,
                float fadeDelay);
    ~SkidManager() override;

    float GetFadeTime() const { return m_fadeDelay; }

    // Null: a mark is made by the first non-zero update.
    SkidHandle AcquireSkid() { return nullptr; }
    // Lets the handle's mark go (it stays and fades) and nulls the handle.
    void ReleaseSkid(SkidHandle& handle);
    // Extends the wheel's mark by the pair, or ends it at intensity 0.
    void UpdateSkid(SkidHandle& handle, const QvV3d& p1, const QvV3d& p2, uint8_t intensity);

    void HandleEvents(const CMsg& msg) override;
    // Ages every section by `seconds` and fades and frees the old ones.
    void Update(float seconds);
    void Render();
    static int32_t RenderCallback(void* pData);

    ContinuousSkid* GetFirstSkid() const { return m_pFirst; }
    uint32_t GetNumSkids() const;

private:
    void NewContinuousSkid(SkidHandle& handle);
    void FreeContinuousSkid(ContinuousSkid* skid);
    void NewSection(ContinuousSkid* skid);
    void FreeSection(SkidSection* section);
    void AppendSection(ContinuousSkid* skid, SkidSection* section);

    uint32_t m_verticesPerSection;
    uint32_t m_sectionsPerSkid;
    float m_fadeDelay;
    uint8_t* m_pSectionRegion = nullptr;
    uint8_t* m_pSkidRegion = nullptr;
    uint8_t* m_pVertexRegion = nullptr;
    FastPool m_sectionPool;
    FastPool m_skidPool;
    FastPool m_vertexPool;
    ContinuousSkid* m_pFirst = nullptr;
    ContinuousSkid* m_pLast = nullptr;
};
