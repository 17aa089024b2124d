#include "shell/first_frame.h"

#include <QQuickWindow>
#include <QTimer>

namespace qm {

namespace {
// Holds the job until the first frame (or the fallback) takes it; a child of the
// window, so the job goes with a window destroyed before that.
class FirstFrameJob : public QObject {
public:
    FirstFrameJob(QQuickWindow *window, std::function<void()> job, std::chrono::milliseconds fallback)
        : QObject(window)
        , m_job(std::move(job))
    {
        // frameSwapped may come from a render thread: queued to this thread.
        connect(window, &QQuickWindow::frameSwapped, this, &FirstFrameJob::onFrame, Qt::QueuedConnection);
        m_fallback.setSingleShot(true);
        connect(&m_fallback, &QTimer::timeout, this, &FirstFrameJob::run);
        m_fallback.start(fallback);
    }

private:
    void onFrame()
    {
        if (m_framed)
            return;
        m_framed = true;
        m_fallback.stop();
        // Once more through the event loop: the frame's own events (the flush to the
        // screen among them) go first.
        QTimer::singleShot(0, this, &FirstFrameJob::run);
    }

    void run()
    {
        if (!m_job)
            return;
        m_fallback.stop();
        const std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        deleteLater();
        job();
    }

    std::function<void()> m_job;
    QTimer m_fallback;
    bool m_framed = false;
};
} // namespace

void afterFirstFrame(QQuickWindow *window, std::function<void()> job, std::chrono::milliseconds fallback)
{
    if (!window || !job)
        return;
    new FirstFrameJob(window, std::move(job), fallback);
}

} // namespace qm
