/*
 * Both callbacks return the instance they were given and touch nothing.
 */
#include "vandre/driver/xbox/qvxbpipe.h"

void* _qvIm3DOpen(void* instance, int32_t /*offset*/, int32_t /*size*/) { return instance; }

void* _qvIm3DClose(void* instance, int32_t /*offset*/, int32_t /*size*/) { return instance; }
