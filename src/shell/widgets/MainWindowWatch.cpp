// The watch while minimized: with "Watch buddies while minimized" checked, a minimized window refreshes every
// watch_interval seconds, so the notifications of buddies found keep coming; restoring the window stops it.
#include "shell/widgets/MainWindow.h"

#include "core/SettingsStore.h"

#include <QAction>
#include <QEvent>
#include <QTimer>

#include <algorithm>

namespace pelorix
{

namespace
{

constexpr int kDefaultWatchIntervalSeconds = 120;
constexpr int kMinWatchIntervalSeconds = 30;
// How often the watch looks at its clock; the interval itself is measured on the clock.
constexpr int kWatchTickMs = 1000;

} // namespace

std::chrono::steady_clock::time_point TForm1::now() const
{
    return m_services.clock ? m_services.clock() : std::chrono::steady_clock::now();
}

bool TForm1::watchActive() const
{
    return m_watchTimer && m_watchTimer->isActive();
}

void TForm1::Watchbuddies1Click()
{
    m_services.settings->WriteBool("watch_buddies", m_ui.Watchbuddies1->isChecked());
    updateWatch();
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        updateWatch();
}

void TForm1::updateWatch()
{
    if (!m_watchTimer) {
        m_watchTimer = new QTimer(this);
        m_watchTimer->setInterval(kWatchTickMs);
        connect(m_watchTimer, &QTimer::timeout, this, &TForm1::watchTick);
        m_ui.Watchbuddies1->setChecked(m_services.settings->ReadBool("watch_buddies", false));
    }
    const bool watching = isMinimized() && m_ui.Watchbuddies1->isChecked() && m_engine.refresh;
    if (watching == m_watchTimer->isActive())
        return;
    if (watching) {
        // The first refresh of the watch comes one interval after the window went down.
        m_watchLast = now();
        m_watchTimer->start();
    } else {
        m_watchTimer->stop();
    }
}

void TForm1::watchTick()
{
    // A restored window never refreshes by itself, and a refresh never starts over one in progress (a second
    // request would cancel it).
    if (!isMinimized() || !m_ui.Watchbuddies1->isChecked() || !m_engine.refresh) {
        updateWatch();
        return;
    }
    if (m_engine.refresh->refreshInProgress())
        return;
    const int seconds = std::max(kMinWatchIntervalSeconds,
                                 m_services.settings->ReadInteger("watch_interval", kDefaultWatchIntervalSeconds));
    const std::chrono::steady_clock::time_point start = now();
    if (start - m_watchLast < std::chrono::seconds(seconds))
        return;
    m_watchLast = start;
    refresh_imageClick();
}

} // namespace pelorix
