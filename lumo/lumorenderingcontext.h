#pragma once

// The rendering context: the current placement matrix and colour transform
// while the player draws a frame or measures bounds, with two bounded stacks
// so that each nested instance concatenates its own transform and restores
// its parent's afterwards. Multiplying either one sends the new current value
// to the game (pfnSetVertexMatrix, pfnSetColourTransform); popping the matrix
// sends it again, popping the colour transform does not (the next multiply
// does). A push past a full stack or a pop of an empty one is reported and
// changes nothing. One record, no allocation; player thread only.

#include <cstdint>

#include "lumo/cih.h"
#include "lumo/lumoplayer.h"

// Left, top, right, bottom.
struct LumoRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// Cache-line aligned, with the stacks after the current values on lines of
// their own: every drawn item copies both transforms in and out, and a copy
// that straddles two lines costs a split access and a stalled reload.
struct alignas(64) LumoRenderingContext {
    static constexpr int32_t kStackEntries = 16;

    LumoRenderingContext() = default;

    // The stack operations run for every drawn item: they stay inline, their
    // faults reported out of line.
    void PushColourTransform() {
        if (nCXFormStack >= kStackEntries) return ReportFault("nCXFormStack < LUMO_ARRAYSIZE(aCXFormStack)");
        aCXFormStack[nCXFormStack++] = mColourTransform;
    }
    void PopColourTransform() {
        if (nCXFormStack <= 0) return ReportFault("nCXFormStack > 0");
        mColourTransform = aCXFormStack[--nCXFormStack];
    }
    // Multipliers multiply, offsets add; then the game sees the result.
    void MultiplyColourTransform(const LumoColourTransform& cxform) {
        for (int i = 0; i < 4; ++i) {
            mColourTransform.m[i] *= cxform.m[i];
            mColourTransform.m[4 + i] += cxform.m[4 + i];
        }
        if (gLumoFuncs.pfnSetColourTransform) gLumoFuncs.pfnSetColourTransform(mColourTransform.m);
    }
    // The current matrix, or the identity while nothing is pushed.
    void GetVertexMatrix(LumoMatrix2D* pMatrix) const;
    void PushVertexMatrix() {
        if (nVertexMatrixStack >= kStackEntries)
            return ReportFault("nVertexMatrixStack < LUMO_ARRAYSIZE(aVertexMatrixStack)");
        aVertexMatrixStack[nVertexMatrixStack++] = mMatrix;
    }
    void PopVertexMatrix() {
        if (nVertexMatrixStack <= 0) return ReportFault("nVertexMatrixStack > 0");
        mMatrix = aVertexMatrixStack[--nVertexMatrixStack];
        if (gLumoFuncs.pfnSetVertexMatrix) gLumoFuncs.pfnSetVertexMatrix(mMatrix.m);
    }
    void MultiplyVertexMatrix(const LumoMatrix2D& matrix) {
        ConcatMatrix(mMatrix, matrix, &mMatrix);
        if (gLumoFuncs.pfnSetVertexMatrix) gLumoFuncs.pfnSetVertexMatrix(mMatrix.m);
    }
    // Widens the bounds so that the rectangle's four corners, mapped through
    // the current matrix, lie inside.
    void GrowBoundsByRect(LumoRect* bounds, const LumoRect& rect) const;
    // The result maps a point through B, then A; it may alias either input.
    static void ConcatMatrix(const LumoMatrix2D& a, const LumoMatrix2D& b, LumoMatrix2D* result) {
        if (!result) return ReportFault("result");
        // Read both inputs whole before writing: the result may be either.
        const float* A = a.m;
        const float* B = b.m;
        const LumoMatrix2D out{{A[0] * B[0] + A[2] * B[1], A[1] * B[0] + A[3] * B[1], A[0] * B[2] + A[2] * B[3],
                                A[1] * B[2] + A[3] * B[3], A[0] * B[4] + A[2] * B[5] + A[4],
                                A[1] * B[4] + A[3] * B[5] + A[5]}};
        *result = out;
    }

    bool IsBalanced() const { return nCXFormStack == 0 && nVertexMatrixStack == 0; }

    LumoColourTransform mColourTransform;
    LumoMatrix2D mMatrix;
    alignas(64) LumoColourTransform aCXFormStack[kStackEntries];
    LumoMatrix2D aVertexMatrixStack[kStackEntries];
    int32_t nCXFormStack = 0;
    int32_t nVertexMatrixStack = 0;

private:
    // A guard that failed: reported where assertions are kept.
    [[gnu::cold]] static void ReportFault(const char* message);
};

// The player's one context, made by the global values' start-up.
extern LumoRenderingContext* gpLumoRenderingContext;
