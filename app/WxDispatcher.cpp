/*
 * Delivers engine work to the UI thread in three ways. Post queues it through wxApp::CallAfter,
 * Send does the same and blocks its thread until it ran, and PostSlice keeps a queue that runs one
 * item per idle event. Each queued lambda holds its own reference to the shared State, so a
 * delivery that runs after the dispatcher is gone still sees the closed flag and returns.
 */
#include "WxDispatcher.h"

#include <wx/app.h>
#include <wx/event.h>

// The constructing thread is taken as the UI thread for Send.
WxDispatcher::WxDispatcher() : m_state(std::make_shared<State>()), m_uiThread(std::this_thread::get_id()) {}

WxDispatcher::~WxDispatcher() {
    Close();
    // Unbinding keeps the application from calling OnIdle on a destroyed object.
    if (m_idleApp != nullptr) m_idleApp->Unbind(wxEVT_IDLE, &WxDispatcher::OnIdle, this);
}

void WxDispatcher::PostSlice(uint32_t /*message*/, std::function<void()> handler) {
    // The idle handler is bound once, to the first application seen. wxWakeUpIdle makes an idle
    // event come even when no other event arrives.
    if (IsClosed() || wxTheApp == nullptr) return;
    m_slices.push_back(std::move(handler));
    if (m_idleApp == nullptr) {
        m_idleApp = wxTheApp;
        m_idleApp->Bind(wxEVT_IDLE, &WxDispatcher::OnIdle, this);
    }
    wxWakeUpIdle();
}

void WxDispatcher::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (m_slices.empty()) return;
    std::function<void()> slice = std::move(m_slices.front());
    m_slices.pop_front();
    if (!IsClosed()) slice();
    // RequestMore asks for another idle event at once, so the remaining slices run one per idle
    // pass.
    if (!m_slices.empty()) event.RequestMore();
}

void WxDispatcher::Post(uint32_t /*message*/, std::function<void()> handler) {
    auto state = m_state;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->closed || wxTheApp == nullptr) return;
    }
    wxTheApp->CallAfter([state, handler = std::move(handler)] {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->closed) return;
        }
        handler();
    });
}

bool WxDispatcher::Send(uint32_t /*message*/, std::function<void()> handler) {
    // On the UI thread the handler runs inline, since waiting on the UI thread's own queue would
    // never end.
    if (std::this_thread::get_id() == m_uiThread) {
        if (IsClosed()) return false;
        handler();
        return true;
    }
    auto state = m_state;
    auto finished = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->closed || wxTheApp == nullptr) return false;
    }
    wxTheApp->CallAfter([state, finished, handler = std::move(handler)] {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->closed) return;
        }
        handler();
        {
            std::lock_guard<std::mutex> guard(state->lock);
            *finished = true;
        }
        state->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->lock);
    // Close also ends the wait, leaving finished false, so Send returns false.
    state->done.wait(lock, [&] { return *finished || state->closed; });
    return *finished;
}

bool WxDispatcher::IsClosed() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->closed;
}

void WxDispatcher::Close() {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->closed = true;
    }
    m_slices.clear();
    m_state->done.notify_all();
}
