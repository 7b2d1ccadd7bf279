#pragma once

// The ZAV codec's factory. The codec itself is not built yet: the factory
// answers null, so the chunk stream refuses a ZAV movie as not a ZAV file.

#include "vidra/source/decoder/cmn/vidrabase.h"

namespace Vidra {

CODEC* CreateZAVCodec();

}  // namespace Vidra
