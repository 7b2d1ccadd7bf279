#pragma once

// The multiplayer match as the player's machines ask it, so far one answer:
// whether the match has ended (no more deaths are handled then). It answers
// what it was last told; the match sets it when it ends and clears it when
// a new one starts. Main thread only.

class Multiplayer {
public:
    static bool IsMatchEnded() { return State(); }
    static void SetMatchEnded(bool ended) { State() = ended; }

private:
    static bool& State() {
        static bool ended = false;
        return ended;
    }
};
