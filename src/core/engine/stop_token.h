#pragma once

#include <atomic>
#include <memory>

// A request to stop, shared between whoever asks (the window, a signal handler's watcher, a
// dialog closing) and the work that checks it (the engine between steps, a child process wait).
// Any thread may ask or check.
namespace orvane {

class StopToken {
public:
    void request_stop() { _stopped.store(true, std::memory_order_release); }
    bool stop_requested() const { return _stopped.load(std::memory_order_acquire); }

private:
    std::atomic<bool> _stopped{false};
};

using StopTokenPtr = std::shared_ptr<StopToken>;

inline bool stop_requested(const StopToken* stop) {
    return stop && stop->stop_requested();
}

// Thrown through a run when it was asked to stop. Deliberately not a std::exception: the
// handlers that turn a failure into an error status or line must let it pass.
struct RunStopped {};

} // namespace orvane
