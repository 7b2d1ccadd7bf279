// The screen-effect tracks of a sequence and their delivery.
#include "sequa/sequascreeneffects.h"

#include "common/assert.h"
#include "sequa/sequacamera.h"
#include "sequa/sequainterface.h"
#include "sequa/sequence.h"

namespace {

// Both setKeys and tick ask this, so a track is evaluated with the same number of components as
// its keys were installed with.
bool IsColourTrack(uint32_t track) {
    return track == SequaScreenEffects::TRACK_BLUR_COLOUR || track == SequaScreenEffects::TRACK_BLOOM_COLOUR ||
           track == SequaScreenEffects::TRACK_FOCUS_COLOUR;
}

}  // namespace

void SequaScreenEffects::init(Sequence* sequence) {
    mpSequence = sequence;
    for (Interpolator& track : mTracks) track.reset();
    mFlags = 0;
}

void SequaScreenEffects::setKeys(Track track, uint32_t count, const uint8_t* keys) {
    const uint16_t numKeys = Interpolator::checkedCount(count);
    if (IsColourTrack(track))
        mTracks[track].setKeys3d(numKeys, keys);
    else
        mTracks[track].setKeys1d(numKeys, keys);
    // The bit is the track's index: track 3 sets 8, which tick tests to find it running.
    mFlags |= 1u << track;
}

void SequaScreenEffects::tick(float dt) {
    SequaInterface* game = SequaInterface::smpInterface;
    ZU_ASSERT_MSG(SequaInterface::smpInterface, "SequaScreenEffects::tick : SequaInterface not set");
    for (uint32_t i = 0; i < kNumTracks; ++i) {
        if ((mFlags & (1u << i)) == 0) continue;
        Interpolator& track = mTracks[i];
        // Time moves before the value is read, so the first tick after setting keys delivers the
        // value at dt, not at 0.
        track.advance(dt);
        float value = 0.0f;
        vec3flt colour = {0.0f, 0.0f, 0.0f};
        const bool atEnd = IsColourTrack(i) ? track.evaluate3d(&colour) : track.evaluate1d(&value);
        // Going idle does not hold back this tick's delivery, which uses the values already read;
        // the receiver gets no further calls from this track.
        if (atEnd) mFlags &= ~(1u << i);
        if (i == TRACK_FOCUS_DISTANCE) {
            // The cameras take the distance whether or not the game is there.
            if (mpSequence != nullptr)
                for (SequaCamera* camera = mpSequence->getFirstCamera(); camera != nullptr; camera = camera->mpNext)
                    camera->setFocusDistance(value);
            // Focus distance ends here, so it never reaches the switch.
            continue;
        }
        // The check comes after the track has advanced, so without the interface tracks still keep
        // time and go idle at their end; their values are just dropped.
        if (game == nullptr) continue;
        switch (i) {
        case TRACK_BLUR_AMOUNT: game->setScreenBlurAmount(value); break;
        case TRACK_BLUR_COLOUR: game->setScreenBlurColour(colour.x, colour.y, colour.z); break;
        case TRACK_BLOOM_AMOUNT: game->setScreenBloomAmount(value); break;
        case TRACK_BLOOM_COLOUR: game->setScreenBloomColour(colour.x, colour.y, colour.z); break;
        case TRACK_FOCUS_AMOUNT: game->setScreenFocusAmount(value); break;
        case TRACK_FOCUS_COLOUR: game->setScreenFocusColour(colour.x, colour.y, colour.z); break;
        default: break;
        }
    }
}
