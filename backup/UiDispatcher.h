// Deliveries to the UI thread, in the manner of window messages: Post queues and returns; Send
// waits until the UI thread has handled the delivery. A Send never deadlocks: once the
// dispatcher is closed (the page is gone, the application is closing) it returns false at once,
// and a Send already waiting is released.
#pragma once

#include <cstdint>
#include <functional>

class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;
    virtual void Post(uint32_t message, std::function<void()> handler) = 0;
    // UI thread: like Post, for the next slice of a long piece of work, which must let the window
    // paint and take input first (a window system may run everything posted in one go).
    virtual void PostSlice(uint32_t message, std::function<void()> handler) { Post(message, std::move(handler)); }
    // True when the UI thread ran the handler.
    virtual bool Send(uint32_t message, std::function<void()> handler) = 0;
    virtual bool IsClosed() const = 0;
    virtual void Close() = 0;
};
