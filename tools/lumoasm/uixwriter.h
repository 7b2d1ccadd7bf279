#pragma once

// Writes UI containers for tests, fuzz seeds and the sample data: the header,
// the title, the movie image, the constant file and the render units, each
// a little-endian tagged chunk, plus raw chunks for odd layouts.

#include <cstdint>
#include <string>
#include <vector>

namespace lumoasm {

// One shape record: colour, texture matrix (a, b, tx, c, d, ty), texture id
// and the strip values (count words and coordinates), written as given.
struct UixShape {
    uint8_t colour[4] = {255, 255, 255, 255};
    float textureMatrix[6] = {1, 0, 0, 0, 1, 0};
    uint32_t textureId = 0;
    std::vector<int16_t> strips;
};

class UixWriter {
public:
    void SetTitle(const std::string& title) { m_title = title; }
    void SetMovieImage(const std::vector<uint8_t>& image) { m_image = image; }
    void SetConstants(const std::vector<uint8_t>& constants) { m_constants = constants; }
    // A render unit of the shapes' records, in order.
    void AddRenderUnit(uint32_t id, const std::vector<UixShape>& shapes);

    // uixf, titl, lmvi, cons, then rubi when a unit was added; alig chunks
    // start the payloads after the title on multiples of four.
    std::vector<uint8_t> Write() const;

    static std::vector<uint8_t> ShapeRecord(const UixShape& shape);
    // Appends a chunk: tag, size (header included), payload.
    static void AppendChunk(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& payload);

private:
    std::string m_title;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_constants;
    std::vector<uint8_t> m_units;
};

}  // namespace lumoasm
