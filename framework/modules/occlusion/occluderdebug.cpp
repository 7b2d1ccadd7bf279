// The occlusion development page: its menu, the random occluders and the
// per-view drawing.
#include "framework/modules/occlusion/occluderdebug.h"

#if !defined(HALDEN_FINAL)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/assert.h"
#include "common/rand.h"
#include "framework/modules/console/consoletiming.h"
#include "framework/modules/occlusion/occludermath.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

// The settings are static because the menu items keep pointers into them; they also outlive the
// single OccluderDebug object.
OccluderDebug::Settings OccluderDebug::s_settings;
OccluderDebug* OccluderDebug::s_pSingleton = nullptr;

namespace {

// "Num random occluders": each step makes or drops random occluders.
class DebugMenuItemRandomOccluders : public DebugMenuItemUInt {
public:
    // The base item gets a pointer to the count, but both steps are overridden. The count has to
    // change together with the records, the table and the index list, so only the OccluderDebug
    // methods may move it.
    DebugMenuItemRandomOccluders(OccluderDebug& debug, int32_t priority)
        : DebugMenuItemUInt("Num random occluders", &OccluderDebug::s_settings.numRandomOccluders, 0,
                            OccluderDebug::MAX_RANDOM_OCCLUDERS, 1, priority),
          m_debug(debug) {}
    bool Increment(int count) override {
        // A negative count would turn into a huge value in the unsigned cast below (-1 becomes
        // 4294967295), so it is refused first, together with zero.
        if (count <= 0) return false;
        m_debug.IncreaseRandomOccluders(static_cast<uint32_t>(count) * m_iterateAmount);
        return true;
    }
    bool Decrement(int count) override {
        ZU_CHECK_MSG(count >= 0, false, "scale >= 0");
        m_debug.DecreaseRandomOccluders(static_cast<uint32_t>(count) * m_iterateAmount);
        return true;
    }

private:
    OccluderDebug& m_debug;
};

// "Enable profiling": shows the occlusion timings through the Timing command.
class DebugMenuItemProfiling : public DebugMenuItemBool {
public:
    explicit DebugMenuItemProfiling(int32_t priority)
        : DebugMenuItemBool("Enable profiling", GetTimingDisplayFlag(), priority) {}
    bool Increment(int /*count*/) override {
        // The flag is shared with the timing display, so a repeated step in the same direction
        // does nothing and does not run the command again.
        if (*m_pValue) return false;
        Run("\"Occlusion\"");
        *m_pValue = true;
        return true;
    }
    bool Decrement(int /*count*/) override {
        if (!*m_pValue) return false;
        Run("0");
        *m_pValue = false;
        return true;
    }

private:
    static void Run(const char* argument) {
        // One word never prints: the output stays unbound.
        ConsoleOutput output;
        // The command takes writable words, so the literal is copied into a local buffer. The
        // longest argument, Occlusion with its two quote marks, takes 11 characters and a
        // terminator, which fits in 16.
        char word[16];
        std::snprintf(word, sizeof word, "%s", argument);
        char* argv[1] = {word};
        ConsoleTimingCommand(1, argv, nullptr, output);
    }
};

constexpr const char* kPageName = "Occlusion";
constexpr int32_t kPriority = 2;

// Maps a draw linearly and downwards: 0 gives 1, and 32767 gives -1.
float RandomFloat() { return 1.0f - 2.0f * static_cast<float>(ConsoleRand()) / 32767.0f; }

// Uniform inside the unit ball.
vec4flt RandomVector() {
    // Points are drawn in the cube from -1 to 1 and thrown away outside the ball. The ball fills
    // about 52 percent of the cube, so about two tries are needed on average. The length is not
    // normalised; callers that need a direction do that themselves.
    for (;;) {
        const vec4flt v = Vec4(RandomFloat(), RandomFloat(), RandomFloat(), 0.0f);
        if (v.x * v.x + v.y * v.y + v.z * v.z < 1.0f) return v;
    }
}

QvV3d V3(const vec4flt& v) { return {v.x, v.y, v.z}; }
QvV3d V3(float x, float y, float z) { return {x, y, z}; }

// The axes carry the full edge lengths of the shape and pos is its centre, so callers holding half
// extents or a radius have to double them first.
QvMatrix BoxMatrix(const vec4flt& right, const vec4flt& up, const vec4flt& at, const vec4flt& pos) {
    QvMatrix m{};
    m.right = V3(right);
    m.up = V3(up);
    m.at = V3(at);
    m.pos = V3(pos);
    return m;
}

void DrawAABox(const vec4flt box[2]) {
    // A box from (1, 0, 2) to (3, 4, 8) gives the size (2, 4, 6) and the centre (2, 2, 5).
    const vec4flt size = Sub(box[1], box[0]);
    const vec4flt centre = Scale(Add(box[0], box[1]), 0.5f);
    const QvMatrix m = BoxMatrix(Vec4(size.x, 0, 0, 0), Vec4(0, size.y, 0, 0), Vec4(0, 0, size.z, 0), centre);
    DebugDrawOrientedBox(&m, 255, 0, 0);
}

}  // namespace

OccluderDebug& OccluderDebug::GetSingleton() {
    ZU_ASSERT_MSG(s_pSingleton, "s_pSingleton");
    // The abort also stops a run in which the assertion lets execution continue; otherwise the
    // next line would dereference null.
    if (s_pSingleton == nullptr) std::abort();
    return *s_pSingleton;
}

OccluderDebug::OccluderDebug(OccluderMgr& manager) : m_manager(manager), m_menu(kPageName) {
    s_pSingleton = this;
    // Without a page only the menu items are missing. The random table below is still set up and
    // handed to the manager.
    if (DebugMenu* pPage = m_menu.BeginPage("0 == debugMenuManager.FindSubMenu(\"Occlusion\")")) {
        Settings& s = s_settings;
        auto* pShow = new DebugMenuItemChoice<int32_t>("Show occluders", &s.showOccluders, kPriority);
        pShow->AddChoice("None", SHOW_NONE);
        pShow->AddChoice("Active", SHOW_ACTIVE);
        pShow->AddChoice("Candidates", SHOW_CANDIDATES);
        pShow->AddChoice("All", SHOW_ALL);
        pPage->AddItem(pShow);
        pPage->AddItem(new DebugMenuItemBool("Show frusta", &s.showFrusta, kPriority));
        pPage->AddItem(new DebugMenuItemBool("Show occluded bounding shapes", &s.showOccludedShapes, kPriority));
        pPage->AddItem(new DebugMenuItemBool("Show BSP leaf AABB", &s.showLeafBox, kPriority));
        pPage->AddItem(new DebugMenuItemBool("Use random occluders", &s.useRandomOccluders, kPriority));
        pPage->AddItem(new DebugMenuItemRandomOccluders(*this, kPriority));
        pPage->AddItem(
            new DebugMenuItemFloat("Random cluster X offset", &s.randomOffsetX, -512.0f, 512.0f, 8.0f, kPriority));
        pPage->AddItem(
            new DebugMenuItemFloat("Random cluster Z offset", &s.randomOffsetZ, -512.0f, 512.0f, 8.0f, kPriority));
        pPage->AddItem(new DebugMenuItemProfiling(kPriority));
        m_menu.EndPage(pPage, kPriority);
    }
    m_pRandomRecords = new Occluder[MAX_RANDOM_OCCLUDERS]();
    m_pRandomEntries = new OccluderTocEntry[MAX_RANDOM_OCCLUDERS];
    for (uint32_t i = 0; i < MAX_RANDOM_OCCLUDERS; ++i) {
        // Record i gets the GUID i + 1, and the GUID table holds the same value at index i + 1.
        // Index 0 stays out of use because a zero byte ends the index list.
        m_pRandomEntries[i] = {Guid32(i + 1), &m_pRandomRecords[i]};
        m_randomGuids[i + 1] = Guid32(i + 1);
    }
    // The count is a static setting and may still hold the number from an earlier instance, while
    // the records here are new and empty, so both counts start again at zero.
    m_randomToc.numEntries = s_settings.numRandomOccluders = 0;
    m_randomToc.aEntries = m_pRandomEntries;
    // One more than the number of records, to make room for the reserved index 0.
    m_randomListSet.numOccluderGuids = MAX_RANDOM_OCCLUDERS + 1;
    m_randomListSet.aGuidLists = m_randomList;
    m_randomListSet.guidListsSize = sizeof m_randomList;
    m_randomListSet.aOccluderGuids = m_randomGuids;
    m_manager.AddToc(&m_randomToc);
    // A fixed seed makes the same menu steps give the same occluders in each run, as long as
    // nothing else draws from this generator in between.
    ConsoleSRand(1);
}

OccluderDebug::~OccluderDebug() {
    // The manager was given the address of this table, whose entries point into the two arrays, so
    // the table must be taken out before they are deleted.
    m_manager.RemoveToc(&m_randomToc);
    delete[] m_pRandomRecords;
    delete[] m_pRandomEntries;
    // If another instance has since taken over the pointer, it stays in place.
    if (s_pSingleton == this) s_pSingleton = nullptr;
}

// Gives the list set built over the random occluders; list index 0 is the only one handed out.
// Either output may be null when the caller does not want it.
void OccluderDebug::GetRandomListSet(const OccluderListSet** ppListSet, int32_t* pListIndex) const {
    if (ppListSet != nullptr) *ppListSet = &m_randomListSet;
    if (pListIndex != nullptr) *pListIndex = 0;
}

// Writes the candidate list as one byte per occluder, ended by zero: three occluders give 1, 2, 3,
// 0. The indices have to fit in a byte, so MAX_RANDOM_OCCLUDERS must not exceed 255, and the array
// needs one entry more than that for the terminator.
void OccluderDebug::SetRandomList() {
    const uint32_t count = s_settings.numRandomOccluders;
    for (uint32_t i = 0; i < count; ++i) m_randomList[i] = static_cast<uint8_t>(i + 1);
    m_randomList[count] = 0;
}

bool OccluderDebug::IncreaseRandomOccluders(uint32_t n) {
    if (s_settings.numRandomOccluders + n > MAX_RANDOM_OCCLUDERS) return false;
    // The table is out of the manager while its records and entry count change, and goes back in
    // once they agree again. A refused request returns before this point, so the table stays
    // listed.
    m_manager.RemoveToc(&m_randomToc);
    // The low bit of one draw picks the type for the whole batch: 0 makes axis-aligned boxes and 1
    // oriented ones.
    AddRandomOccluders(n, static_cast<uint32_t>(ConsoleRand() & 1));
    m_manager.AddToc(&m_randomToc);
    return true;
}

bool OccluderDebug::DecreaseRandomOccluders(uint32_t n) {
    if (s_settings.numRandomOccluders < n) return false;
    m_manager.RemoveToc(&m_randomToc);
    // The most recently added occluders go first. Their records stay in the array beyond the count
    // and are reset when a later increase reaches them.
    s_settings.numRandomOccluders -= n;
    m_randomToc.numEntries -= n;
    SetRandomList();
    m_manager.AddToc(&m_randomToc);
    return true;
}

// Fills the records after the current count, then updates the count, the table and the index list
// together. IncreaseRandomOccluders takes the table out of the manager around this call.
void OccluderDebug::AddRandomOccluders(uint32_t n, uint32_t type) {
    Settings& s = s_settings;
    if (s.numRandomOccluders + n > MAX_RANDOM_OCCLUDERS) return;
    for (uint32_t k = s.numRandomOccluders; k < s.numRandomOccluders + n; ++k) {
        Occluder& o = m_pRandomRecords[k];
        o = Occluder{};
        o.magicNumber = Occluder::MAGIC_NUMBER;
        o.version = Occluder::VERSION;
        o.type = type;
        if (type == OCCLUDER_AABB) {
            const vec4flt a = RandomVector();
            const vec4flt b = RandomVector();
            // Sorting the two random points per axis makes a valid minimum and maximum, and the
            // factor 4 keeps the box within 4 units of its centre point before it is moved.
            vec4flt lo = Vec4(4 * std::min(a.x, b.x), 4 * std::min(a.y, b.y), 4 * std::min(a.z, b.z), 0.0f);
            vec4flt hi = Vec4(4 * std::max(a.x, b.x), 4 * std::max(a.y, b.y), 4 * std::max(a.z, b.z), 0.0f);
            vec4flt c = RandomVector();
            // The offset is divided by 8 because the whole vector is multiplied by 8 below. An
            // offset of 64 adds 8 here and comes out as 64 again, plus a random shift of less than
            // 8 either way.
            c.x += s.randomOffsetX / 8;
            c.z += s.randomOffsetZ / 8;
            lo = Add(lo, Scale(c, 8));
            hi = Add(hi, Scale(c, 8));
            // The height has to be worked out while lo.y still holds the old minimum. A box from
            // -3 to 1 becomes 0 to 4; with lo.y cleared first, the top would stay at 1.
            hi.y -= lo.y;  // stands on the ground plane
            lo.y = 0.0f;
            o.bbox[0] = lo;
            o.bbox[1] = hi;
        } else {
            OOBox& b = o.oobb;
            b.axis[0] = Normalise(RandomVector());
            const vec4flt& x = b.axis[0];
            // The helper vector is horizontal and perpendicular to x, so this product is
            // perpendicular to x and its height component is never negative. For x along (1, 0, 0)
            // the axes come out as (1, 0, 0), (0, 1, 0) and (0, 0, 1).
            b.axis[1] = Normalise(Cross(Vec4(-x.z, 0.0f, x.x, 0.0f), x));
            b.axis[2] = Normalise(Cross(x, b.axis[1]));
            const vec4flt c = RandomVector();
            // The height term lies between 0 and 8, so the centre is not placed below the ground
            // plane, although the box itself may reach under it.
            b.centre = Vec4(8 * c.x + s.randomOffsetX, 4 * (c.y + 1), 8 * c.z + s.randomOffsetZ, 0.0f);
            for (float& h : b.halfExtents) h = 4 * (RandomFloat() + 1);
            // Row r collects component r of the three axes, so row 0 holds their x values. Summing
            // the rows weighted by a world vector gives its dot product with each axis. The
            // indexing relies on x, y and z lying next to each other in vec4flt.
            for (int r = 0; r < 3; ++r)
                b.worldToBox[r] = Vec4((&b.axis[0].x)[r], (&b.axis[1].x)[r], (&b.axis[2].x)[r], 0.0f);
            // Starting from opposite infinities lets the first corner set both bounds. The box has
            // to enclose all eight corners, since it stands in for the oriented shape wherever
            // only bbox is read.
            vec4flt lo = Vec4(INFINITY, INFINITY, INFINITY, 0.0f), hi = Vec4(-INFINITY, -INFINITY, -INFINITY, 0.0f);
            for (int corner = 0; corner < 8; ++corner) {
                const vec4flt p = OOBoxCorner(b, corner);
                lo = Vec4(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 0.0f);
                hi = Vec4(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 0.0f);
            }
            o.bbox[0] = lo;
            o.bbox[1] = hi;
        }
    }
    s.numRandomOccluders += n;
    m_randomToc.numEntries = s.numRandomOccluders;
    SetRandomList();
}

void OccluderDebug::RecordOccludedShape(const vec4flt& sphere) {
    // When the array is full, further spheres are dropped, which affects only what is drawn.
    if (m_numShapes < MAX_OCCLUDED_SHAPES) m_shapes[m_numShapes++] = sphere;
}

void OccluderDebug::DrawOccluder(const Occluder& o) {
    switch (o.type) {
        case OCCLUDER_AABB: DrawAABox(o.bbox); break;
        case OCCLUDER_OOBB: {
            const OOBox& b = o.oobb;
            const QvV3d centre = V3(b.centre);
            static const uint8_t kAxisColours[3][3] = {{127, 0, 0}, {0, 127, 0}, {0, 0, 127}};
            for (int k = 0; k < 3; ++k) {
                const QvV3d end = V3(Add(b.centre, b.axis[k]));
                DebugDrawArrow(&centre, &end, kAxisColours[k][0], kAxisColours[k][1], kAxisColours[k][2]);
            }
            // The extents are stored as halves, so they are doubled to give the full edge lengths.
            const QvMatrix m = BoxMatrix(Scale(b.axis[0], 2 * b.halfExtents[0]), Scale(b.axis[1], 2 * b.halfExtents[1]),
                                         Scale(b.axis[2], 2 * b.halfExtents[2]), b.centre);
            DebugDrawOrientedBox(&m, 191, 63, 191);
            break;
        }
        case OCCLUDER_CMESH: {
            DrawAABox(o.bbox);
            for (uint32_t e = 0; e < o.numEdges; ++e) {
                const QvV3d a = V3(o.aVerts[o.aEdges[e].v[0]]);
                const QvV3d b = V3(o.aVerts[o.aEdges[e].v[1]]);
                DebugDrawLine(&a, &b, 239, 159, 15);
            }
            for (uint32_t f = 0; f < o.numFaces; ++f) {
                const OccluderFace& face = o.aFaces[f];
                // Two edges are needed to find three corners, so a face with fewer gets no normal
                // line.
                if (face.numEdgeRefs < 2) continue;
                const OccluderEdge& first = o.aEdges[face.pEdgeRefs[0] & OCCLUDER_EDGE_INDEX_MASK];
                const OccluderEdge& second = o.aEdges[face.pEdgeRefs[1] & OCCLUDER_EDGE_INDEX_MASK];
                // Takes the end of the second edge that the first one does not have. With edges
                // (2, 5) and (5, 9), vertex 5 is already in the first edge, so the third corner is
                // 9. Direction bits do not matter here and are masked off.
                const uint16_t third =
                    second.v[0] != first.v[0] && second.v[0] != first.v[1] ? second.v[0] : second.v[1];
                const vec4flt centre =
                    Scale(Add(Add(o.aVerts[first.v[0]], o.aVerts[first.v[1]]), o.aVerts[third]), 1.0f / 3.0f);
                const QvV3d from = V3(centre);
                // Adding the scaled plane also changes w, but V3 drops it, so only the normal
                // moves the end point.
                const QvV3d to = V3(Add(centre, Scale(o.aFacePlanes[f], 0.6f)));
                DebugDrawLine(&from, &to, 239, 159, 15);
            }
            break;
        }
        default: break;
    }
}

void OccluderDebug::Render(const OccluderFrustum* frusta, uint32_t count, const OccluderListSet* pListSet,
                           int32_t listIndex, QvCamera* pCamera, const QvMatrix* pLeafBox) {
    ZU_CHECK(pCamera != nullptr, );
    // The eye is the position of the camera's frame; the other overload does the drawing with that
    // point.
    const QvMatrix* m = QvFrameGetMatrix(QvCameraGetFrame(pCamera));
    Render(frusta, count, pListSet, listIndex, Vec4(m->pos.x, m->pos.y, m->pos.z, 0.0f), pLeafBox);
}

void OccluderDebug::Render(const OccluderFrustum* frusta, uint32_t count, const OccluderListSet* pListSet,
                           int32_t listIndex, const vec4flt& eye, const QvMatrix* pLeafBox) {
    const Settings& s = s_settings;
    if (s.showLeafBox && pLeafBox != nullptr) DebugDrawOrientedBox(pLeafBox, 255, 0, 255);
    if (s.showOccluders == SHOW_NONE) return;

    const QvV3d origin = V3(0.0f, 0.01f, 0.0f);
    const QvV3d xAxis = V3(1.0f, 0.01f, 0.0f), yAxis = V3(0.0f, 1.01f, 0.0f), zAxis = V3(0.0f, 0.01f, 1.0f);
    DebugDrawArrow(&origin, &xAxis, 255, 0, 0);
    DebugDrawArrow(&origin, &yAxis, 0, 255, 0);
    DebugDrawArrow(&origin, &zAxis, 0, 0, 255);

    if (s.showFrusta) {
        for (uint32_t i = 0; i < count; ++i) {
            const OccluderFrustum& f = frusta[i];
            // Each silhouette plane has one outline point, while front planes have none, so they
            // are subtracted.
            const uint32_t n = f.m_numPlanes - f.m_numFrontPlanes;
            QvV3d first{}, previous{};
            for (uint32_t k = 0; k < n; ++k) {
                const vec4flt& p = f.m_pSilhouettePoints[k];
                const vec4flt d = Sub(p, eye);
                const float length = std::sqrt(Dot3(d, d));
                // Extends the ray from the eye 40 units past the outline point: a point 10 units
                // away gives an end 50 units away. A point exactly at the eye has no direction, so
                // it stays where it is instead of dividing by zero.
                const vec4flt far = length > 0.0f ? Add(p, Scale(d, 40.0f / length)) : p;
                const QvV3d from = V3(p), to = V3(far);
                DebugDrawLine(&from, &to, 0, 255, 255);
                if (k > 0) DebugDrawLine(&previous, &to, 0, 255, 255);
                if (k == 0) first = to;
                previous = to;
            }
            // Joins the last far end to the first, closing the outline that the loop drew piece by
            // piece.
            if (n > 0) DebugDrawLine(&previous, &first, 0, 255, 255);
        }
    }

    if (s.showOccluders == SHOW_ACTIVE) {
        for (uint32_t i = 0; i < count; ++i) DrawOccluder(*frusta[i].m_pOccluder);
    } else if (s.showOccluders == SHOW_CANDIDATES && pListSet != nullptr) {
        // Sized by the same limit that is passed to GatherList, so the two must be changed
        // together.
        const Occluder* listed[OccluderMgr::MAX_LIST_CANDIDATES];
        const uint32_t n = m_manager.GatherList(*pListSet, listIndex, listed, OccluderMgr::MAX_LIST_CANDIDATES);
        for (uint32_t k = 0; k < n; ++k) DrawOccluder(*listed[k]);
    } else {
        // "All", and "Candidates" without a list: every loaded occluder.
        for (const Occluder* p = m_manager.GetFirstOccluder(); p != nullptr; p = m_manager.GetNextOccluder())
            DrawOccluder(*p);
    }

    if (s.showOccluders == SHOW_CANDIDATES && pListSet != nullptr && s.showOccludedShapes) {
        for (uint32_t k = 0; k < m_numShapes; ++k) {
            const vec4flt& sphere = m_shapes[k];
            // The radius is kept in w, and the matrix needs the full diameter. BoxMatrix reads
            // only x, y and z of the sphere as its centre.
            const float size = 2 * sphere.w;
            const QvMatrix m = BoxMatrix(Vec4(size, 0, 0, 0), Vec4(0, size, 0, 0), Vec4(0, 0, size, 0), sphere);
            DebugDrawSphere(&m, 31, 255, 31);
        }
    }
    m_numShapes = 0;
}

#endif  // !HALDEN_FINAL
