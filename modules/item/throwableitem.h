#pragma once

// What a throwable item in the hand offers its character: after a throw it
// hides, and the "gun_pullout" event shows it again. So far the interface.
// Main thread only.

class IThrowableItem {
public:
    static constexpr const char* s_classId = "IThrowableItem";
    virtual ~IThrowableItem() = default;
    virtual bool NeedsReshow() = 0;
    virtual void Reshow() = 0;
};
