/*
 * Turns termination signals and a lost instance lock into calls of one handler on the event loop.
 * The signal handler writes the signal number into a pipe and a socket notifier reads it back;
 * that path and the file watcher both end in Impl::request. The first reason is kept and offered
 * until the handler answers true, and later requests are then ignored. The pipe's write end sits
 * in a file-level variable, so one object at a time receives signals.
 */
#include "platform/toolkit/StopRequests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <filesystem>

#include "platform/system/NamedMutex.h"

namespace zentrel::ui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kRetryMs = 250;      // while the program cannot end yet
constexpr int kFallbackMs = 2000;  // lock check when the file cannot be watched

// The write end of the self-pipe; the handler does nothing else, so it is safe in a signal.
volatile sig_atomic_t g_writeFd = -1;

// The interrupted code may be about to read errno, so the value is put back after write. The pipe
// is non-blocking: when it is full the byte is dropped instead of the program hanging here.
void onSignal(int sig) {
    const int saved = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace

struct StopRequests::Impl {
    Handler handler;
    int fds[2] = {-1, -1};
    struct sigaction previous[std::size(kSignals)] = {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QFileSystemWatcher> watcher;
    std::unique_ptr<QTimer> fallback;
    QTimer retry;
    std::string pending;  // the request waiting for the program to be able to end
    bool done = false;

    // A later reason does not replace a waiting one: SIGHUP refused during a dialog, then SIGTERM,
    // is still reported as SIGHUP, but the second request asks again at once.
    void request(const std::string& why) {
        if (done) return;
        if (pending.empty()) pending = why;
        ask();
    }
    void ask() {
        if (done || pending.empty()) return;
        if (handler(pending)) {
            done = true;
            retry.stop();
        } else if (!retry.isActive()) {
            // The timer is single-shot, so each refusal arms one more try 250 ms later.
            retry.start(kRetryMs);
        }
    }
};

StopRequests::StopRequests(Handler onStop) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.handler = std::move(onStop);
    d.retry.setSingleShot(true);
    QObject::connect(&d.retry, &QTimer::timeout, [&d] { d.ask(); });
    // Without a pipe the signals keep their earlier handling, and the destructor, seeing -1,
    // restores nothing.
    if (::pipe2(d.fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_writeFd = d.fds[1];
    d.notifier = std::make_unique<QSocketNotifier>(d.fds[0], QSocketNotifier::Read);
    QObject::connect(d.notifier.get(), &QSocketNotifier::activated, [&d] {
        // Drains the pipe so that queued signals become one request, named after the last: SIGINT
        // then SIGTERM gives SIGTERM.
        unsigned char b = 0;
        int last = 0;
        while (::read(d.fds[0], &b, 1) == 1) last = b;
        if (last) d.request(signalName(last));
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Installed last, when the pipe and its notifier are ready for the first byte.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &d.previous[i]);
}

StopRequests::~StopRequests() {
    Impl& d = *impl_;
    // The old handlers return before the write end is withdrawn and closed, so a late signal
    // cannot write to a closed or reused descriptor.
    if (d.fds[1] >= 0) {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &d.previous[i], nullptr);
        g_writeFd = -1;
    }
    d.notifier.reset();
    for (int fd : d.fds)
        if (fd >= 0) ::close(fd);
}

void StopRequests::watchLock(const sys::NamedMutex& mutex) {
    Impl& d = *impl_;
    const std::string file = mutex.lockFile();
    if (file.empty()) return;
    auto check = [&d, &mutex, file] {
        if (!mutex.stillNamed()) d.request("the instance lock " + file + " is gone (the machine directory was removed)");
    };
    // The lock file itself (its removal), and the directories above it (a rename or removal that
    // leaves the file's own watch silent).
    const std::filesystem::path run = std::filesystem::path(file).parent_path();
    d.watcher = std::make_unique<QFileSystemWatcher>();
    // For /a/run/x.lock this watches the file, /a/run and /a. Unrelated changes there also run the
    // check, which asks to stop only when the mutex has lost its name.
    QStringList paths{QString::fromStdString(file), QString::fromStdString(run.string()),
                      QString::fromStdString(run.parent_path().string())};
    const QStringList failed = d.watcher->addPaths(paths);
    QObject::connect(d.watcher.get(), &QFileSystemWatcher::fileChanged, check);
    QObject::connect(d.watcher.get(), &QFileSystemWatcher::directoryChanged, check);
    // One unwatched path is enough to start the 2-second check beside the watches that did
    // succeed.
    if (!failed.isEmpty()) {
        d.fallback = std::make_unique<QTimer>();
        QObject::connect(d.fallback.get(), &QTimer::timeout, check);
        d.fallback->start(kFallbackMs);
    }
}

}  // namespace zentrel::ui
