// The utility library's matrices, checked on points whose images are known.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/d3dx.h"

namespace gfx = platform::gfx;

namespace {

gfx::D3DVECTOR Transform(const gfx::D3DXMATRIX& m, float x, float y, float z) {
    const float w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    return {(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0]) / w,
            (x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1]) / w,
            (x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]) / w};
}

void ExpectPoint(const gfx::D3DVECTOR& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

}  // namespace

TEST(D3DXMatrixTest, LookAtOrthoAndTheirProduct) {
    gfx::D3DXMATRIX view, projection, both;
    const gfx::D3DXVECTOR3 eye{5, 0, 0}, at{0, 0, 0}, up{0, 1, 0};
    ASSERT_EQ(gfx::D3DXMatrixLookAtLH(&view, &eye, &at, &up), &view);
    // Looking down -x from +x: z runs towards the origin, x to +z (left-handed).
    ExpectPoint(Transform(view, 0, 0, 0), 0, 0, 5);
    ExpectPoint(Transform(view, 0, 0, 1), 1, 0, 5);
    ExpectPoint(Transform(view, 0, 2, 0), 0, 2, 5);

    gfx::D3DXMatrixOrthoLH(&projection, 640, 480, 1, 101);
    ExpectPoint(Transform(projection, 320, -240, 51), 1, -1, 0.5f);
    ExpectPoint(Transform(projection, 0, 0, 1), 0, 0, 0);

    gfx::D3DXMatrixMultiply(&both, &view, &projection);
    ExpectPoint(Transform(both, 0, 0, 64), 0.2f, 0, 0.04f);
    // The output may be an input.
    gfx::D3DXMatrixMultiply(&view, &view, &projection);
    EXPECT_EQ(0, std::memcmp(&view, &both, sizeof both));
}
