#pragma once

// The UI layer's deferred callback queue and screen closing, as the shell's
// loops use them. No UI movie runs yet: the queue is always empty and
// closing a screen does nothing. Main thread only.

#include <cstdint>

class UICallbackQueue {
public:
    bool IsEmpty() const { return true; }
};

// The queue of the given UI object (any object: there is one queue).
UICallbackQueue* UIGetCallbackQueue(void* pUIObject);

class UIScreenManager;

class LumoScreen {
public:
    static void Close(UIScreenManager* pScreenManager, int32_t screenIndex);
};
