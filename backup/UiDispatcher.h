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
    // True when the UI thread ran the handler.
    virtual bool Send(uint32_t message, std::function<void()> handler) = 0;
    virtual bool IsClosed() const = 0;
    virtual void Close() = 0;
};
