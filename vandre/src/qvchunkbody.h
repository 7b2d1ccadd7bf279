#pragma once

// A chunk's payload copied out of a stream and read through a memory stream
// of its own, so that a reader given a chunk cannot run past it into the
// next one. Take refuses (reporting `what` and the sizes) a length the source
// stream cannot still give, before anything is allocated.

#include <cstdint>
#include <vector>

#include "vandre/src/qvstream.h"

class QvChunkBody {
public:
    QvChunkBody() = default;
    QvChunkBody(const QvChunkBody&) = delete;
    QvChunkBody& operator=(const QvChunkBody&) = delete;
    ~QvChunkBody() {
        if (m_pStream != nullptr) QvStreamClose(m_pStream, nullptr);
    }

    bool Take(QvStream* stream, uint32_t length, const char* what) {
        if (!_qvStreamCanGive(stream, length, what)) return false;
        m_bytes.resize(length);
        if (length > 0 && QvStreamRead(stream, m_bytes.data(), length) != length) return false;
        m_block = {m_bytes.data(), length};
        m_pStream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &m_block);
        return m_pStream != nullptr;
    }
    QvStream* Stream() const { return m_pStream; }

private:
    std::vector<uint8_t> m_bytes;
    QvMemoryBlock m_block = {nullptr, 0};
    QvStream* m_pStream = nullptr;
};
