// Map demoB: a textured arena on its own physics terrain, with two crates,
// and the pad script that walks it.
#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "common/hash.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/qvgfxresource/itxdlayout.h"
#include "platform/gfx/formats.h"
#include "graph/navgraph.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/cover/coverhintnode.h"
#include "modules/gun/gun.h"
#include "modules/hud/debughud.h"
#include "modules/hud/hudelement.h"
#include "modules/item/item.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/player/player.h"
#include "modules/player/settings/playersettings.h"
#include "modules/streaming/streamsetmanager.h"
#include "modules/utils/equipcommand.h"
#include "platform/input/padscript.h"
#include "tools/cctgen/playercharacter.h"
#include "tools/fonttool/fonttool.h"
#include "tools/fonttool/psffont.h"
#include "tools/make_sample_data/demobdeath.h"
#include "tools/make_sample_data/sampleaudiochunks.h"
#include "tools/make_sample_data/samplechunks.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpmodels.h"
#include "tools/models/skinnedfigure.h"
#include "tools/physgen/physgen.h"
#include "tools/streamwriter/bspwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/controllerconfigwriter.h"
#include "tools/streamwriter/graphimagebuilder.h"
#include "tools/streamwriter/hudlayoutwriter.h"
#include "tools/streamwriter/ismwriter.h"
#include "tools/streamwriter/itxdwriter.h"
#include "tools/streamwriter/lebytes.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/tool/2d/qz2dfont.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace sampledata {
namespace {

using namespace detail;
using Packet = test::AttributePacketBuilder;

constexpr float kHalf = kDemoBSize / 2.0f;
// The level's start: the default checkpoint at "start" and the stream set
// it loads, which names no stream (the one level stream holds it all).
constexpr Guid kStartCheckpoint(0x5A4D0003, 0, 0, 28);
constexpr Guid kStartStreamSet(0x5A4D0003, 0, 0, 29);
constexpr float kWallHeight = 3.0f;
constexpr uint32_t kTexels = 16;  // each texture is kTexels x kTexels
constexpr float kMetresPerTile = 2.0f;
// The HUD's texts: the font manager's palette entry for white.
constexpr int32_t kHudTextColour = 12;

// The arena's surfaces: one render material, texture and ZuMaterial each.
enum Surface : uint32_t { kGround, kRamp, kStep, kWall, kSurfaceCount };

struct SurfaceLook {
    const char* texture;
    uint8_t light[3];  // the checker's light squares
    uint8_t dark[3];
    uint8_t shade;     // pre-light grey, so walls stand apart from floors
};

constexpr SurfaceLook kLooks[kSurfaceCount] = {
    {"demob_ground", {150, 170, 120}, {110, 130, 90}, 255},
    {"demob_ramp", {190, 150, 100}, {150, 110, 70}, 235},
    {"demob_step", {170, 170, 180}, {120, 120, 135}, 235},
    {"demob_wall", {200, 190, 170}, {160, 140, 120}, 200},
};

// Floors carry the material bit of every query that meets a solid surface
// and none of the surface properties that cover, vaults and jumps look for;
// walls carry every bit.
constexpr uint32_t kFloorFlags = physgen::kFloorCollisionBits;
constexpr uint32_t kWallFlags = 0x7FFFFFFF;
const std::vector<physgen::TerrainSurface> kTerrainSurfaces = {
    {"demob_ground", kFloorFlags, 0.5f},
    {"demob_ramp", kFloorFlags, 0.6f},
    {"demob_step", kFloorFlags, 0.5f},
    {"demob_wall", kWallFlags, 0.5f},
};

// A quad a, b, c, d facing (b - a) x (c - a); drawn and collided as the
// triangles a b c and a c d.
struct Quad {
    QvV3d corner[4];
    Surface surface;
};

void Box(std::vector<Quad>* quads, float x0, float z0, float x1, float z1, float height, Surface surface) {
    const float y = height;
    quads->push_back({{{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, surface});  // top
    quads->push_back({{{x0, 0, z0}, {x0, y, z0}, {x1, y, z0}, {x1, 0, z0}}, surface});  // -z
    quads->push_back({{{x1, 0, z1}, {x1, y, z1}, {x0, y, z1}, {x0, 0, z1}}, surface});  // +z
    quads->push_back({{{x0, 0, z1}, {x0, y, z1}, {x0, y, z0}, {x0, 0, z0}}, surface});  // -x
    quads->push_back({{{x1, 0, z0}, {x1, y, z0}, {x1, y, z1}, {x1, 0, z1}}, surface});  // +x
}

// The arena: the ground in four squares, two ramps up to landings, a 0.2 m
// and a 0.5 m step, and four walls facing in. The start is clear ahead.
// Where two surfaces meet along an edge, both have a corner at each end of
// it: an edge ending part way along another is drawn on its own line, and
// the pixels between the two lines belong to neither, showing the sky. So
// each wall stands in two halves on the ground squares' edges, and the
// ramps start off the line where the squares meet.
std::vector<Quad> ArenaQuads() {
    std::vector<Quad> quads;
    for (float x : {-kHalf, 0.0f})
        for (float z : {-kHalf, 0.0f})
            quads.push_back({{{x, 0, z}, {x, 0, z + kHalf}, {x + kHalf, 0, z + kHalf}, {x + kHalf, 0, z}}, kGround});
    // Ramps rising 1.5 m over 8 m towards +z, each onto a landing.
    for (float x : {-15.0f, 11.0f}) {
        quads.push_back({{{x, 0, 1}, {x, 1.5f, 9}, {x + 4, 1.5f, 9}, {x + 4, 0, 1}}, kRamp});
        Box(&quads, x, 9, x + 4, 13, 1.5f, kRamp);
    }
    Box(&quads, -5, 8, -1, 11, 0.2f, kStep);
    Box(&quads, 1, 8, 5, 11, 0.5f, kStep);
    // Each wall from corner a to corner b, facing in, in halves that meet
    // where the ground squares do.
    const auto wall = [&quads](float ax, float az, float bx, float bz) {
        const float mx = (ax + bx) / 2, mz = (az + bz) / 2, h = kWallHeight;
        quads.push_back({{{ax, 0, az}, {ax, h, az}, {mx, h, mz}, {mx, 0, mz}}, kWall});
        quads.push_back({{{mx, 0, mz}, {mx, h, mz}, {bx, h, bz}, {bx, 0, bz}}, kWall});
    };
    wall(-kHalf, -kHalf, kHalf, -kHalf);
    wall(kHalf, kHalf, -kHalf, kHalf);
    wall(-kHalf, kHalf, -kHalf, -kHalf);
    wall(kHalf, -kHalf, kHalf, kHalf);
    return quads;
}

QvV3d Minus(const QvV3d& a, const QvV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const QvV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

QvV3d Normal(const Quad& q) {
    const QvV3d u = Minus(q.corner[1], q.corner[0]);
    const QvV3d v = Minus(q.corner[2], q.corner[0]);
    const QvV3d n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float length = Length(n);
    return {n.x / length, n.y / length, n.z / length};
}

// The quads of one surface as one geometry, tiled a texture per
// kMetresPerTile along each side.
QpGeometry* SurfaceGeometry(const std::vector<Quad>& quads, Surface surface, QpMaterial* material) {
    int32_t count = 0;
    for (const Quad& q : quads) count += q.surface == surface;
    const uint32_t format =
        qpGEOMETRYPOSITIONS | qpGEOMETRYTEXTURED | qpGEOMETRYPRELIT | qpGEOMETRYNORMALS | qpGEOMETRYLIT;
    QpGeometry* geometry = QpGeometryCreate(count * 4, count * 2, format);
    if (geometry == nullptr) return nullptr;
    QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
    QpTriangle* triangles = QpGeometryGetTriangles(geometry);
    QvTexCoords* uvs = QpGeometryGetVertexTexCoords(geometry, 1);
    QvRGBA* colors = QpGeometryGetPreLightColors(geometry);
    const uint8_t shade = kLooks[surface].shade;
    int32_t at = 0;
    for (const Quad& q : quads) {
        if (q.surface != surface) continue;
        const QvV3d normal = Normal(q);
        const float along = Length(Minus(q.corner[1], q.corner[0])) / kMetresPerTile;
        const float across = Length(Minus(q.corner[3], q.corner[0])) / kMetresPerTile;
        const float tex[4][2] = {{0, 0}, {0, along}, {across, along}, {across, 0}};
        for (int c = 0; c < 4; ++c) {
            target->verts[at * 4 + c] = q.corner[c];
            target->normals[at * 4 + c] = normal;
            uvs[at * 4 + c] = {tex[c][0], tex[c][1]};
            colors[at * 4 + c] = {shade, shade, shade, 255};
        }
        const uint16_t base = static_cast<uint16_t>(at * 4);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[at * 2], base, base + 1, base + 2);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[at * 2 + 1], base, base + 2, base + 3);
        if (QpGeometryTriangleSetMaterial(geometry, &triangles[at * 2], material) == nullptr ||
            QpGeometryTriangleSetMaterial(geometry, &triangles[at * 2 + 1], material) == nullptr) {
            QpGeometryDestroy(geometry);
            return nullptr;
        }
        ++at;
    }
    return models::FinishGeometry(geometry);
}

// The arena's render mesh: one atomic per surface, each material naming its
// texture in the level's texture dictionary.
Bytes ArenaMeshBytes(const std::vector<Quad>& quads) {
    QpClump* clump = models::ClumpWithRoot();
    if (clump == nullptr) return {};
    bool made = true;
    for (uint32_t s = 0; made && s < kSurfaceCount; ++s) {
        QpMaterial* material = QpMaterialCreate();
        QvTexture* texture = material != nullptr ? QvTextureCreate(nullptr) : nullptr;
        made = texture != nullptr;
        if (made) {
            QvTextureSetName(texture, kLooks[s].texture);
            QpMaterialSetTexture(material, texture);
            QvTextureDestroy(texture);
            QpGeometry* geometry = SurfaceGeometry(quads, Surface(s), material);
            made = geometry != nullptr && models::AddAtomic(clump, QpClumpGetFrame(clump), geometry);
            if (geometry != nullptr) QpGeometryDestroy(geometry);
        }
        if (material != nullptr) QpMaterialDestroy(material);
    }
    Bytes bytes = made ? models::MeshResourceBytes(clump, "demob_arena") : Bytes{};
    QpClumpDestroy(clump);
    return bytes;
}

// The HUD's pistol icon, kIconWidth x kIconHeight texels: a pistol side on,
// muzzle to the right ('#'), on a translucent dark plate ('.').
constexpr uint32_t kIconWidth = 32, kIconHeight = 16;
constexpr const char* kPistolIconTexture = "demob_pistol_icon";
constexpr const char* kPistolIcon[kIconHeight] = {
    "................................",
    "................................",
    "....##.....................##...",
    "...##########################...",
    "...##########################...",
    "...##########################...",
    "...##########################...",
    "....########.....#..............",
    "....#######..#...#..............",
    "....#######...###...............",
    "...#######......................",
    "...#######......................",
    "..#######.......................",
    "..#######.......................",
    "..######........................",
    "................................",
};

// A texel into a swizzled A8R8G8B8 level (B G R A in memory).
void PutTexel(itxd::TextureSpec* spec, uint32_t x, uint32_t y, const uint8_t* rgb, uint8_t alpha) {
    const size_t at = size_t{platform::gfx::SwizzleIndex(x, y, uint32_t(spec->width), uint32_t(spec->height))} * 4;
    spec->pixels[at + 0] = rgb[2];
    spec->pixels[at + 1] = rgb[1];
    spec->pixels[at + 2] = rgb[0];
    spec->pixels[at + 3] = alpha;
}

itxd::TextureSpec PistolIconTexture() {
    itxd::TextureSpec spec;
    spec.name = kPistolIconTexture;
    spec.width = int32_t(kIconWidth);
    spec.height = int32_t(kIconHeight);
    spec.hasAlpha = 1;
    spec.pixels.assign(itxd::LevelBytes(spec.deviceFormat, kIconWidth, kIconHeight, 1), 0);
    constexpr uint8_t kMetal[3] = {225, 225, 215}, kPlate[3] = {20, 20, 24};
    for (uint32_t y = 0; y < kIconHeight; ++y)
        for (uint32_t x = 0; x < kIconWidth; ++x) {
            const bool metal = kPistolIcon[y][x] == '#';
            PutTexel(&spec, x, y, metal ? kMetal : kPlate, metal ? 255 : 150);
        }
    return spec;
}

// The texture dictionary resource: one image chunk of the textures, each
// surface's a two-tone checker of four squares a side, and the HUD's pistol
// icon, swizzled as the device keeps them.
Bytes TextureDictionaryBytes() {
    std::vector<itxd::TextureSpec> textures;
    for (const SurfaceLook& look : kLooks) {
        itxd::TextureSpec spec;
        spec.name = look.texture;
        spec.width = int32_t(kTexels);
        spec.height = int32_t(kTexels);
        spec.pixels.assign(itxd::LevelBytes(spec.deviceFormat, kTexels, kTexels, 1), 0);
        for (uint32_t y = 0; y < kTexels; ++y) {
            for (uint32_t x = 0; x < kTexels; ++x) {
                const bool light = ((x / 4) + (y / 4)) % 2 == 0;
                PutTexel(&spec, x, y, light ? look.light : look.dark, 255);
            }
        }
        textures.push_back(std::move(spec));
    }
    textures.push_back(PistolIconTexture());
    return test::ChunkStreamBuilder().Chunk(itxd::kChunkType, itxd::WritePayload(textures)).Bytes();
}

// The terrain: the render quads' own triangles, surface by surface.
bool TerrainBytes(const std::vector<Quad>& quads, Bytes* out, std::string* error) {
    std::vector<physgen::TerrainTriangle> triangles;
    constexpr int kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const Quad& q : quads) {
        for (const auto& corners : kCorners) {
            physgen::TerrainTriangle t{};
            for (int c = 0; c < 3; ++c) {
                const QvV3d& p = q.corner[corners[c]];
                t.corners[c][0] = p.x;
                t.corners[c][1] = p.y;
                t.corners[c][2] = p.z;
            }
            t.surface = q.surface;
            triangles.push_back(t);
        }
    }
    const physgen::Sample terrain =
        physgen::TerrainFromTriangles("demob_terrain", "demob_terrain", kTerrainSurfaces, triangles);
    std::string reason;
    if (!physgen::Convert(terrain.xml, 1, "demob_terrain", *out, reason)) {
        *error = "maps/demoB/demoB.str: the terrain: " + reason;
        return false;
    }
    return true;
}

Bytes CrateMeshBytes() {
    QpClump* cube = models::UnitCubeClump(models::kCubeFaceShades);
    if (cube == nullptr) return {};
    Bytes bytes = models::MeshResourceBytes(cube, "demob_crate");
    QpClumpDestroy(cube);
    return bytes;
}

// The pistol, in the space of the hand that holds it (the figure faces +z):
// the grip down into the hand, the slide along the top reaching forward.
Bytes PistolMeshBytes() {
    QpMaterial* material = QpMaterialCreate();
    QpClump* clump = material != nullptr ? models::ClumpWithRoot() : nullptr;
    constexpr QvRGBA kGunMetal = {70, 70, 78, 255};
    QpGeometry* geometry = clump != nullptr ? models::BoxesGeometry({{{0, -0.04f, 0.03f}, {0.018f, 0.05f, 0.025f}, kGunMetal},
                                                                     {{0, 0.02f, 0.09f}, {0.025f, 0.035f, 0.13f}, kGunMetal}},
                                                                    material)
                                            : nullptr;
    if (material != nullptr) QpMaterialDestroy(material);
    const bool made = geometry != nullptr && models::AddAtomic(clump, QpClumpGetFrame(clump), geometry);
    if (geometry != nullptr) QpGeometryDestroy(geometry);
    Bytes bytes = made ? models::MeshResourceBytes(clump, "demob_pistol") : Bytes{};
    if (clump != nullptr) QpClumpDestroy(clump);
    return bytes;
}

// One of physgen's samples converted to its binary form.
bool PhysicsSampleBytes(const char* name, const char* what, Bytes* out, std::string* error) {
    for (const physgen::Sample& sample : physgen::BuildSamples()) {
        if (sample.name != name) continue;
        std::string reason;
        if (physgen::Convert(sample.xml, 1, name, *out, reason)) return true;
        *error = std::string("maps/demoB/demoB.str: ") + what + ": " + reason;
        return false;
    }
    *error = std::string("maps/demoB/demoB.str: physgen has no ") + name;
    return false;
}

// One zone over the arena, listing its floor squares' boxes.
Bytes ZoneTreeBytes() {
    std::vector<test::BspWriter::Box> boxes;
    for (float x : {-kHalf, 0.0f})
        for (float z : {-kHalf, 0.0f}) boxes.push_back({x, 0.0f, z, x + kHalf, kWallHeight, z + kHalf});
    test::BspWriter zone = test::BspWriter::SingleLeaf(kDemoBArenaMesh, {-kHalf, 0.0f, -kHalf, kHalf, kWallHeight, kHalf},
                                                       boxes);
    return zone.Build();
}

// A dynamic object: its model and its body, placed.
Bytes Crate(const Guid& id, const float* place) {
    Packet packet = Packet().Create("DynamicObjectBehavior").Instance(id).CreationFlags(kCreateAtOnce);
    packet = Placed(packet, &kDemoBCrateMesh, nullptr);
    packet.Command(CSystemCommands::CMD_ResourceId, test::GuidBytes(kDemoBCrateBody).data(), CSystemCommands::GUID_SIZE);
    packet.Command(CSystemCommands::CMD_LoadMatrix, Placement(place[0], place[1], place[2]).data(),
                   CSystemCommands::MATRIX_SIZE);
    return Create(packet);
}

// The node values an instance of the character reserves for its bank's
// blend trees.
constexpr uint32_t kBankNodeValues = 64;
// The on-foot stride: the walk moves the root this far per frame.
constexpr float kStride = 0.1f;

// The biped's bones in the bind pose, in the character's skeleton order
// (test::PlayerBipedSkeleton), each with the box drawn and hit on it. The
// figure stands 1.74 m tall on its root, facing +z; the world is
// right-handed with y up, so its right side (r_ bones) is at -x and its
// left at +x.
struct BipedBone {
    float at[3];
    float centre[3];
    float half[3];
};
constexpr BipedBone kBiped[] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},                                // root: nothing drawn
    {{0, 0.95f, 0}, {0, 0.95f, 0}, {0.16f, 0.08f, 0.10f}},            // m_hip
    {{0, 1.05f, 0}, {0, 1.12f, 0}, {0.14f, 0.07f, 0.09f}},            // m_waist1
    {{0, 1.20f, 0}, {0, 1.27f, 0}, {0.17f, 0.08f, 0.10f}},            // m_chest1
    {{0, 1.35f, 0}, {0, 1.42f, 0}, {0.19f, 0.08f, 0.11f}},            // m_chest2
    {{0, 1.50f, 0}, {0, 1.62f, 0}, {0.10f, 0.12f, 0.11f}},            // m_head
    {{0.24f, 1.46f, 0}, {0.26f, 1.33f, 0}, {0.05f, 0.13f, 0.05f}},    // l_upArm
    {{0.27f, 1.20f, 0}, {0.27f, 1.07f, 0}, {0.045f, 0.13f, 0.045f}},
    {{0.27f, 0.94f, 0}, {0.27f, 0.89f, 0.01f}, {0.04f, 0.05f, 0.05f}},    // l_hand
    {{-0.24f, 1.46f, 0}, {-0.26f, 1.33f, 0}, {0.05f, 0.13f, 0.05f}},  // r_upArm
    {{-0.27f, 1.20f, 0}, {-0.27f, 1.07f, 0}, {0.045f, 0.13f, 0.045f}},
    {{-0.27f, 0.94f, 0}, {-0.27f, 0.89f, 0.01f}, {0.04f, 0.05f, 0.05f}},  // r_hand
    {{0.10f, 0.90f, 0}, {0.10f, 0.70f, 0}, {0.07f, 0.20f, 0.07f}},    // l_upLeg
    {{0.10f, 0.50f, 0}, {0.10f, 0.28f, 0}, {0.06f, 0.22f, 0.06f}},
    {{0.10f, 0.06f, 0}, {0.10f, 0.03f, 0.05f}, {0.05f, 0.03f, 0.10f}},    // l_foot
    {{-0.10f, 0.90f, 0}, {-0.10f, 0.70f, 0}, {0.07f, 0.20f, 0.07f}},  // r_upLeg
    {{-0.10f, 0.50f, 0}, {-0.10f, 0.28f, 0}, {0.06f, 0.22f, 0.06f}},
    {{-0.10f, 0.06f, 0}, {-0.10f, 0.03f, 0.05f}, {0.05f, 0.03f, 0.10f}},  // r_foot
};

// The biped's skeleton, each bone placed in the bind pose as drawn, so that
// what is bound to a bone in model space (its hit boxes) comes into the
// bone's own space.
test::CctSkeletonDesc BipedSkeleton() {
    test::CctSkeletonDesc skeleton = test::PlayerBipedSkeleton();
    for (size_t b = 0; b < skeleton.bones.size() && b < std::size(kBiped); ++b)
        std::copy(std::begin(kBiped[b].at), std::end(kBiped[b].at), skeleton.bones[b].bindAt);
    return skeleton;
}

// Each bone's offset from its parent, the pose every clip of the
// character holds.
test::CctPose BipedPose(const test::CctSkeletonDesc& skeleton) {
    test::CctPose pose;
    for (size_t b = 0; b < skeleton.bones.size(); ++b) {
        const float* at = kBiped[b].at;
        const float* parent = skeleton.bones[b].parent < 0 ? kBiped[0].at : kBiped[skeleton.bones[b].parent].at;
        pose.push_back(b == 0 ? std::array<float, 3>{} : std::array<float, 3>{at[0] - parent[0], at[1] - parent[1],
                                                                                at[2] - parent[2]});
    }
    return pose;
}

// The bones that the pistol's aim turns and each one's turn from its
// parent, a quaternion (x, y, z, w): the upper arm a quarter turn about x,
// from hanging to pointing ahead along +z, and the hand the quarter back, so
// that the pistol it holds points ahead.
constexpr float kQuarter = 0.70710678f;
constexpr BoneTurn kAimTurns[] = {{"r_upArm", {-kQuarter, 0, 0, kQuarter}}, {"r_hand", {kQuarter, 0, 0, kQuarter}}};

// The aim's still clip: every bone held in the bind pose, the pistol arm
// raised ahead.
std::vector<uint8_t> AimCurves(const test::CctSkeletonDesc& skeleton, const test::CctPose& pose) {
    return HeldTurnCurves(skeleton, pose, kAimTurns, std::size(kAimTurns));
}

// The aim's run towards one side: the pistol arm raised ahead as in
// AimCurves, the root moving `step` along the character's (x, z) each frame
// (its right is -x).
std::vector<uint8_t> AimRunCurves(const test::CctSkeletonDesc& skeleton, const test::CctPose& pose, float x, float z) {
    std::vector<uint8_t> out;
    const auto put = [&out](const cctgen::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    const auto constant = [](float v) { return v == 0.0f ? cctgen::CurveZero() : cctgen::CurveConstant(v); };
    const std::vector<uint8_t> held = AimCurves(skeleton, pose);
    // The root's record first: its turn, its motion, its scale; then the
    // held bones as the still aim has them.
    for (int k = 0; k < 3; ++k) put(cctgen::CurveZero());
    put(cctgen::CurveOne());
    for (float v : {x, 0.0f, z}) put(constant(v));
    for (int k = 0; k < 3; ++k) put(cctgen::CurveOne());
    const std::vector<uint8_t> still = AimCurves(test::CctSkeletonDesc{}, {});  // the root's record alone
    out.insert(out.end(), held.begin() + std::ptrdiff_t(still.size()), held.end());
    return out;
}

// The pistol's aimed runs by the strafe direction each moves in, facing the
// target: ahead, back, left, right, and the four half-way.
void SetAimRuns(test::CctBankDesc* bank, const test::CctSkeletonDesc& skeleton, const test::CctPose& pose) {
    constexpr float kDiagonal = 0.70710678f;
    const struct {
        const char* name;
        float x, z;
    } runs[] = {
        {"pistol_s_aim_run", 0, 1},
        {"pistol_s_aim_run_backward", 0, -1},
        {"pistol_s_aim_run_forward_left", 1, 0},
        {"pistol_s_aim_run_forward_right", -1, 0},
        {"pistol_s_aim_run_forward_left_45", kDiagonal, kDiagonal},
        {"pistol_s_aim_run_forward_right_45", -kDiagonal, kDiagonal},
        {"pistol_s_aim_run_backward_left_45", kDiagonal, -kDiagonal},
        {"pistol_s_aim_run_backward_right_45", -kDiagonal, -kDiagonal},
    };
    for (const auto& run : runs) {
        const std::vector<uint8_t> curves = AimRunCurves(skeleton, pose, run.x * kStride, run.z * kStride);
        const auto at = std::find(bank->states.begin(), bank->states.end(), std::string(run.name));
        const size_t s = size_t(at - bank->states.begin());
        if (at == bank->states.end()) {
            test::CctAnimDesc anim{run.name};
            anim.numFrames = 3;
            test::CctNodeDesc clip{22, 0};
            clip.anim = int32_t(bank->anims.size());
            clip.params = {test::CctF(0.0f), test::CctF(2.0f), test::CctF(1.0f)};
            bank->states.push_back(run.name);
            bank->anims.push_back(std::move(anim));
            bank->trees.push_back(clip);
            bank->anims.back().data = curves;
        } else if (bank->trees[s].anim >= 0 && size_t(bank->trees[s].anim) < bank->anims.size()) {
            bank->anims[size_t(bank->trees[s].anim)].data = curves;
        }
    }
}

// The NPC's clips by the names its machines play, beside the player's:
// walks that move the root along +z (a patrol walk at half the run's
// stride), still idles, the aimed shots (the gun arm raised ahead, one round
// each by their "gun_fire" event on frame 1) and the one-off moves (draw,
// holster, turns, peeks), which play once and hold still.
void AddNpcClips(test::CctBankDesc* bank, const test::CctSkeletonDesc& skeleton, const test::CctPose& pose) {
    const int32_t transforms = int32_t(skeleton.bones.size()) + 1;
    const auto add = [bank](const char* name, std::vector<uint8_t> data, bool looping, int32_t frames) {
        test::CctAnimDesc anim{name};
        anim.looping = looping ? 1 : 0;
        anim.numFrames = frames;
        anim.data = std::move(data);
        test::CctNodeDesc clip{22, 0};
        clip.anim = int32_t(bank->trees.size());
        clip.params = {test::CctF(0.0f), test::CctF(float(frames - 1)), test::CctF(1.0f)};
        bank->states.push_back(name);
        bank->anims.push_back(std::move(anim));
        bank->trees.push_back(clip);
    };
    const auto still = [&](float step) { return test::CctStillCurves(transforms, step, 2, pose); };
    for (const char* name : {"unarmed_s_walk", "walk_patrol", "walk_investigate", "walk_search_pistol"})
        add(name, still(kStride / 2), true, 3);
    for (const char* name : {"pistol_s_ready_run", "strafe_forward_walk", "strafe_forward_run",
                             "strafe_forward_run_aim_pistol"})
        add(name, still(kStride), true, 3);
    for (const char* name : {"pistol_s_waiting", "unarmed_s_waiting", "unarmed_s_idle_fidget", "unarmed_s_watch_idles",
                             "pistol_s_search_idle_randomly", "idle_investigate", "idle_crouch",
                             "pistol_c_ready_cover_idle_2"})
        add(name, still(0.0f), true, 3);
    add("idle_crouch_aim_pistol", AimCurves(skeleton, pose), true, 3);
    for (const char* name : {"shoot_aim_pistol", "shoot_crouch_aim_pistol", "pistol_c_ready_cover_blind_shoot_over_shoot"}) {
        add(name, AimCurves(skeleton, pose), false, 8);
        bank->anims.back().events.push_back({1.0f, "gun_fire", -1, -1, {{0, 0}}});
    }
    for (const char* name : {"unarmed_s_patrol_draw_pistol", "draw_hip_crouch_pistol", "holster_hip_pistol",
                             "pistol_c_ready_holster_hip", "unarmed_s_patrol_turn90_left", "unarmed_s_patrol_turn90_right",
                             "walk_patrol_turn180", "peeking_over_wall_crouch_cover_pistol", "pistol_s_aim_nudged",
                             "react_hearsound_investigate", "pickup_aim_pistol", "unarmed_s_investigate_spot_halden",
                             "signal_overthere_search_pistol", "pistol_s_search_signal_allclear",
                             "pistol_s_aim_peeking_left", "pistol_s_aim_peeking_right", "pistol_s_ready_blind_shoot_left",
                             "pistol_s_ready_blind_shoot_left_shoot_to_idle", "pistol_s_ready_blind_shoot_right",
                             "pistol_s_ready_blind_shoot_right_shoot_to_idle", "pistol_s_aim_peekshoot_peek_left",
                             "pistol_s_aim_peekshoot_duckback_left", "pistol_s_aim_peekshoot_peek_right",
                             "pistol_s_aim_peekshoot_duckback_right"})
        add(name, still(0.0f), false, 10);
    for (const char* name : {"unarmed_s_investigate_idle", "unarmed_s_falling_death_1_cycle",
                             "unarmed_s_falling_death_4_cycle", "unarmed_s_falling_death_5_cycle"})
        add(name, still(0.0f), true, 3);
    add("strafe_back_walk", still(-kStride / 2), true, 3);
    // The shots round a cover's side, one round each as the shots above.
    for (const char* name : {"pistol_s_ready_blind_shoot_left_shoot", "pistol_s_ready_blind_shoot_right_shoot",
                             "pistol_s_aim_peekshoot_shoot_left", "pistol_s_aim_peekshoot_shoot_right"}) {
        add(name, AimCurves(skeleton, pose), false, 8);
        bank->anims.back().events.push_back({1.0f, "gun_fire", -1, -1, {{0, 0}}});
    }
    // The moves a foe's aim sets off and the cover dash's: a step aside (1 m),
    // a dive roll aside or ahead (1.6 m) and the hurdle over a low cover, the
    // gun held aimed; the roll's names are every gun's.
    const struct {
        const char* name;
        float x, z;
        int32_t frames;
    } moves[] = {
        {"pistol_s_aim_dodge2_left", 1, 0, 10},
        {"pistol_s_aim_dodge2_right", -1, 0, 10},
        {"rifle_s_aim_diveroll_left", 1, 0, 16},
        {"rifle_s_aim_diveroll_right", -1, 0, 16},
        {"rifle_s_ready_diveroll_forward_to_cover", 0, 1, 16},
        {"pistol_s_aim_hurdle", 0, 1, 12},
    };
    for (const auto& move : moves)
        add(move.name, AimRunCurves(skeleton, pose, move.x * kStride, move.z * kStride), false, move.frames);
}

Bytes CharacterBytes(bool bank) {
    const test::CctSkeletonDesc skeleton = BipedSkeleton();
    test::PlayerCharacterStyle style;
    style.pose = BipedPose(skeleton);
    style.keyframedIdles = true;
    style.ragdollNode = true;
    style.armedWalks = true;
    test::PlayerCharacterDescs descs = test::PlayerOnFootCharacter(kStride, skeleton, style);
    // The pistol's standing aim, shots, locked-on strafes and flinches hold
    // the gun arm raised ahead: a flinch plays over the aim from the waist
    // up, and one held at the hip would drop the gun for its length.
    for (size_t s = 0; s < descs.bank.states.size(); ++s) {
        const std::string& name = descs.bank.states[s];
        const bool aims = name == "pistol_s_aim_idle" || name == "pistol_s_aim_shoot" ||
                          name.rfind("pistol_s_aim_run_", 0) == 0 || name.rfind("pistol_s_pain_", 0) == 0;
        const int32_t anim = descs.bank.trees[s].anim;
        if (aims && anim >= 0 && size_t(anim) < descs.bank.anims.size())
            descs.bank.anims[size_t(anim)].data = AimCurves(skeleton, style.pose);
    }
    // The NPC wears the same character.
    AddNpcClips(&descs.bank, skeleton, style.pose);
    AddFootsteps(&descs.bank);
    SetAimRuns(&descs.bank, skeleton, style.pose);
    AddDeathClips(&descs.bank, skeleton, style.pose);
    descs.character.characterId = kDemoBCharacterId;
    descs.bank.characterId = kDemoBCharacterId;
    descs.bank.nodeValues = kBankNodeValues;
    return bank ? test::BuildCctMotionBank(descs.bank) : test::BuildCctCharacter(descs.character);
}

// The biped's skinned model, in the colour of its wearer.
Bytes FigureBytes(const char* name, const QvRGBA& colour) {
    const test::CctSkeletonDesc skeleton = test::PlayerBipedSkeleton();
    std::vector<models::FigureBone> bones;
    for (size_t b = 0; b < skeleton.bones.size() && b < std::size(kBiped); ++b) {
        const BipedBone& bone = kBiped[b];
        bones.push_back({skeleton.bones[b].name, skeleton.bones[b].parent, {bone.at[0], bone.at[1], bone.at[2]},
                         {bone.centre[0], bone.centre[1], bone.centre[2]}, {bone.half[0], bone.half[1], bone.half[2]}});
    }
    if (bones.size() != std::size(kBiped)) return {};  // the table and the skeleton disagree
    QpClump* clump = models::SkinnedFigureClump(bones, colour);
    if (clump == nullptr) return {};
    Bytes bytes = models::MeshResourceBytes(clump, name);
    QpClumpDestroy(clump);
    return bytes;
}

// The biped's hit boxes, each on its bone as drawn, and a culling box round
// the whole figure on the hip.
bool BindingBytes(Bytes* out, std::string* error) {
    const test::CctSkeletonDesc skeleton = test::PlayerBipedSkeleton();
    std::vector<physgen::BoundBox> boxes;
    for (size_t b = 1; b < skeleton.bones.size(); ++b) {
        const BipedBone& bone = kBiped[b];
        const std::string& name = skeleton.bones[b].name;
        boxes.push_back({"hit_" + name, name, {bone.centre[0], bone.centre[1], bone.centre[2]},
                         {bone.half[0], bone.half[1], bone.half[2]}});
    }
    const physgen::BoundBox culling{"hit_cull", "m_hip", {0, 0.9f, 0}, {0.5f, 0.95f, 0.5f}};
    const physgen::Sample binding = physgen::BindingFromBoxes("demob_biped_binding", boxes, culling);
    std::string reason;
    if (physgen::Convert(binding.xml, 1, "demob_biped_binding", *out, reason)) return true;
    *error = "maps/demoB/demoB.str: the biped's binding: " + reason;
    return false;
}

Bytes PlayerPacket() {
    Packet packet = Packet().Create("Player").Instance(kDemoBPlayer).CreationFlags(kCreateAtOnce);
    packet.Section("Player").Command(Player::CMD_ControllerConfig, test::GuidBytes(kDemoBOnFootConfig).data(),
                                     CSystemCommands::GUID_SIZE);
    // No armour: the NPC's rounds go to its health, which the HUD's meter
    // shows.
    packet.Section("PlayerSettings").F32(PlayerSettings::CMD_InitialHealth, 100.0f).F32(PlayerSettings::CMD_MaxHealth, 100.0f);
    packet.F32(PlayerSettings::CMD_InitialArmour, 0.0f);
    packet.Section(kSystemCommands);
    for (const Guid* id : {&kDemoBPlayerModel, &kDemoBPlayerCharacter, &kDemoBPlayerRagdoll, &kDemoBBipedBinding})
        packet.Command(CSystemCommands::CMD_ResourceId, test::GuidBytes(*id).data(), CSystemCommands::GUID_SIZE);
    // Its own placement makes its character proxy; the start checkpoint,
    // at the same place, puts it there again as the level starts.
    packet.Command(CSystemCommands::CMD_LoadMatrix,
                   Placement(kDemoBStartPlace[0], kDemoBStartPlace[1], kDemoBStartPlace[2]).data(),
                   CSystemCommands::MATRIX_SIZE);
    return Create(packet);
}

// The default checkpoint, where the level places the player as it starts:
// at "start", facing +z along the arena.
Bytes StartCheckpointPacket() {
    Packet packet = Placed(Packet().Create("Checkpoint").Instance(kStartCheckpoint).CreationFlags(kCreateAtOnce),
                           nullptr, kDemoBStartPlace);
    packet.Section("Checkpoint").Command(Checkpoint::CMD_StreamSet, test::GuidBytes(kStartStreamSet).data(),
                                         CSystemCommands::GUID_SIZE);
    packet.U32(Checkpoint::CMD_Flags, Checkpoint::FLAG_DEFAULT);
    return Create(packet);
}

// The checkpoint's stream set: no stream of its own, so starting there loads
// nothing more.
Bytes StartStreamSetPacket() {
    return Create(Packet().Create("StreamSet").Instance(kStartStreamSet).CreationFlags(kCreateAtOnce));
}

// The NPC's patrol graph: a ring of eight nodes, each joined both ways to
// the next, round the open ground at the arena's far end, beyond the steps
// and between the ramps (walking across a ramp's open edge or into a step
// would stop it).
Bytes PatrolGraphBytes() {
    test::GraphImageBuilder ring;
    ring.guid = kDemoBPatrolGraph;
    constexpr float kCentreZ = 15.5f, kRadiusX = 8.0f, kRadiusZ = 3.0f;
    for (int k = 0; k < 8; ++k) {
        const float angle = float(k) * 0.78539816f;
        ring.nodes.emplace_back(kRadiusX * std::cos(angle), 0.0f, kCentreZ + kRadiusZ * std::sin(angle));
    }
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (uint16_t k = 0; k < 8; ++k) pairs.emplace_back(k, uint16_t((k + 1) % 8));
    ring.ConnectBothWays(pairs);
    // Patrols walk only graphs marked for them.
    ring.flags = NavGraph::FLAG_EXCLUDE;
    ring.RTreeOver(4);
    ring.PrecomputeRoutes();
    return ring.Build();
}

// A soldier of the other team on the ring, with the biped's character and
// hit boxes in its own colour, who sees and hears the player.
Bytes CombatNpcPacket() {
    Packet packet = Packet().Create("CombatNPC").Instance(kDemoBNpc).CreationFlags(kCreateAtOnce);
    packet.Section("CombatNPC").U32(CombatNPC::CMD_Team, CombatNPC::TEAM_ONE).F32(CombatNPC::CMD_Health, 100.0f);
    packet.Command(CombatNPC::CMD_PatrolGraph, test::GuidBytes(kDemoBPatrolGraph).data(), CSystemCommands::GUID_SIZE);
    packet.Command(CombatNPC::CMD_Weapon, test::GuidBytes(kDemoBNpcGun).data(), CSystemCommands::GUID_SIZE);
    // It sees 12 m: from its ring it never sees "start", and patrols until
    // the player comes up the arena towards it.
    packet.Section("CombatPerception").F32(CombatPerception::CMD_HearingRange, 12.0f);
    packet.F32(CombatPerception::CMD_SightRange, 12.0f).F32(CombatPerception::CMD_ViewAngle, 120.0f);
    packet.F32(CombatPerception::CMD_PeripheralAngle, 200.0f).F32(CombatPerception::CMD_PeripheralNoticeTime, 1.0f);
    packet.F32(CombatPerception::CMD_CloseRange, 3.0f).F32(CombatPerception::CMD_CloseNoticeTime, 0.2f);
    packet.Section(kSystemCommands);
    for (const Guid* id : {&kDemoBNpcModel, &kDemoBPlayerCharacter, &kDemoBPlayerRagdoll, &kDemoBBipedBinding})
        packet.Command(CSystemCommands::CMD_ResourceId, test::GuidBytes(*id).data(), CSystemCommands::GUID_SIZE);
    // Facing the player's start (-z), turned about y.
    const float* at = kDemoBNpcPlace;
    const float rows[4][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {at[0], at[1], at[2]}};
    const Bytes matrix = test::MatrixRowsBytes(rows);
    packet.Command(CSystemCommands::CMD_LoadMatrix, matrix.data(), CSystemCommands::MATRIX_SIZE);
    return Create(packet);
}

// The player's pistol: a packet the equip command spawns, by the name the
// debug HUD shows with its icon, a clip of kDemoBPistolClip and reserve
// rounds beside it, drawn with its model.
Bytes PistolPacket() {
    Packet packet = Packet().Create("Gun").Instance(kDemoBPistol).CreationFlags(0);
    packet.Section("PickupItem").Text(PickupItem::CMD_Name, DebugHUD::kPistolName);
    packet.Section("Item").F32(Item::CMD_UseDelay, 0.1f).U32(Item::CMD_Automatic, 0);
    packet.U32(Item::CMD_PlayerWeaponClass, 1).U32(Item::CMD_WeaponClass, 1);
    packet.Command(Item::CMD_UseEffect, test::GuidBytes(kDemoBShotEffect).data(), CSystemCommands::GUID_SIZE);
    packet.Section("Gun").F32(Gun::CMD_Range, 40.0f).F32(Gun::CMD_Damage, 10.0f).U32(Gun::CMD_AmmoType, 1);
    packet.Command(Gun::CMD_TracerEffect, test::GuidBytes(kDemoBTracerEffect).data(), CSystemCommands::GUID_SIZE);
    packet.U32(Gun::CMD_ClipSize, kDemoBPistolClip).U32(Gun::CMD_Rounds, kDemoBPistolRounds);
    packet.U32(Gun::CMD_MaxRounds, 4 * kDemoBPistolRounds);
    return Create(Placed(packet, &kDemoBPistolMesh, nullptr));
}

// The NPC's gun: a packet its weapon command spawns, a pistol to its
// machines (weapon class 1), firing bursts of single rounds that hurt less
// than the player's, drawn with the pistol's model.
Bytes NpcGunPacket() {
    Packet packet = Packet().Create("Gun").Instance(kDemoBNpcGun).CreationFlags(0);
    packet.Section("Item").F32(Item::CMD_UseDelay, 0.15f).U32(Item::CMD_Automatic, 0);
    packet.U32(Item::CMD_PlayerWeaponClass, 1).U32(Item::CMD_WeaponClass, Gun::NPCANIMTYPE_PISTOL);
    packet.Command(Item::CMD_UseEffect, test::GuidBytes(kDemoBShotEffect).data(), CSystemCommands::GUID_SIZE);
    packet.Section("Gun").F32(Gun::CMD_Range, 40.0f).F32(Gun::CMD_Damage, 4.0f).U32(Gun::CMD_AmmoType, 1);
    packet.Command(Gun::CMD_TracerEffect, test::GuidBytes(kDemoBTracerEffect).data(), CSystemCommands::GUID_SIZE);
    packet.U32(Gun::CMD_ClipSize, kDemoBNpcGunClip).U32(Gun::CMD_Rounds, kDemoBNpcGunRounds);
    packet.U32(Gun::CMD_MaxRounds, kDemoBNpcGunRounds);
    return Create(Placed(packet, &kDemoBPistolMesh, nullptr));
}

// A crouching cover node on the ground behind the crate at `crate` as seen
// from "start", facing "start" across it, active from the start. It stands
// far enough from the crate that the space a character takes there is
// clear of it.
Bytes CoverNodePacket(const Guid& id, const float* crate) {
    constexpr float kBehindCrate = 1.4f;
    const float dx = crate[0] - kDemoBStartPlace[0], dz = crate[2] - kDemoBStartPlace[2];
    const float length = std::sqrt(dx * dx + dz * dz);
    const float ax = -dx / length, az = -dz / length;  // the facing, towards "start"
    const float at[3] = {crate[0] - ax * kBehindCrate, 0.0f, crate[2] - az * kBehindCrate};
    Packet packet = Packet().Create("CoverHintNode").Instance(id).CreationFlags(kCreateAtOnce);
    packet.Section(kSystemCommands);
    // Right-handed with y up: right = up x at.
    const float rows[4][3] = {{az, 0, -ax}, {0, 1, 0}, {ax, 0, az}, {at[0], at[1], at[2]}};
    const Bytes matrix = test::MatrixRowsBytes(rows);
    packet.Command(CSystemCommands::CMD_LoadMatrix, matrix.data(), CSystemCommands::MATRIX_SIZE);
    packet.Section("CoverHintNode").U32(CoverHintNode::CMD_COVER_TYPE, 0).U32(CoverHintNode::CMD_FLAGS, 0);
    return Create(packet);
}

// The level's HUD: every element the debug HUD looks up, the objective
// text box and the other players' markers, in screen fractions (y down).
// Containers start hidden: the debug HUD shows what its records hold.
Bytes HudBytes() {
    using Hud = test::HudLayoutWriter;
    // The texts draw in the font the shared stream brings.
    const uint32_t kHudFont = CommonHash(kDemoBHudFontName);
    auto meter = [](const char* name, float x, float y, Hud::Colour colour) {
        Hud::Element m = Hud::Image(name, x, y, 0.25f, 0.03f, colour);
        m.type = 11;
        m.direction = METER_FILL_RIGHT;
        m.max = 100;
        return m;
    };
    auto text = [kHudFont](const char* name, float x, float y) {
        Hud::Element t = Hud::Container(name, x, y);
        t.type = 5;
        t.text = "";
        // White at the font's own size: the palette's light green at 0.6
        // was too small and too dim to read over the grass.
        t.scale = 1.0f;
        t.colourIndex = kHudTextColour;
        t.fontKey = kHudFont;
        return t;
    };
    auto hidden = [](Hud::Element e) {
        e.flags = 0;
        return e;
    };
    Hud::Element gun = hidden(Hud::Container("gunContainer", 0.0f, 0.0f));
    Hud::Element ammo = Hud::Image("ammo", 0.70f, 0.90f, 0.25f, 0.03f, {40, 40, 40, 160});
    ammo.type = 43;
    ammo.direction = METER_FILL_RIGHT;
    ammo.max = int32_t(kDemoBPistolClip);
    ammo.iconWidth = 0.015f;
    ammo.iconHeight = 0.03f;
    gun.children = {hidden(Hud::Image("stenz", 0.70f, 0.82f, 0.08f, 0.06f, {150, 150, 150, 255})),
                    Hud::Image(DebugHUD::kPistolIcon, 0.70f, 0.82f, 0.08f, 0.06f, {255, 255, 255, 255},
                               kPistolIconTexture),
                    ammo, text("rounds", 0.80f, 0.84f)};
    Hud::Element meters = hidden(Hud::Container("meterContainer", 0.0f, 0.0f));
    meters.children = {meter("healthMeter", 0.05f, 0.88f, {40, 200, 40, 255}),
                       meter("armorMeter", 0.05f, 0.92f, {200, 200, 40, 255})};
    Hud::Element secondary = hidden(Hud::Container("secondaryMeterContainer", 0.0f, 0.0f));
    secondary.children = {meter("secondaryHealthMeter", 0.05f, 0.84f, {200, 120, 40, 255})};
    Hud::Element gadget = hidden(Hud::Container("whirletRangeMeterContainer", 0.0f, 0.0f));
    gadget.children = {meter("whirletRangeMeter", 0.40f, 0.92f, {60, 160, 220, 255}),
                       hidden(text("whirletRangeWarning", 0.40f, 0.88f))};
    Hud::Element vehicle = hidden(Hud::Container("valcourtContainer", 0.0f, 0.0f));
    vehicle.children = {meter("valcourtLockOnMeter", 0.40f, 0.05f, {220, 60, 60, 255}),
                        meter("valcourtMissileAmmoMeter", 0.40f, 0.09f, {220, 160, 60, 255})};
    Hud::Element objective = hidden(Hud::Image("obj_text", 0.2f, 0.1f, 0.6f, 0.08f, {0, 0, 0, 128}));
    objective.type = 19;
    objective.text = "";
    objective.colourIndex = 4;
    objective.fontKey = kHudFont;
    objective.scale = 0.6f;
    objective.marginX = objective.marginY = 0.01f;
    Hud w;
    w.root = Hud::Container("hud", 0.0f, 0.0f);
    w.root.children = {gun, hidden(Hud::Container("jetpackContainer", 0.0f, 0.0f)), meters, secondary, gadget,
                       vehicle, objective};
    constexpr Hud::Colour kMarkers[4] = {{255, 255, 0, 255}, {247, 148, 29, 255}, {13, 0, 76, 255}, {0, 160, 0, 255}};
    for (int p = 0; p < 4; ++p) {
        const std::string name = "P" + std::to_string(p + 1);
        w.root.children.push_back(hidden(Hud::Image(name.c_str(), 0.0f, 0.0f, 0.03f, 0.05f, kMarkers[p])));
    }
    return w.Build();
}

// The level's impact table: the rounds (impact type 1, the guns' ammo
// type) and the feet on each of the arena's surfaces.
Bytes ImpactTableBytes() {
    test::IsmTable table;
    DemoBImpactCells(&table);
    return test::IsmImage(table);
}

// Gives the player the pistol in hand at the level's first tick.
Bytes EquipPacket() {
    Packet packet = Packet().Create("EquipCommand").Instance(kDemoBEquip).CreationFlags(kCreateAtOnce);
    packet.Section("EquipCommand").Command(EquipCommand::CMD_Target, test::GuidBytes(kDemoBPlayer).data(),
                                           CSystemCommands::GUID_SIZE);
    packet.U32(EquipCommand::CMD_RunAtStart, 1);
    packet.Command(EquipCommand::CMD_ActiveItem, test::GuidBytes(kDemoBPistol).data(), CSystemCommands::GUID_SIZE);
    return Create(packet);
}

bool DemoBLevel(Bytes* out, std::string* error) {
    const std::vector<Quad> quads = ArenaQuads();
    const Bytes world = EmptyWorldBytes({{kHalf, kWallHeight, kHalf}, {-kHalf, 0.0f, -kHalf}});
    const Bytes arena = ArenaMeshBytes(quads);
    const Bytes crate = CrateMeshBytes();
    const Bytes pistol = PistolMeshBytes();
    Bytes terrain;
    Bytes crateBody;
    Bytes ragdoll;
    if (world.empty() || arena.empty() || crate.empty() || pistol.empty()) {
        *error = std::string("maps/demoB/demoB.str: the engine refused to write the ") +
                 (world.empty() ? "world" : arena.empty() ? "arena" : crate.empty() ? "crate" : "pistol");
        return false;
    }
    const Bytes playerModel = FigureBytes("demob_player_model", {70, 100, 210, 255});
    const Bytes npcModel = FigureBytes("demob_npc_model", {200, 60, 50, 255});
    if (playerModel.empty() || npcModel.empty()) {
        *error = "maps/demoB/demoB.str: the engine refused to write a character's model";
        return false;
    }
    Bytes binding;
    Bytes audio;
    if (!DemoBAudioChunks(&audio, error)) return false;
    if (!TerrainBytes(quads, &terrain, error) || !PhysicsSampleBytes("crate", "the crate's body", &crateBody, error) ||
        !PhysicsSampleBytes("biped_ragdoll", "the player's ragdoll", &ragdoll, error) || !BindingBytes(&binding, error))
        return false;
    const Packet worldEntity = Packet().Create("CEntity").Instance(kDemoBWorldEntity);
    const Packet arenaEntity = Packet().Create("MeshBehavior").Instance(kDemoBArenaEntity).CreationFlags(kCreateAtOnce);
    const Packet start = Packet().Create("WayPoint").Instance(kDemoBStart).Section("WayPoint").Text(0, "start");
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // Half a metre up: they drop onto the ground as the level starts.
    const float crateA[3] = {-7.0f, 1.0f, 10.0f};
    const float crateB[3] = {7.0f, 1.0f, 10.0f};
    const test::ChunkStreamBuilder chunks =
        test::ChunkStreamBuilder()
            .Raw(EmbeddedAsset("demob_textures", kDemoBTextures, "qvID_ITXD", TextureDictionaryBytes()))
            .Raw(EmbeddedAsset("demob_world", kDemoBWorld, "qvID_WORLD", world))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(Placed(worldEntity, &kDemoBWorld, nullptr)))
            .Raw(EmbeddedAsset("demob_arena", kDemoBArenaMesh, "TOVU_MESH", arena))
            .Raw(EmbeddedAsset("demob_zone", kDemoBZoneTree, "BSP", ZoneTreeBytes()))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(Placed(arenaEntity, &kDemoBArenaMesh, origin)))
            .Raw(EmbeddedAsset("demob_terrain", kDemoBTerrain, "HKT", terrain))
            .Raw(EmbeddedAsset("demob_crate", kDemoBCrateMesh, "TOVU_MESH", crate))
            .Raw(EmbeddedAsset("demob_crate_body", kDemoBCrateBody, "HKO", crateBody))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Crate(kDemoBCrateA, crateA))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Crate(kDemoBCrateB, crateB))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, Create(Placed(start, nullptr, kDemoBStartPlace)))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, StartStreamSetPacket())
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, StartCheckpointPacket())
            .Raw(EmbeddedAsset("onfoot", kDemoBOnFootConfig, "CEC", test::OnFootConfig()))
            .Raw(EmbeddedAsset("demob_player_model", kDemoBPlayerModel, "TOVU_MESH", playerModel))
            .Raw(EmbeddedAsset("demob_player", kDemoBPlayerCharacter, "RCB", CharacterBytes(false)))
            .Raw(EmbeddedAsset("demob_player_ragdoll", kDemoBPlayerRagdoll, "HKR", ragdoll))
            .Raw(EmbeddedAsset("demob_biped_binding", kDemoBBipedBinding, "HKO", binding))
            .Raw(EmbeddedAsset("demob_player_bank", kDemoBPlayerBank, "BNK", CharacterBytes(true)))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, PlayerPacket())
            .Raw(audio)
            .Raw(EmbeddedAsset("demob_impacts", kDemoBImpacts, "ISM", ImpactTableBytes()))
            .Raw(EmbeddedAsset("demob_hud", kDemoBHud, "HUD", HudBytes()))
            .Raw(EmbeddedAsset("demob_pistol", kDemoBPistolMesh, "TOVU_MESH", pistol))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, PistolPacket())
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, EquipPacket())
            .Raw(EmbeddedAsset("demob_patrol", kDemoBPatrolGraph, "GRAPH", PatrolGraphBytes()))
            .Raw(EmbeddedAsset("demob_npc_model", kDemoBNpcModel, "TOVU_MESH", npcModel))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, NpcGunPacket())
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, CombatNpcPacket())
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, CoverNodePacket(kDemoBCoverA, crateA))
            .Chunk(SimManager::CREATE_ENTITY_CHUNK_ID, CoverNodePacket(kDemoBCoverB, crateB));
    *out = test::StreamFileWriter().AddKompak(chunks.Bytes()).Build().bytes;
    return true;
}

platform::input::PadScriptLine PadLine(uint32_t frame, int16_t lx, int16_t ly, int16_t rx, uint8_t trigger = 0,
                                       uint8_t aim = 0) {
    platform::input::PadScriptLine line;
    line.frame = frame;
    line.state.thumbLX = lx;
    line.state.thumbLY = ly;
    line.state.thumbRX = rx;
    line.state.analog[platform::input::kAnalogLeftTrigger] = aim;
    line.state.analog[platform::input::kAnalogRightTrigger] = trigger;
    return line;
}

}  // namespace

std::vector<std::vector<float>> DemoBArenaCorners() {
    std::vector<std::vector<float>> corners;
    for (const Quad& q : ArenaQuads()) {
        std::vector<float> quad;
        for (const QvV3d& c : q.corner) quad.insert(quad.end(), {c.x, c.y, c.z});
        corners.push_back(std::move(quad));
    }
    return corners;
}

std::string DemoBPadScript() {
    using platform::input::FormatPadScriptLine;
    constexpr int16_t kFull = 32767;
    constexpr uint8_t kPressed = 255;
    std::string text =
        "# demoB: stand 1 s, left stick forward 2 s, turn, aim at the NPC, three\n"
        "# shots, stop. frame port buttons a b x y black white lt rt lx ly rx ry\n";
    for (const platform::input::PadScriptLine& line : {
             PadLine(0, 0, 0, 0),
             PadLine(kDemoBWalkFrom, 0, kFull, 0),
             PadLine(kDemoBWalkFrom + 120, 0, 0, 0),
             PadLine(kDemoBWalkFrom + 130, 0, 0, kFull),  // turn
             PadLine(kDemoBWalkFrom + 160, 0, 0, 0),
             PadLine(kDemoBWalkFrom + 170, 0, 0, 0, 0, kPressed),  // aim
             PadLine(kDemoBWalkFrom + 190, 0, 0, 0, kPressed, kPressed),
             PadLine(kDemoBWalkFrom + 195, 0, 0, 0, 0, kPressed),
             PadLine(kDemoBWalkFrom + 215, 0, 0, 0, kPressed, kPressed),
             PadLine(kDemoBWalkFrom + 220, 0, 0, 0, 0, kPressed),
             PadLine(kDemoBWalkFrom + 240, 0, 0, 0, kPressed, kPressed),
             PadLine(kDemoBWalkFrom + 245, 0, 0, 0, 0, kPressed),
             PadLine(kDemoBWalkFrom + 265, 0, 0, 0),  // stop
         })
        text += FormatPadScriptLine(line);
    return text;
}

std::string DemoBFightPadScript() {
    using platform::input::FormatPadScriptLine;
    constexpr int16_t kFull = 32767;
    constexpr uint8_t kPressed = 255;
    std::string text =
        "# demoB fight: stand while the NPC patrols its ring, walk up the arena\n"
        "# until it sees the player, stop, aim, and fire a round every half\n"
        "# second. frame port buttons a b x y black white lt rt lx ly rx ry\n";
    std::vector<platform::input::PadScriptLine> lines = {
        PadLine(0, 0, 0, 0),
        PadLine(kDemoBFightWalkFrom, 0, kFull, 0),
        PadLine(kDemoBFightWalkFrom + kDemoBFightWalkFrames, 0, 0, 0),
        PadLine(kDemoBFightAimFrom, 0, 0, 0, 0, kPressed),
    };
    for (uint32_t shot = 0; shot < kDemoBFightShots; ++shot) {
        const uint32_t at = kDemoBFightFireFrom + shot * kDemoBFightShotEvery;
        lines.push_back(PadLine(at, 0, 0, 0, kPressed, kPressed));
        lines.push_back(PadLine(at + 5, 0, 0, 0, 0, kPressed));
    }
    lines.push_back(PadLine(kDemoBFightFireFrom + kDemoBFightShots * kDemoBFightShotEvery, 0, 0, 0, 0, kPressed));
    for (const platform::input::PadScriptLine& line : lines) text += FormatPadScriptLine(line);
    return text;
}

// A font as a stream carries it: a texture dictionary of its glyph texture,
// then the "MET" resource "<font>.met;<texture>" that finds the texture by
// name.
bool detail::FontResourceChunks(const std::string& source, const FontResource& resource, const std::string& stream,
                                std::vector<Bytes>* chunks, std::string* error) {
    const char* const kTexture = resource.texture;
    const std::string file = stream + ": the font " + std::string(resource.name) + " from " + source;
    std::ifstream in(source, std::ios::binary);
    const Bytes psf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
        *error = file + " cannot be read";
        return false;
    }
    fonttool::ConsoleFont console;
    std::string reason;
    std::unique_ptr<fonttool::BitmapFont> font;
    if (!fonttool::ReadPsf(psf.data(), psf.size(), &console, &reason) ||
        !(font = fonttool::BuildFont(console, kTexture, resource.baseline, &reason))) {
        *error = file + ": " + reason;
        return false;
    }
    QvRaster* raster = QvTextureGetRaster(font->texture);
    const uint8_t* pixels = raster != nullptr ? QvRasterLock(raster, 0, qvRASTERLOCKREAD) : nullptr;
    if (pixels == nullptr) {
        *error = file + ": its texture cannot be read back";
        return false;
    }
    itxd::TextureSpec spec;
    spec.name = kTexture;
    spec.width = QvRasterGetWidth(raster);
    spec.height = QvRasterGetHeight(raster);
    spec.hasAlpha = 1;
    const auto w = uint32_t(spec.width), h = uint32_t(spec.height);
    const int32_t stride = QvRasterGetStride(raster);
    spec.pixels.assign(itxd::LevelBytes(spec.deviceFormat, w, h, 1), 0);
    // The glyphs are white, opaque or clear: the channel order needs no swap.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            std::memcpy(&spec.pixels[size_t{platform::gfx::SwizzleIndex(x, y, w, h)} * 4],
                        pixels + size_t(y) * size_t(stride) + 4 * x, 4);
    QvRasterUnlock(raster);
    const Bytes dictionary =
        test::ChunkStreamBuilder().Chunk(itxd::kChunkType, itxd::WritePayload({spec})).Bytes();
    const Bytes metrics =
        WrittenBy([&](QvStream* stream) { return Qz2dFontStreamWrite(&font->font, stream) != nullptr; });
    if (metrics.empty()) {
        *error = file + ": the font writer refused it";
        return false;
    }
    const std::string name = std::string(resource.name) + ".met;" + kTexture;
    chunks->push_back(EmbeddedAsset(kTexture, resource.dictionaryId, "qvID_ITXD", dictionary));
    chunks->push_back(EmbeddedAsset(name.c_str(), resource.fontId, "MET", metrics));
    return true;
}

bool DemoBFiles(const std::string& fontSources, std::vector<SampleFile>* files, std::string* error) {
    Bytes level;
    std::vector<Bytes> fonts;
    if (!DemoBLevel(&level, error) || !UiFontChunks(fontSources, "maps/demoB/GlobalFolder.str", &fonts, error))
        return false;
    const std::string pads = DemoBPadScript();
    const std::string fight = DemoBFightPadScript();
    files->push_back({"maps/demoB/GlobalFolder.str", FlowSettingsStream(kDemoBFlowSettings, fonts)});
    files->push_back({"maps/demoB/demoB.str", std::move(level)});
    files->push_back(DemoBMusicFile());
    files->push_back({"pads/demoB.pad", Bytes(pads.begin(), pads.end())});
    files->push_back({"pads/demoB_fight.pad", Bytes(fight.begin(), fight.end())});
    return true;
}

}  // namespace sampledata
