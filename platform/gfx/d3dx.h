#pragma once

// The utility library's matrix helpers: row vectors (a point times the
// matrix), left-handed frames. Each answers `out`; `out` may be one of the
// inputs. Pure functions; any thread.

#include "platform/gfx/d3dtypes.h"

namespace platform::gfx {

using D3DXMATRIX = D3DMATRIX;
using D3DXVECTOR3 = D3DVECTOR;

// m1 then m2: out = m1 x m2.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
// An orthographic projection of a w x h view centred on the axis, depths
// zn..zf to 0..1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// A view from `eye` looking at `at`, `up` giving the vertical; z runs
// towards `at`. A degenerate frame (eye on at, up along the view) gives
// zero axes, as the normalisation of a zero vector leaves it zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);

}  // namespace platform::gfx
