#pragma once

// The UI layer's deferred callback queue, as the shell's loops use it. No
// callback is deferred yet: the queue is always empty. Main thread only.

#include <cstdint>

class UICallbackQueue {
public:
    bool IsEmpty() const { return true; }
};

// The queue of the given UI object (any object: there is one queue).
UICallbackQueue* UIGetCallbackQueue(void* pUIObject);
