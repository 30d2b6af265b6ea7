#include "platform/toolkit/ReadWatch.h"

#include <QPointer>
#include <QSocketNotifier>

namespace zentrel::ui {

struct ReadWatch::Impl {
    QPointer<QSocketNotifier> notifier;
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    std::shared_ptr<int> calling = std::make_shared<int>(0);  // callbacks running now
};

ReadWatch::ReadWatch(int fd, std::function<void()> onReadable) : impl_(std::make_unique<Impl>()) {
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    impl_->notifier = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, ended = impl_->ended, calling = impl_->calling, onReadable = std::move(onReadable)] {
                         notifier->setEnabled(false);
                         const auto keep = ended;  // the callback may end the watch
                         const auto depth = calling;
                         ++*depth;
                         onReadable();
                         --*depth;
                         if (!*keep) notifier->setEnabled(true);
                     });
}

ReadWatch::~ReadWatch() {
    *impl_->ended = true;
    if (!impl_->notifier) return;
    impl_->notifier->setEnabled(false);
    // A callback that ends the watch runs from the notifier: it goes once that has returned.
    if (*impl_->calling)
        impl_->notifier->deleteLater();
    else
        delete impl_->notifier.data();
}

}  // namespace zentrel::ui
