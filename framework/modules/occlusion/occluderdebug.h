#pragma once

// The occlusion development page (Debug and Release only): the "Occlusion"
// menu page, up to eight random occluders that can stand in for a zone's
// own, and the per-view drawing of occluders, frusta, the zone's leaf box
// and occluded shapes. Made and destroyed by the occluder manager. Main
// thread only.

#if !defined(HALDEN_FINAL)

#include <cstdint>
#include <string>
#include <vector>

#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "framework/modules/occlusion/occludermgr.h"

struct QvCamera;
struct QvMatrix;

class OccluderDebug {
public:
    enum : uint32_t { MAX_RANDOM_OCCLUDERS = 8, MAX_OCCLUDED_SHAPES = 64 };
    enum ShowOccluders : int32_t { SHOW_NONE = 0, SHOW_ACTIVE = 1, SHOW_CANDIDATES = 2, SHOW_ALL = 3 };

    // The settings, one each for the program.
    struct Settings {
        int32_t showOccluders = SHOW_NONE;
        bool showFrusta = false;
        bool showOccludedShapes = true;
        bool showLeafBox = false;
        bool useRandomOccluders = false;
        uint32_t numRandomOccluders = 0;
        float randomOffsetX = 0.0f;
        float randomOffsetZ = 8.0f;
    };
    static Settings s_settings;

    explicit OccluderDebug(OccluderMgr& manager);
    virtual ~OccluderDebug();
    OccluderDebug(const OccluderDebug&) = delete;
    OccluderDebug& operator=(const OccluderDebug&) = delete;

    static OccluderDebug* GetSingletonPtr() { return s_pSingleton; }
    static OccluderDebug& GetSingleton();

    bool UseRandomOccluders() const { return s_settings.useRandomOccluders; }
    void GetRandomListSet(const OccluderListSet** ppListSet, int32_t* pListIndex) const;

    void Render(const OccluderFrustum* frusta, uint32_t count, const OccluderListSet* pListSet, int32_t listIndex,
                QvCamera* pCamera, const QvMatrix* pLeafBox);
    void Render(const OccluderFrustum* frusta, uint32_t count, const OccluderListSet* pListSet, int32_t listIndex,
                const vec4flt& eye, const QvMatrix* pLeafBox);
    // sphere: centre and radius (w); ignored once 64 are recorded this frame.
    void RecordOccludedShape(const vec4flt& sphere);
    uint32_t GetNumOccludedShapes() const { return m_numShapes; }

    // The random occluders (the menu's "Num random occluders" steps).
    bool IncreaseRandomOccluders(uint32_t n);
    bool DecreaseRandomOccluders(uint32_t n);
    void AddRandomOccluders(uint32_t n, uint32_t type);
    const OccluderToc& GetRandomToc() const { return m_randomToc; }

    static void DrawOccluder(const Occluder& occluder);

private:
    void SetRandomList();

    static OccluderDebug* s_pSingleton;
    OccluderMgr& m_manager;
    DebugMenuPageHandler m_menu;  // the page and its line in the top menu
    Occluder* m_pRandomRecords = nullptr;
    OccluderTocEntry* m_pRandomEntries = nullptr;
    OccluderToc m_randomToc{};
    uint8_t m_randomList[MAX_RANDOM_OCCLUDERS + 1] = {};
    Guid32 m_randomGuids[MAX_RANDOM_OCCLUDERS + 1];
    OccluderListSet m_randomListSet{};
    vec4flt m_shapes[MAX_OCCLUDED_SHAPES] = {};
    uint32_t m_numShapes = 0;
};

#endif  // !HALDEN_FINAL
