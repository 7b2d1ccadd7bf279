// The utility library's matrix helpers.
#include "platform/gfx/d3dx.h"

#include <cmath>

namespace platform::gfx {

namespace {

D3DVECTOR Normalised(const D3DVECTOR& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated test so that a NaN length also gives the zero vector.
    if (!(length > 0.0f)) return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    // Built in a local because `out` may be m1 or m2, whose elements are still being read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m1->m[i][0] * m2->m[0][j] + m1->m[i][1] * m2->m[1][j] +
                        m1->m[i][2] * m2->m[2][j] + m1->m[i][3] * m2->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = D3DXMATRIX{};
    out->m[0][0] = 2.0f / w;
    out->m[1][1] = 2.0f / h;
    // With row vectors depth becomes z * m[2][2] + m[3][2]: for zn 1 and zf 5 that is 0.25z -
    // 0.25, taking 1 to 0 and 5 to 1. zn and zf must differ.
    out->m[2][2] = 1.0f / (zf - zn);
    out->m[3][2] = zn / (zn - zf);
    out->m[3][3] = 1.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    const D3DVECTOR z = Normalised({at->x - eye->x, at->y - eye->y, at->z - eye->z});
    // Normalised since `up` need be neither unit length nor square to z.
    const D3DVECTOR x = Normalised(Cross(*up, z));
    // Already unit length, as z and x are perpendicular units.
    const D3DVECTOR y = Cross(z, x);
    const D3DVECTOR axes[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        out->m[0][c] = axes[c].x;
        out->m[1][c] = axes[c].y;
        out->m[2][c] = axes[c].z;
        // Moves the eye to the origin: an eye at (0, 0, -5) facing +z gives m[3][2] = 5.
        out->m[3][c] = -Dot(axes[c], *eye);
    }
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
    out->m[3][3] = 1.0f;
    return out;
}

}  // namespace platform::gfx
