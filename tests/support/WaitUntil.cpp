/*
 * Polls a condition until it holds or the timeout passes; on the Qt application's own thread it
 * handles events and deferred deletions between checks, and every round it sleeps 5 ms.
 */
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace pelorix::test
{

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the clock, so a condition that already holds returns true
    // even with a zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Only the application's own thread may handle its events.
        QCoreApplication *application = QCoreApplication::instance();
        if (application && application->thread() == QThread::currentThread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Runs the deletions queued by deleteLater, which processEvents alone does not carry
            // out here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pelorix::test
