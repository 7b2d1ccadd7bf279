// The layer III core's granule decoding.
#include <cstring>

#include "audio/snd/codec/mpegl3.h"
#include "audio/snd/codec/sndcodec.h"

namespace Snd {

CMpegLayer3Base::CMpegLayer3Base() { m_overlap = nullptr; }

CMpegLayer3Base::~CMpegLayer3Base() {
    if (m_overlap != nullptr && SNDCODEC_hooks().free != nullptr) SNDCODEC_hooks().free(m_overlap);
    m_overlap = nullptr;
}

void CMpegLayer3Base::DecodeGranule1(float* out) { DecodeGranule(out, 1); }
void CMpegLayer3Base::DecodeGranule2(float* out) { DecodeGranule(out, 2); }

void CMpegLayer3Base::DecodeGranule(float* out, int32_t channels) {
    std::memset(out, 0, static_cast<size_t>(channels) * MPEG_GRANULE * sizeof(float));
    AlignByte();
    m_payloadLength = static_cast<uint32_t>((BitPos() + 7) / 8);
}

}  // namespace Snd
