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

// Left, top, right, bottom.
struct LumoRect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

struct LumoRenderingContext {
    static constexpr int32_t kStackEntries = 16;

    LumoRenderingContext() = default;

    void PushColourTransform();
    void PopColourTransform();
    // Multipliers multiply, offsets add; then the game sees the result.
    void MultiplyColourTransform(const LumoColourTransform& cxform);
    // The current matrix, or the identity while nothing is pushed.
    void GetVertexMatrix(LumoMatrix2D* pMatrix) const;
    void PushVertexMatrix();
    void PopVertexMatrix();
    void MultiplyVertexMatrix(const LumoMatrix2D& matrix);
    // Widens the bounds so that the rectangle's four corners, mapped through
    // the current matrix, lie inside.
    void GrowBoundsByRect(LumoRect* bounds, const LumoRect& rect) const;
    // The result maps a point through B, then A; it may alias either input.
    static void ConcatMatrix(const LumoMatrix2D& a, const LumoMatrix2D& b, LumoMatrix2D* result);

    bool IsBalanced() const { return nCXFormStack == 0 && nVertexMatrixStack == 0; }

    LumoColourTransform mColourTransform;
    LumoMatrix2D mMatrix;
    LumoColourTransform aCXFormStack[kStackEntries];
    LumoMatrix2D aVertexMatrixStack[kStackEntries];
    int32_t nCXFormStack = 0;
    int32_t nVertexMatrixStack = 0;
};

// The player's one context, made by the global values' start-up.
extern LumoRenderingContext* gpLumoRenderingContext;
