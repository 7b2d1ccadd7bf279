// The sequence record's free state and its one derived accessor.
#include "sequa/sequence.h"

#include "sequa/sequencebin.h"

Sequence::Sequence()
    : mFlags(0), mpSequenceBin(nullptr), mpOperation(nullptr), mTime(0.0f), mWaitTime(0.0f),
      mNumActors(0), mpActors(nullptr), mNumCameras(0), mpCameras(nullptr), mNumVfx(0), mpVfx(nullptr),
      mpOwner(nullptr) {
    mat44flt_Identity(&mTransform);
    mScreenEffects.init(this);
}

float Sequence::getDuration() const { return mpSequenceBin != nullptr ? mpSequenceBin->mDuration : 0.0f; }
