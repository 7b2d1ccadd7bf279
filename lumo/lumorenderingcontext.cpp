// The rendering context's stacks, concatenation and bounds.
#include "lumo/lumorenderingcontext.h"

#include "lumo/lumoplayer.h"

LumoRenderingContext* gpLumoRenderingContext = nullptr;

void LumoRenderingContext::PushColourTransform() {
    LUMO_CHECK_MSG(nCXFormStack < kStackEntries, "nCXFormStack < LUMO_ARRAYSIZE(aCXFormStack)", );
    aCXFormStack[nCXFormStack++] = mColourTransform;
}

void LumoRenderingContext::PopColourTransform() {
    LUMO_CHECK_MSG(nCXFormStack > 0, "nCXFormStack > 0", );
    mColourTransform = aCXFormStack[--nCXFormStack];
}

void LumoRenderingContext::MultiplyColourTransform(const LumoColourTransform& cxform) {
    for (int i = 0; i < 4; ++i) {
        mColourTransform.m[i] *= cxform.m[i];
        mColourTransform.m[4 + i] += cxform.m[4 + i];
    }
    if (gLumoFuncs.pfnSetColourTransform) gLumoFuncs.pfnSetColourTransform(mColourTransform.m);
}

void LumoRenderingContext::GetVertexMatrix(LumoMatrix2D* pMatrix) const {
    LUMO_CHECK_MSG(pMatrix, "pMatrix", );
    *pMatrix = nVertexMatrixStack == 0 ? LumoMatrix2D{} : mMatrix;
}

void LumoRenderingContext::PushVertexMatrix() {
    LUMO_CHECK_MSG(nVertexMatrixStack < kStackEntries, "nVertexMatrixStack < LUMO_ARRAYSIZE(aVertexMatrixStack)", );
    aVertexMatrixStack[nVertexMatrixStack++] = mMatrix;
}

void LumoRenderingContext::PopVertexMatrix() {
    LUMO_CHECK_MSG(nVertexMatrixStack > 0, "nVertexMatrixStack > 0", );
    mMatrix = aVertexMatrixStack[--nVertexMatrixStack];
    if (gLumoFuncs.pfnSetVertexMatrix) gLumoFuncs.pfnSetVertexMatrix(mMatrix.m);
}

void LumoRenderingContext::MultiplyVertexMatrix(const LumoMatrix2D& matrix) {
    ConcatMatrix(mMatrix, matrix, &mMatrix);
    if (gLumoFuncs.pfnSetVertexMatrix) gLumoFuncs.pfnSetVertexMatrix(mMatrix.m);
}

void LumoRenderingContext::GrowBoundsByRect(LumoRect* bounds, const LumoRect& rect) const {
    LUMO_CHECK(bounds, );
    const float corners[4][2] = {
        {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
    const float* m = mMatrix.m;
    for (const auto& corner : corners) {
        const float x = m[0] * corner[0] + m[2] * corner[1] + m[4];
        const float y = m[1] * corner[0] + m[3] * corner[1] + m[5];
        if (x < bounds->left) bounds->left = x;
        if (x > bounds->right) bounds->right = x;
        if (y < bounds->top) bounds->top = y;
        if (y > bounds->bottom) bounds->bottom = y;
    }
}

void LumoRenderingContext::ConcatMatrix(const LumoMatrix2D& a, const LumoMatrix2D& b, LumoMatrix2D* result) {
    LUMO_CHECK(result, );
    // Read both inputs whole before writing: the result may be either.
    const float* A = a.m;
    const float* B = b.m;
    const LumoMatrix2D out{{A[0] * B[0] + A[2] * B[1], A[1] * B[0] + A[3] * B[1], A[0] * B[2] + A[2] * B[3],
                            A[1] * B[2] + A[3] * B[3], A[0] * B[4] + A[2] * B[5] + A[4],
                            A[1] * B[4] + A[3] * B[5] + A[5]}};
    *result = out;
}
