// The UI layer's callback queue.
#include "lumo_layer/uicallbackqueue.h"

UICallbackQueue* UIGetCallbackQueue(void*) {
    static UICallbackQueue s_queue;
    return &s_queue;
}
