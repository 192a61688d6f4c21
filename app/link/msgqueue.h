// Named message queues between the threads of the card writer: dialogs post box commands to
// the communication thread and get its answers back; the port watcher wakes the communication
// thread. Queue state lives in the shared collection "TpxMsgSharedQuib"; a dispatcher thread
// with a hidden window serves receivers that wait or asked to be notified.
#pragma once

#include <cstdint>

#include "plat/plat.h"

// Result codes (0 is success).
enum : int32_t {
  MSG_NO_MESSAGE = 9000,
  MSG_QUEUE_FULL = 9001,
  MSG_WAITERS_FULL = 9002,
  MSG_MESSAGES_WAITING = 9003,
  MSG_NO_QUEUE_NAME = 9004,
  MSG_INVALID_ARGUMENT = 9005,
  MSG_WAITER_GONE = 9006,
  MSG_TIMER_FAILED = 9007,
  MSG_COLLECTIONS_FAILED = 9008,
  MSG_ADVICE_FAILED = 9009,
  MSG_ALLOC_FAILED = 9010,
};

constexpr uint32_t MSG_INFINITE = 0xFFFFFFFFu;

extern "C" {

// Queues a copy of name (may be null) and data (length bytes; may be null when length is 0).
int32_t msgPost(const char* queue, const char* name, const void* data, uint32_t length);

// Hands out the oldest message, waiting up to timeoutMs for one. With take the message leaves
// the queue: it is freed at once when block is null, otherwise the caller frees it with
// msgFree. Without take it stays queued and the caller only looks at it.
int32_t msgReceive(const char* queue, uint32_t timeoutMs, int32_t take, void** block);

// Signals event (once) when a message is queued. The event must live until it is signalled
// or the thread's next operation on the queue removes the registration.
int32_t msgNotifyEvent(const char* queue, plat::Event* event);

// Posts the window message once: when a message is queued or when timeoutMs passes
// (MSG_INFINITE: never). wParam and lParam are kept as 32-bit words.
int32_t msgNotifyWindow(const char* queue, plat::Wnd window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam, uint32_t timeoutMs);

// Frees a block that was taken; a block that was only looked at is left alone.
void msgFree(void* block);

// Reading a message block.
const uint8_t* msgBlockData(const void* block);  // null when the message has no data
uint32_t msgBlockLength(const void* block);
const char* msgBlockName(const void* block);     // null when the message has no name

}  // extern "C"
