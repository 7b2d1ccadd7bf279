#include "framework/core/streammanager/streammanager.h"

#include "common/assert.h"

int32_t StreamManager::RegisterCompressor(ICompressor* pCompressor) {
    ZU_ASSERT(pCompressor);
    if (pCompressor == nullptr) return -1;
    for (uint32_t i = 0; i < m_compressorArr.Size(); ++i)
        if (m_compressorArr[i] == pCompressor) return static_cast<int32_t>(i);
    for (uint32_t i = 0; i < m_compressorArr.Size(); ++i) {
        ZU_ASSERT(m_compressorArr[i]->GetID() != pCompressor->GetID());
        // Two compressors under one id would make the sections ambiguous.
        if (m_compressorArr[i]->GetID() == pCompressor->GetID()) return -1;
    }
    const uint32_t before = m_compressorArr.Size();
    ZU_VERIFY(m_compressorArr.Add(pCompressor));
    return m_compressorArr.Size() == before ? -1 : 0;
}

ICompressor* StreamManager::FindCompressor(uint32_t compressionID) {
    for (uint32_t i = 0; i < m_compressorArr.Size(); ++i)
        if (m_compressorArr[i]->GetID() == compressionID) return m_compressorArr[i];
    return nullptr;
}

bool StreamManager::DecompressSection(StreamSectionRT& rtSection, const StreamSection& section,
                                      uint32_t budget) {
    if (section.compressionID == COMPRESSION_ID_STORED) return true;
    ICompressor* pCompressor = FindCompressor(section.compressionID);
    if (pCompressor == nullptr) {
        ZU_FATAL("Could not locate decompressor for Compression ID 0x%X\n", section.compressionID);
        return false;
    }
    // The section table comes from the file: its layout must fit the buffer
    // before anything is read from it or written to it.
    const bool fits = rtSection.pBuf != nullptr && section.readOffset <= rtSection.allocSize &&
                      section.readSize <= rtSection.allocSize - section.readOffset &&
                      rtSection.dataSize <= rtSection.allocSize;
    ZU_ASSERT_MSG(fits,
                  "Stream section (read %u bytes at %u, data %u bytes) does not fit its "
                  "buffer of %u bytes\n",
                  section.readSize, section.readOffset, rtSection.dataSize, rtSection.allocSize);
    if (!fits) return false;

    const uint8_t* pSrc = rtSection.pBuf + section.readOffset;
    uint8_t* pDest = rtSection.pBuf;
    uint32_t decompressedLen = 0;
    ICompressor::DecompressorState decompState;
    if (budget == 0) {
        decompState = pCompressor->Decompress(pSrc, section.readSize, pDest, rtSection.dataSize,
                                              &decompressedLen);
    } else {
        ICompressor::DecompressBounds bounds;
        decompState = pCompressor->DecompressBegin(&pSrc, section.readSize, &pDest,
                                                   rtSection.dataSize, &decompressedLen, &bounds);
        ZU_ASSERT(decompState != ICompressor::DECOMPRESSOR_STATE_ERROR);
        // Every step runs at least one whole command, so this ends.
        while (decompState == ICompressor::DECOMPRESSOR_STATE_RUNNING) {
            decompState = pCompressor->DecompressStep(&pSrc, &pDest, nullptr, budget, &bounds);
            ZU_ASSERT(decompState != ICompressor::DECOMPRESSOR_STATE_ERROR);
        }
    }
    ZU_ASSERT((decompState == ICompressor::DECOMPRESSOR_STATE_FINISHED) &&
              (decompressedLen == rtSection.dataSize));
    return decompState == ICompressor::DECOMPRESSOR_STATE_FINISHED &&
           decompressedLen == rtSection.dataSize;
}
