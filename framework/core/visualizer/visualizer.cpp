// The render visualizer: gathering clumps, stepping the selection from the
// pad, aiming the visualiser camera, and drawing the box and the counts.
#include "framework/core/visualizer/visualizer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/graphics/displaylist.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/font/fontmanager.h"
#include "framework/toolkits/world/clumphelper.h"
#include "rt_math/umatflt.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Counts down on the running tick, gathers the world's distinct clumps into an owned array, then
// lets the pad move a selection that the camera and the counts follow. Input runs from Tick
// through NextLine or ChangeValue, and SelectClump re-aims the camera through SendCamera. Drawing
// takes two steps: the render message queues VisualizerRenderExecute on the camera's display list,
// and that callback calls Draw. Both paths share the selection, where an atomic index of -1 stands
// for the whole clump.
constexpr uint16_t kMessagePriority = 0x8000;
constexpr float kPitch = 0.62831855f;  // 36 degrees
constexpr float kYaw = 3.1415927f;     // 180 degrees
// The camera distance is radius * factor + margin: a radius of 2 gives 2 * 1.25 + 0.5 = 3.0 for a
// clump and 2 * 2.5 + 0.5 = 5.5 for an atomic. The margin keeps it above zero for an empty sphere.
constexpr float kAtomicFactor = 2.5f, kClumpFactor = 1.25f, kDistanceMargin = 0.5f;
constexpr float kTextX = 0.05f, kTextTop = 0.92f, kLineStep = 0.044f, kTextScale = 0.6f;
constexpr uint32_t kSelectedColour = 5, kOtherColour = 12;
constexpr uint8_t kPad = 0;

struct Gather {
    QpClump** clumps;
    int32_t count;
};

QpAtomic* GatherAtomic(QpAtomic* atomic, void* data) {
    auto* gather = static_cast<Gather*>(data);
    QpClump* clump = QpAtomicGetClump(atomic);
    if (clump == nullptr) {
        ReportError("Cannot get the clump owning this atomic\n");
        return atomic;
    }
    // Testing the cap before the append keeps the write inside the scratch array; once 4096 clumps
    // are held, further ones are dropped without a report.
    if (gather->count >= int32_t(Visualizer::MAX_CLUMPS)) return atomic;
    // Several atomics can share one clump, so a linear search keeps each clump once, in the order
    // first met.
    if (std::find(gather->clumps, gather->clumps + gather->count, clump) == gather->clumps + gather->count)
        gather->clumps[gather->count++] = clump;
    return atomic;
}

QpWorldSector* GatherSector(QpWorldSector* sector, void* data) {
    QpWorldSectorForAllAtomics(sector, GatherAtomic, data);
    return sector;
}

// Adds to the totals instead of setting them, so callers must zero both first; an atomic without
// geometry adds nothing.
void CountAtomic(QpAtomic* atomic, int32_t* pMaterials, int32_t* pTriangles) {
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    if (geometry == nullptr) return;
    *pMaterials += QpGeometryGetNumMaterials(geometry);
    *pTriangles += QpGeometryGetNumTriangles(geometry);
}

// The text's render states, put back as they were.
constexpr RenderStateValue kTextStates[5] = {{qvRENDERSTATEVERTEXALPHAENABLE, 0},
                                             {qvRENDERSTATEFOGENABLE, 0},
                                             {qvRENDERSTATESRCBLEND, 5},
                                             {qvRENDERSTATEDESTBLEND, 6},
                                             {qvRENDERSTATEZTESTENABLE, 0}};

}  // namespace

Visualizer::Visualizer(const AttributePacket* pPacket) : Base(pPacket) {
    RegisterMsg(m_switchMsg, "SwitchToVisualizerMode", "QvUInt32");
    RegisterMsg(m_cycleMsg, "VisualizerCycleTarget", "QvUInt32");
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
    LinkMsg(iMsgDoRender, "QvCamera*", kMessagePriority);
}

Visualizer::~Visualizer() {
    // The allocator takes the block size on free, so m_numClumps must still be the count the array
    // was allocated with.
    if (m_pClumps != nullptr)
        GetGlobalAllocator()->Free(m_pClumps, uint32_t(sizeof(QpClump*) * uint32_t(m_numClumps)));
    m_pClumps = nullptr;
    UnLinkMsg(iMsgDoRender);
    UnLinkMsg(iMsgRunningTick);
    if (IsLinkedToMsg(m_switchMsg)) UnLinkMsg(m_switchMsg);
    UnRegisterMsg(m_switchMsg);
    UnRegisterMsg(m_cycleMsg);
}

void Visualizer::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        Tick();
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
        if (m_pClumps == nullptr) return;
        auto* camera = reinterpret_cast<QvCamera*>(msg.Data);
        TOVU::QpDisplayList* list = QpDisplayListFromCamera(camera);
        if (!TOVU::QpDisplayListAddElement(list, camera, VisualizerRenderExecute, nullptr,
                                           TOVU::QpShaderLayer_PostEffects, 0))
            ReportError("%s: %s\n",
                        "QpDisplayListAddElement( spDisplayList, pMsg.pData, VisualizerRenderExecute, 0, "
                        "QpShaderLayer_PostEffects, 0)",
                        "QpDisplayListAddElement failed");
    }
}

void Visualizer::Tick() {
    // The test keeps the unsigned counter from wrapping below zero. From 20, nineteen ticks only
    // count down and the twentieth gathers; the pad is not read on any of them.
    if (m_countdown > 0) {
        if (--m_countdown == 0) {
            CollectClumps();
            SelectClump(1);
        }
        return;
    }
    if (m_pClumps == nullptr) return;
    const InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    if (input == nullptr) return;
    auto pressed = [&](uint16_t mask) { return input->TestButton(kPad, mask, InputDeviceManager::kJustPressed); };
    // The line keys come before the value keys, so down and right pressed in one tick change the
    // newly chosen line.
    if (pressed(DPAD_DOWN))
        NextLine(1);
    else if (pressed(DPAD_UP))
        NextLine(-1);
    if (pressed(DPAD_LEFT))
        ChangeValue(-1);
    else if (pressed(DPAD_RIGHT))
        ChangeValue(1);
}

void Visualizer::NextLine(int32_t step) { m_line = (m_line + step + int32_t(NUM_LINES)) % int32_t(NUM_LINES); }

void Visualizer::ChangeValue(int32_t step) {
    switch (m_line) {
        case 0: SelectClump(step); break;
        case 1: SelectAtomic(step); break;
        default: m_trackAtomic = m_trackAtomic != 0 ? 0 : 1; break;
    }
}

void Visualizer::CollectClumps() {
    IAllocator* allocator = GetGlobalAllocator();
    // The number of clumps is unknown until the walk ends, so it fills a buffer of the largest
    // size, and an exact-size copy is kept.
    const uint32_t scratchSize = uint32_t(sizeof(QpClump*)) * MAX_CLUMPS;
    auto* scratch = static_cast<QpClump**>(allocator->Alloc(scratchSize, nullptr));
    ZU_CHECK_MSG(scratch != nullptr, , "scratch");
    // The message doubles as the reply slot: Data starts at zero and a receiver writes the world
    // pointer there, so zero after the send means no answer.
    CMsg query(m_cycleMsg, uintptr_t(0));
    SendMsg(query);
    auto* world = reinterpret_cast<QpWorld*>(query.Data);
    Gather gather{scratch, 0};
    if (world == nullptr)
        ReportError("Cannot get a world\n");
    else
        QpWorldForAllWorldSectors(world, GatherSector, &gather);
    // The old array is freed with its old count before either is overwritten; clearing both means
    // an empty or failed gathering leaves no selection.
    if (m_pClumps != nullptr) allocator->Free(m_pClumps, uint32_t(sizeof(QpClump*) * uint32_t(m_numClumps)));
    m_pClumps = nullptr;
    m_numClumps = 0;
    if (gather.count > 0) {
        const uint32_t size = uint32_t(sizeof(QpClump*)) * uint32_t(gather.count);
        m_pClumps = static_cast<QpClump**>(allocator->Alloc(size, nullptr));
        if (m_pClumps != nullptr) {
            std::memcpy(m_pClumps, scratch, size);
            m_numClumps = gather.count;
            SelectClump(1);
        }
    }
    allocator->Free(scratch, scratchSize);
}

void Visualizer::SelectClump(int32_t step) {
    if (m_pClumps == nullptr || m_numClumps == 0) return;
    // A C++ remainder can be negative, hence the added count: with 5 clumps, index 0 and step -1
    // give (-1 + 5) % 5 = 4.
    const int32_t index = ((m_clumpIndex + step) % m_numClumps + m_numClumps) % m_numClumps;
    // An atomic index has meaning only within its own clump, so a change of clump falls back to
    // the whole clump; a step of 0 keeps the index.
    if (index != m_clumpIndex) m_atomicIndex = -1;
    m_clumpIndex = index;
    QvSphere sphere{{0, 0, 0}, 0};
    float factor = kClumpFactor;
    // The camera frames the atomic only while tracking is on and one is selected; otherwise it
    // frames the clump, even though Draw still boxes the atomic.
    QpAtomic* atomic = m_trackAtomic != 0 && m_atomicIndex >= 0 ? GetClumpAtomic(SelectedClump(), m_atomicIndex) : nullptr;
    if (atomic != nullptr) {
        if (const QvSphere* s = QpAtomicGetWorldBoundingSphere(atomic)) sphere = *s;
        factor = kAtomicFactor;
    } else {
        ClumpGetWorldBoundingSphere(SelectedClump(), &sphere);
    }
    m_targetCentre = sphere.center;
    m_reserved = {0, 0, 0};
    m_cameraAngles = {kPitch, kYaw, 0};
    const float d = sphere.radius * factor + kDistanceMargin;
    float s, c;
    SinCos(kPitch, &s, &c);
    // Sine and cosine of one angle make the offset d long: d = 3 gives about {0, 1.76, 2.43}.
    m_cameraOffset = {0, s * d, c * d};
    SendCamera();
}

void Visualizer::SelectAtomic(int32_t step) {
    QpClump* clump = SelectedClump();
    if (clump == nullptr) return;
    const int32_t n = QpClumpGetNumAtomics(clump);
    int32_t index = m_atomicIndex + step;
    // The index moves in a ring from -1 to n - 1: with 3 atomics, 2 + 1 wraps to -1, and -1 - 1
    // wraps to 2. With no atomics it stays at -1.
    if (index >= n)
        index = -1;
    else if (index < -1)
        index = n - 1;
    m_atomicIndex = index;
    SelectClump(0);
}

QpAtomic* Visualizer::GetClumpAtomic(QpClump* pClump, int32_t n) {
    ZU_CHECK_MSG(pClump != nullptr, nullptr, "no clump");
    if (n < 0) return nullptr;
    struct Find {
        int32_t left;
        QpAtomic* found;
    } find{n, nullptr};
    QpClumpForAllAtomics(
        pClump,
        [](QpAtomic* atomic, void* data) -> QpAtomic* {
            auto* f = static_cast<Find*>(data);
            // The counter holds the atomics still to pass over: for n = 2 the third call sees 0
            // and stores its atomic. Testing found first keeps later calls from replacing it; an n
            // past the end leaves it null.
            if (f->found == nullptr && f->left-- == 0) f->found = atomic;
            return atomic;
        },
        &find);
    return find.found;
}

void Visualizer::SendCamera() {
    // The array is local, so receivers must read or copy the position and angles during the send.
    float data[6] = {m_cameraOffset.x + m_targetCentre.x, m_cameraOffset.y + m_targetCentre.y,
                     m_cameraOffset.z + m_targetCentre.z, m_cameraAngles.x, m_cameraAngles.y, m_cameraAngles.z};
    SendMsg(CMsg(m_switchMsg, data));
}

void Visualizer::CountGeometry(int32_t* pMaterials, int32_t* pTriangles) const {
    *pMaterials = 0;
    *pTriangles = 0;
    QpClump* clump = SelectedClump();
    if (clump == nullptr) return;
    // An index of -1 yields null here and falls through to the sum over the clump.
    if (QpAtomic* atomic = GetClumpAtomic(clump, m_atomicIndex)) {
        CountAtomic(atomic, pMaterials, pTriangles);
        return;
    }
    int32_t counts[2] = {0, 0};
    QpClumpForAllAtomics(
        clump,
        [](QpAtomic* atomic, void* data) -> QpAtomic* {
            auto* c = static_cast<int32_t*>(data);
            CountAtomic(atomic, &c[0], &c[1]);
            return atomic;
        },
        counts);
    *pMaterials = counts[0];
    *pTriangles = counts[1];
}

int32_t Visualizer::VisualizerRenderExecute(void* pData) {
    // The element carries only the camera, so the instance is looked up when the list runs;
    // without one, nothing is drawn.
    if (Visualizer* visualizer = GetSingletonPtr()) visualizer->Draw(static_cast<QvCamera*>(pData));
    return 1;
}

void Visualizer::Draw(QvCamera* pCamera) {
    QpClump* clump = SelectedClump();
    if (QpAtomic* atomic = clump != nullptr ? GetClumpAtomic(clump, m_atomicIndex) : nullptr) {
        if (const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic)) {
            QvMatrix box;
            QvMatrixSetIdentity(&box);
            box.right = {sphere->radius, 0, 0};
            box.up = {0, sphere->radius, 0};
            box.at = {0, 0, sphere->radius};
            box.pos = sphere->center;
            DebugDrawOrientedBox(&box, 128, 160, 192);
        }
    }
    FontManager* fonts = FontManager::GetSingletonPtr();
    if (fonts == nullptr) return;
    // This scope must outlive the last DrawText, because its end restores the states.
    RenderStateScope states(kTextStates);
    fonts->SetCamera(pCamera);
    int32_t materials, triangles;
    CountGeometry(&materials, &triangles);
    char lines[NUM_LINES][96];
    std::snprintf(lines[0], sizeof lines[0], "clumps: %d/%d", m_clumpIndex + 1, m_numClumps);
    std::snprintf(lines[1], sizeof lines[1], "atomics: %d/%d (%d mat, %d tris)", m_atomicIndex + 1,
                  clump != nullptr ? QpClumpGetNumAtomics(clump) : 0, materials, triangles);
    std::snprintf(lines[2], sizeof lines[2], "track atomic: %s", m_trackAtomic != 0 ? "on" : "off");
    for (int32_t line = 0; line < int32_t(NUM_LINES); ++line) {
        QvV2d position{kTextX, kTextTop - float(line) * kLineStep};
        fonts->SetColour(line == m_line ? kSelectedColour : kOtherColour);
        fonts->DrawText(&position, kTextScale, lines[line]);
    }
}
