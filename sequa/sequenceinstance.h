#pragma once

// A placed entity that starts sequences and chains them. So far only what
// playback calls on the owner of a sequence that stops. Main thread only.

class SequenceInstance {
public:
    // The sequence this instance started has stopped.
    void onSequenceEnd();
};
