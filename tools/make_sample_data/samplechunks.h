#pragma once

// The pieces every map of the sample data set is made of: placed-object
// packets, embedded resources, engine objects written to memory and the
// shared stream's flow settings. Inside the sample data tool only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/guid.h"
#include "tools/sequawriter/masterwriter.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpworld.h"

namespace sampledata::detail {

using Bytes = std::vector<uint8_t>;

extern const char* const kSystemCommands;
// Entity creation flags: the entity is created at once.
inline constexpr uint32_t kCreateAtOnce = 1;

// A placement matrix at (x, y, z), unrotated.
Bytes Placement(float x, float y, float z);
// The creation chunk's payload of a packet.
Bytes Create(const test::AttributePacketBuilder& packet);
// The packet with its "CSystemCommands" section: the resource the object is
// made from and its placement, each when given.
test::AttributePacketBuilder Placed(test::AttributePacketBuilder packet, const Guid* resource, const float* place);
// A resource whose bytes travel in the stream (a 0x716 chunk).
Bytes EmbeddedAsset(const char* name, const Guid& id, const char* type, const Bytes& data);
// What `write` puts in a memory stream; empty when it refused.
Bytes WrittenBy(const std::function<bool(QvStream*)>& write);
// An empty world over the box.
Bytes EmptyWorldBytes(const QvBBox& box);
// demoA's cinematic: its master's one bin, and the chunks that carry the
// master, the sequence instance and the trigger starting it, in load order.
test::sequa::BinWriter CinematicBin();
std::vector<Bytes> CinematicChunks();
// A map's shared stream: the game flow's exit and restart messages, then
// the chunks in `more`.
Bytes FlowSettingsStream(const Guid& id, const std::vector<Bytes>& more);

// A bitmap font as a stream carries it, made by the font tool from a console
// font (PC Screen Font): its texture dictionary, then its "MET" resource,
// keyed by `name`, added to `chunks`; false with the reason (naming
// `stream` and the source) in `error`.
struct FontResource {
    const char* name;
    const char* texture;
    int32_t baseline;
    Guid dictionaryId;
    Guid fontId;
};
bool FontResourceChunks(const std::string& source, const FontResource& resource, const std::string& stream,
                        std::vector<Bytes>* chunks, std::string* error);
// The UI's fonts, made from the console fonts "<name>.psf" in `fontSources`,
// under their fixed ids (kUiFontIds), each as FontResourceChunks gives it,
// added to `chunks`; false with the reason (naming `stream`) in `error`.
bool UiFontChunks(const std::string& fontSources, const std::string& stream, std::vector<Bytes>* chunks,
                  std::string* error);

}  // namespace sampledata::detail
