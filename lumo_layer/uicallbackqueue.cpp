// The UI layer's callback queue and screen closing.
#include "lumo_layer/uicallbackqueue.h"

UICallbackQueue* UIGetCallbackQueue(void*) {
    static UICallbackQueue s_queue;
    return &s_queue;
}

void LumoScreen::Close(UIScreenManager*, int32_t) {}
