#include "vandre/driver/xbox/qvxbpipe.h"

void* _qvRenderPipelineOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    return instance;
}

void* _qvRenderPipelineClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    return instance;
}

void* _qvIm3DOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) { return instance; }

void* _qvIm3DClose(void* instance, int32_t /*offset*/, int32_t /*size*/) { return instance; }

int32_t _qvPipeAttach() { return 1; }
