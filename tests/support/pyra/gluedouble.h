#pragma once

// The glue the effects library leaves to the program (the graphics module's
// set-up and the display lists), recorded for tests and fuzz targets.

#include <cstdint>
#include <vector>

#include "pyra/src/glue/vfxglue.h"

namespace test {

struct GlueRecord {
    struct Element {
        VFXRenderCallback callback;
        void* data;
        int32_t layer;
        float sortKey;
        TOVU::QpDisplayList* list;
    };
    int inits = 0;
    int shutdowns = 0;
    std::vector<Element> elements;
};

// The one record; tests reset it.
GlueRecord& Glue();

}  // namespace test
