#pragma once

// A checked view of one record of a loaded movie image. Every field is read
// through an explicit load, checked against the record's size and the
// image's end, so a record that the load check did not cover whole (a glyph
// array, a record reached through an index of another) is never read past.
// A read outside gives 0 and marks the view failed, which the caller tests
// before it uses what it read. Player thread only.

#include <bit>
#include <cstdint>
#include <cstring>

#include "lumo/lumomovie.h"

class LumoRecordView {
public:
    LumoRecordView(const LumoMovie* movie, uint32_t offset, uint64_t size)
        : m_movie(movie), m_offset(offset), m_size(size) {
        m_valid = movie && movie->pImage && offset != 0 && uint64_t{offset} + size <= movie->nImageSize;
    }
    // A character's record: the size its type stores.
    explicit LumoRecordView(const LumoCharDef* def)
        : LumoRecordView(def ? def->pMovie : nullptr, def ? def->nOffset : 0,
                         def ? LumoMovieFormat::CharacterSize(def->eType) : 0) {}

    bool Valid() const { return m_valid; }
    uint32_t Offset() const { return m_offset; }

    uint32_t Word(uint32_t field) {
        uint32_t value = 0;
        Read(field, &value, sizeof value);
        return value;
    }
    int32_t Int(uint32_t field) { return static_cast<int32_t>(Word(field)); }
    float Float(uint32_t field) { return std::bit_cast<float>(Word(field)); }
    int16_t Half(uint32_t field) {
        uint16_t value = 0;
        Read(field, &value, sizeof value);
        return static_cast<int16_t>(value);
    }
    // A text the record refers to at the field, or null when there is none.
    // The load check saw every such text end inside the image.
    const char* TextAt(uint32_t field) {
        const uint32_t at = Word(field);
        return m_valid && at != 0 && at < m_movie->nImageSize ? m_movie->Text(at) : nullptr;
    }

private:
    void Read(uint32_t field, void* out, uint32_t bytes) {
        if (!m_valid || uint64_t{field} + bytes > m_size) {
            m_valid = false;
            return;
        }
        std::memcpy(out, m_movie->pImage + m_offset + field, bytes);  // little-endian host
    }

    const LumoMovie* m_movie;
    uint32_t m_offset;
    uint64_t m_size;
    bool m_valid = false;
};
