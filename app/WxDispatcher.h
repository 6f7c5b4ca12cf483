// The engine's UI-thread deliveries over the wx event queue. A Post is queued like a posted window
// message; a Send waits until the UI thread has run it. Close (the page is going away) drops what
// is queued and releases every waiting Send at once, so a worker never waits on a window that is
// gone. The wx event queue keeps its deliveries in order without the message numbers, which it
// leaves unread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "UiDispatcher.h"

class WxDispatcher : public IUiDispatcher {
public:
    WxDispatcher();
    ~WxDispatcher() override;
    void Post(uint32_t message, std::function<void()> handler) override;
    // Runs on the application's idle event: the toolkit paints and takes input between two slices,
    // whereas deliveries posted by a delivery would all run in one go.
    void PostSlice(uint32_t message, std::function<void()> handler) override;
    bool Send(uint32_t message, std::function<void()> handler) override;
    bool IsClosed() const override;
    void Close() override;

private:
    struct State {
        std::mutex lock;
        std::condition_variable done;
        bool closed = false;
    };
    void OnIdle(class wxIdleEvent& event);

    std::shared_ptr<State> m_state;
    std::deque<std::function<void()>> m_slices;  // UI thread only
    class wxAppConsole* m_idleApp = nullptr;  // the application whose idle event runs the slices
    std::thread::id m_uiThread;
};
