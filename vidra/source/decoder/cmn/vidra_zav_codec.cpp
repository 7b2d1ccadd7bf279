#include "vidra/source/decoder/cmn/vidra_zav_codec.h"

namespace Vidra {

CODEC* CreateZAVCodec() { return nullptr; }

}  // namespace Vidra
