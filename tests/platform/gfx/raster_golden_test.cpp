// Scenes through the whole fixed-function path, checked against goldens
// (tests/data/gfx; rewrite with HALDEN_WRITE_GOLDENS=1 and check by eye).
// Each scene is drawn three times, through the span routines the states
// choose, through the one-pixel path alone and through the span routines'
// SSE2 build: all must give the golden's bytes.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/raster.h"
#include "tests/platform/gfx/rasterfixture.h"

namespace gfxtest {
namespace {

// The 4:3 size sets both the back buffer and the aspect ratio of the projection, so a change here
// alters each golden.
constexpr uint32_t kWidth = 128, kHeight = 96;

gfx::D3DMATRIX Identity() {
    gfx::D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}

// Left-handed perspective, as the game's cameras build it.
gfx::D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf) {
    // Points are row vectors, so m[2][3] = 1 copies view depth into w. Depth after the division
    // runs from 0 at zn to 1 at zf: with 0.5 and 100, z = 0.5 gives 0 and z = 100 gives 100 / 100.
    // Equal planes would divide by zero.
    gfx::D3DMATRIX m{};
    const float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
    m.m[0][0] = xs;
    m.m[1][1] = ys;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

// A camera at `eye`, pitched down by `pitch` radians, looking along +z.
gfx::D3DMATRIX View(float ex, float ey, float ez, float pitch) {
    // With row vectors, y' = y * c + z * s and z' = z * c - y * s. The direction (0, -s, c), ahead
    // and down, therefore maps to (0, 0, 1), the middle of the picture.
    const float c = std::cos(pitch), s = std::sin(pitch);
    gfx::D3DMATRIX m = Identity();
    // Translate by -eye, then rotate about x so +z tips downward.
    m.m[1][1] = c, m.m[1][2] = -s;
    m.m[2][1] = s, m.m[2][2] = c;
    const float t[3] = {-ex, -ey, -ez};
    // The translation row is -eye taken through the rotation above, so those entries must already
    // be set. For eye (0, 2, -1) and pitch 0.35 it comes to about (0, -1.54, 1.63), which puts the
    // world origin 1.63 in front of the camera and below its axis.
    for (int j = 0; j < 3; ++j) m.m[3][j] = t[0] * m.m[0][j] + t[1] * m.m[1][j] + t[2] * m.m[2][j];
    return m;
}

// The values index the name table in PathName, so the two must keep the same order.
enum Path { kSpanRoutines, kOnePixelPath, kBaselineVectors };

// Adds a camera, a projection and a few shapes to the raster fixture. The parameter selects only
// how pixels are computed, never what is drawn, and golden names do not include it. All runs of a
// scene are thus held to one image.
class GoldenTest : public RasterTest, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override {
        // Both switches are set in each run, and kSpanRoutines leaves both off. They come before
        // the device is made, so nothing is drawn on another path.
        gfx::ForceGeneralPath(GetParam() == kOnePixelPath);
        gfx::ForceBaselineVectors(GetParam() == kBaselineVectors);
        MakeDevice(kWidth, kHeight);
        gfx::D3DMATRIX p = Perspective(1.0f, static_cast<float>(kWidth) / kHeight, 0.5f, 100.0f);
        gfx::D3DDevice_SetTransform(gfx::D3DTS_PROJECTION, &p);
        // This colour is the background of the goldens wherever no geometry covers it.
        Clear(0xFF203040);
    }
    void TearDown() override {
        // The device goes first, while the chosen path is still in force. The switches are global
        // and outlive the fixture, so they are put back for whatever test runs next.
        RasterTest::TearDown();
        gfx::ForceGeneralPath(false);
        gfx::ForceBaselineVectors(false);
    }
    void Camera(float ex, float ey, float ez, float pitch) {
        gfx::D3DMATRIX v = View(ex, ey, ez, pitch);
        gfx::D3DDevice_SetTransform(gfx::D3DTS_VIEW, &v);
    }
    // A checkerboard of `cells` x `cells` over `side` texels, with its mip chain.
    gfx::D3DTexture* Checker(uint32_t side, uint32_t cells, uint32_t levels) {
        return Texture(gfx::D3DFMT_A8R8G8B8, side, side, levels,
                       [side, cells](uint32_t x, uint32_t y, uint32_t level) {
                           // Squares shrink with the level. For side 32 and 8 cells they are 4, 2
                           // and 1 texels wide at levels 0 to 2, and from level 3 the quotient is
                           // 0. Those levels become one flat grey, which also avoids dividing by
                           // zero below.
                           const uint32_t cell = (side >> level) / cells;
                           if (cell == 0) return 0xFF8C8C8Cu;
                           return ((x / cell + y / cell) & 1) ? 0xFFF0F0F0u : 0xFF283C78u;
                       });
    }
    void Floor() {
        struct V {
            float x, y, z, u, v;
        };
        // The floor is 40 wide and 60 deep. Texture coordinates reach 10 and 15, so the texture
        // repeats every 4 units both ways and relies on wrapping.
        const V quad[6] = {{-20, 0, 0, 0, 0},    {20, 0, 0, 10, 0},  {20, 0, 60, 10, 15},
                           {-20, 0, 0, 0, 0},    {20, 0, 60, 10, 15}, {-20, 0, 60, 0, 15}};
        // The format code must describe V exactly, position and then one pair of coordinates,
        // because the draw reads raw memory with sizeof(V) as its stride.
        gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ | gfx::D3DFVF_TEX1);
        // The count is in vertices, 6, and not in triangles.
        ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 6, quad, sizeof(V)),
                  gfx::D3D_OK);
    }
    void FloorScene() {
        // From this camera the floor's near edge lies at depth 1.63 and its far edge at about 58,
        // both inside the 0.5 to 100 range, so neither plane cuts it.
        Camera(0, 2, -1, 0.35f);
        // Six levels are the full chain for side 32, from 32 x 32 down to 1 x 1. With linear
        // filtering between levels the checks fade into grey in the distance.
        gfx::D3DTexture* checker = Checker(32, 8, 6);
        TextureStage0(checker);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_LINEAR);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, gfx::D3DTEXF_LINEAR);
        Floor();
    }
    // A unit sphere of 16 bands and 24 segments, with normals (and, when
    // asked, one texture set from its longitude and latitude).
    void Sphere(float cx, float cy, float cz, float radius) {
        // First builds a grid of 17 by 25 points, then expands it into separate triangles. The
        // last column repeats the first at angle 2 pi, so the segment loop needs no wrap-around.
        struct V {
            float x, y, z, nx, ny, nz;
        };
        std::vector<V> rows;
        const int bands = 16, segments = 24;
        for (int b = 0; b <= bands; ++b)
            for (int s = 0; s <= segments; ++s) {
                const float theta = 3.14159265f * b / bands, phi = 6.2831853f * s / segments;
                const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                            nz = std::sin(theta) * std::sin(phi);
                // The normal is the unit direction from the centre and does not depend on the
                // radius, which scales only the position.
                rows.push_back({cx + radius * nx, cy + radius * ny, cz + radius * nz, nx, ny, nz});
            }
        std::vector<V> list;
        for (int b = 0; b < bands; ++b)
            for (int s = 0; s < segments; ++s) {
                // A row holds segments + 1 points, so that is the step from one band to the next.
                // Here a and c are neighbours on the upper ring, d and e the points below them.
                const V& a = rows[b * (segments + 1) + s];
                const V& c = rows[b * (segments + 1) + s + 1];
                const V& d = rows[(b + 1) * (segments + 1) + s];
                const V& e = rows[(b + 1) * (segments + 1) + s + 1];
                // Both triangles turn the same way round, so culling treats them alike. In the top
                // band a and c are the same pole point, and the first triangle has no area. In all
                // 16 * 24 * 6 = 2304 vertices are drawn.
                for (const V* v : {&a, &c, &d, &c, &e, &d}) list.push_back(*v);
            }
        gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL);
        ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST,
                                                static_cast<uint32_t>(list.size()), list.data(),
                                                sizeof(V)),
                  gfx::D3D_OK);
    }
    // Render states are 32-bit words, and float states take the bit pattern of the value. 3.0f has
    // to arrive as 0x40400000; a plain conversion would pass the integer 3.
    void SetFloat(uint32_t state, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        gfx::D3DDevice_SetRenderState(state, bits);
    }
};

TEST_P(GoldenTest, PerspectiveCheckerboardFloor) {
    FloorScene();
    EXPECT_TRUE(test::MatchesGolden("floor", Frame()));
}

TEST_P(GoldenTest, LinearAndExponentialFog) {
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGCOLOR, 0xFFB0B8C8);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGTABLEMODE, gfx::D3DFOG_LINEAR);
    // Linear fog leaves colours alone up to 3 and replaces them fully from 30, so halfway, at
    // 16.5, floor and fog colour mix equally.
    SetFloat(gfx::D3DRS_FOGSTART, 3.0f);
    SetFloat(gfx::D3DRS_FOGEND, 30.0f);
    FloorScene();
    EXPECT_TRUE(test::MatchesGolden("fog_linear", Frame()));
    // The frame still holds the linear picture. Camera, texture, filters and fog colour stay set
    // on the device, so only the fog mode, the density and the floor itself follow.
    Clear(0xFF203040);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_FOGTABLEMODE, gfx::D3DFOG_EXP);
    // The floor's share falls as e to the power of -density * distance: at distance 10 that is
    // e^-1.2, about 0.30.
    SetFloat(gfx::D3DRS_FOGDENSITY, 0.12f);
    Floor();
    EXPECT_TRUE(test::MatchesGolden("fog_exp", Frame()));
}

TEST_P(GoldenTest, SphereLitByDirectionalPointAndSpotLights) {
    Camera(0, 0, -4, 0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_LIGHTING, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_NORMALIZENORMALS, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_AMBIENT, 0xFF101010);
    gfx::D3DMATERIAL8 material{};
    material.Diffuse = {0.9f, 0.9f, 0.9f, 1};
    material.Ambient = {1, 1, 1, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 20;
    gfx::D3DDevice_SetMaterial(&material);
    // Value initialisation zeroes each field not set below. The point and spot lights therefore
    // have no specular colour, and the highlight comes from the directional light alone.
    gfx::D3DLIGHT8 directional{};
    directional.Type = gfx::D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = {0.7f, 0.2f, 0.2f, 1};
    directional.Specular = {0.5f, 0.5f, 0.5f, 1};
    // This vector has length 1.73, not 1, so the lighting must normalise it to give the right
    // brightness.
    directional.Direction = {1, -1, 1};
    gfx::D3DLIGHT8 point{};
    point.Type = gfx::D3DLIGHT_POINT;
    point.Diffuse = {0.2f, 0.8f, 0.2f, 1};
    point.Position = {-2.5f, 1, -1};
    point.Range = 10;
    // Attenuation is 1 / (0.2 + 0.2 * d), which exceeds 1 closer than distance 4. The nearest
    // point of the sphere is about 1.57 away and gets a factor of 1.94; its green, 0.8 * 0.9 *
    // 1.94, is about 1.4 and has to be clamped.
    point.Attenuation0 = 0.2f;
    point.Attenuation1 = 0.2f;
    gfx::D3DLIGHT8 spot{};
    spot.Type = gfx::D3DLIGHT_SPOT;
    spot.Diffuse = {0.3f, 0.4f, 1.0f, 1};
    spot.Position = {0, -3, -2};
    spot.Direction = {0, 1, 0.6f};
    spot.Range = 20;
    spot.Attenuation0 = 1;
    // Theta and Phi are full cone angles in radians: full light within 0.2 of the axis, none
    // beyond 0.45, and a ramp between them. The axis passes close to the sphere's centre, so the
    // lit patch and its soft edge fall on the sphere.
    spot.Theta = 0.4f;
    spot.Phi = 0.9f;
    spot.Falloff = 1;
    const gfx::D3DLIGHT8 lights[3] = {directional, point, spot};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(gfx::D3DDevice_SetLight(i, &lights[i]), gfx::D3D_OK);
        ASSERT_EQ(gfx::D3DDevice_LightEnable(i, true), gfx::D3D_OK);
    }
    Sphere(0, 0, 0, 1.3f);
    EXPECT_TRUE(test::MatchesGolden("sphere_lit", Frame()));
}

TEST_P(GoldenTest, TwoStageLightmap) {
    Camera(0, 0, -3, 0);
    gfx::D3DTexture* base = Checker(16, 4, 1);
    gfx::D3DTexture* lightmap = Texture(gfx::D3DFMT_A8R8G8B8, 16, 16, 1, [](uint32_t x, uint32_t y, uint32_t) {
        // The pattern is centred between texels 7 and 8. Brightness falls linearly with the
        // distance but never below 0.15: a middle texel gets v = 234, while a corner, 10.6 away,
        // would go negative and gets 38.
        const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
        const float l = std::max(0.15f, 1.0f - std::sqrt(dx * dx + dy * dy) / 9.0f);
        const uint32_t v = static_cast<uint32_t>(l * 255);
        // Green takes three quarters of the red value and blue half, which gives the light a warm
        // tint.
        return 0xFF000000u | v << 16 | (v * 3 / 4) << 8 | v / 2;
    });
    TextureStage0(base);
    gfx::D3DDevice_SetTexture(1, lightmap);
    // Stage 1 multiplies its own texture by what stage 0 produced, so the lightmap darkens the
    // checkerboard.
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_COLORARG2, gfx::D3DTA_CURRENT);
    // The lightmap reads the second coordinate pair, which spans it once over the wall; the first
    // pair runs to 2 and repeats the checkerboard.
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, 1);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
    gfx::D3DDevice_SetTextureStageState(1, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_LINEAR);
    struct V {
        float x, y, z, u0, v0, u1, v1;
    };
    // A wall turned 30 degrees away on its right side.
    const V wall[4] = {{-1.6f, 1.2f, -0.5f, 0, 0, 0, 0},
                       {1.6f, 1.2f, 1.3f, 2, 0, 1, 0},
                       {1.6f, -1.2f, 1.3f, 2, 2, 1, 1},
                       {-1.6f, -1.2f, -0.5f, 0, 2, 0, 1}};
    // The format code keeps the number of coordinate sets in a field whose unit is D3DFVF_TEX1, so
    // twice that value means two sets.
    gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ | 2 * gfx::D3DFVF_TEX1);
    ASSERT_EQ(gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, wall, sizeof(V)), gfx::D3D_OK);
    EXPECT_TRUE(test::MatchesGolden("lightmap", Frame()));
}

TEST_P(GoldenTest, CameraSpaceNormalAndReflectionTexgen) {
    Camera(0, 0, -4, 0);
    // Normals through a COUNT2 transform that maps -1..1 to 0..1 into a
    // colour ramp texture.
    gfx::D3DTexture* ramp = Texture(gfx::D3DFMT_A8R8G8B8, 16, 16, 1, [](uint32_t x, uint32_t y, uint32_t) {
        // Red grows with u and green with v, by 17 per texel so that texel 15 reaches 255. Colours
        // on the sphere can thus be read back as normals.
        return 0xFF000000u | (x * 17) << 16 | (y * 17) << 8 | 0x60;
    });
    TextureStage0(ramp);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
    // Normals at the silhouette map to exactly 0 or 1. With wrapping, linear filtering there would
    // blend in the opposite edge of the ramp.
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX,
                                        gfx::D3DTSS_TCI_CAMERASPACENORMAL);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 2);
    gfx::D3DMATRIX half = Identity();
    // Gives u = 0.5 * x + 0.5 and v = 0.5 - 0.5 * y, the minus because v runs downwards. A normal
    // facing the camera, (0, 0, -1), lands in the middle at (0.5, 0.5), and one pointing up at
    // (0.5, 0).
    half.m[0][0] = 0.5f, half.m[1][1] = -0.5f, half.m[3][0] = 0.5f, half.m[3][1] = 0.5f;
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0, &half);
    Sphere(-1.2f, 0, 0, 1.0f);

    // Reflection vectors through a COUNT3 rotation into a cube map.
    const uint32_t faces[6] = {0xFFE04040, 0xFF40E040, 0xFF4040E0,
                               0xFFE0E040, 0xFF40E0E0, 0xFFE040E0};
    gfx::D3DCubeTexture* cube = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateCubeTexture(8, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &cube), gfx::D3D_OK);
    textures_.push_back(cube);
    for (uint32_t face = 0; face < 6; ++face) {
        gfx::D3DLOCKED_RECT locked{};
        ASSERT_EQ(gfx::D3DCubeTexture_LockRect(cube, face, 0, &locked, nullptr, 0), gfx::D3D_OK);
        for (uint32_t i = 0; i < 64; ++i) {
            // Here i counts texels in memory, which for this format is swizzled order: bit 0 is x0
            // and bit 3 is y1. Bright and dim columns alternate and swap every two rows. Dimming
            // clears the top bit of each colour channel, so 0xE0 becomes 0x60 and 0x40 stays.
            const uint32_t texel = ((i ^ i >> 3) & 1) ? faces[face] : (faces[face] & 0xFF7F7F7F);
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + 4 * i, &texel, 4);
        }
    }
    TextureStage0(cube);
    // Point sampling keeps the face patterns sharp, so a wrong face or texel is plain to see.
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_POINT);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX,
                                        gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, 3);
    gfx::D3DMATRIX turn = Identity();
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // A turn of 0.5 radians about y. It must replace the scale and offset left in the same
    // transform slot, which would otherwise distort the reflection vectors.
    turn.m[0][0] = c, turn.m[0][2] = -s, turn.m[2][0] = s, turn.m[2][2] = c;
    gfx::D3DDevice_SetTransform(gfx::D3DTS_TEXTURE0, &turn);
    // The spheres are centred 2.4 apart with radius 1, so they do not touch and one golden holds
    // both kinds of generated coordinates.
    Sphere(1.2f, 0, 0, 1.0f);
    EXPECT_TRUE(test::MatchesGolden("texgen", Frame()));
}

// The name becomes part of the test's name, so each must be unique and made of letters, digits or
// underscores.
std::string PathName(const ::testing::TestParamInfo<Path>& info) {
    static const char* const kNames[] = {"SpanRoutines", "OnePixelPath", "BaselineVectors"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Paths, GoldenTest, ::testing::Values(kSpanRoutines, kOnePixelPath, kBaselineVectors),
                         PathName);

}  // namespace
}  // namespace gfxtest
