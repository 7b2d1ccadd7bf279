// The rendering context's stacks, concatenation and bounds.
#include "lumo/lumorenderingcontext.h"

#include "lumo/lumoplayer.h"

LumoRenderingContext* gpLumoRenderingContext = nullptr;

void LumoRenderingContext::ReportFault(const char* message) { LUMO_REPORT(message); }

void LumoRenderingContext::GetVertexMatrix(LumoMatrix2D* pMatrix) const {
    LUMO_CHECK_MSG(pMatrix, , "pMatrix");
    *pMatrix = nVertexMatrixStack == 0 ? LumoMatrix2D{} : mMatrix;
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
