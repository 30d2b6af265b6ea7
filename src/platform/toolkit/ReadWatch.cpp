#include "platform/toolkit/ReadWatch.h"

#include <QPointer>
#include <QSocketNotifier>

namespace zentrel::ui {

struct ReadWatch::Impl {
    QPointer<QSocketNotifier> notifier;
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};

ReadWatch::ReadWatch(int fd, std::function<void()> onReadable) : impl_(std::make_unique<Impl>()) {
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    impl_->notifier = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, ended = impl_->ended, onReadable = std::move(onReadable)] {
                         notifier->setEnabled(false);
                         const auto keep = ended;  // the callback may end the watch
                         onReadable();
                         if (!*keep) notifier->setEnabled(true);
                     });
}

ReadWatch::~ReadWatch() {
    *impl_->ended = true;
    // Deleted later: the callback that ends the watch may be running from its notifier.
    if (impl_->notifier) {
        impl_->notifier->setEnabled(false);
        impl_->notifier->deleteLater();
    }
}

}  // namespace zentrel::ui
