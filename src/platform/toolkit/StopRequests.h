#pragma once
// Requests from outside to end the program, delivered on the event loop so that it can leave
// through its own Exit path: SIGTERM, SIGINT and SIGHUP (through a self-pipe), and an instance
// lock whose file has gone away (the machine directory deleted under the program; watched, not
// polled). Needs the window system to be set up (AfxWinMain does that before InitInstance).
#include <functional>
#include <memory>
#include <string>

namespace zentrel::sys {
class NamedMutex;
}

namespace zentrel::ui {

class StopRequests {
public:
    // `why` says what asked ("SIGTERM", "the instance lock ... is gone"). The handler answers
    // false when the program cannot end at this moment (a modal dialog runs); it is asked again
    // a moment later, until it answers true.
    using Handler = std::function<bool(const std::string& why)>;

    // Takes over the three signals until destroyed; their previous handling comes back then.
    explicit StopRequests(Handler onStop);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Also asks to stop once `mutex` no longer names its lock file (NamedMutex::stillNamed).
    // The mutex must outlive this object.
    void watchLock(const sys::NamedMutex& mutex);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentrel::ui
