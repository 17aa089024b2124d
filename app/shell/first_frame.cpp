#include "shell/first_frame.h"

#include <QQuickWindow>
#include <QTimer>

namespace qm {

namespace {
// Holds the job until the window has settled after its first frame (or the fallback
// fires); a child of the window, so the job goes with a window destroyed before that.
class FirstFrameJob : public QObject {
public:
    FirstFrameJob(QQuickWindow *window, std::function<void()> job, FirstFrameWait wait)
        : QObject(window)
        , m_job(std::move(job))
        , m_wait(wait)
    {
        // frameSwapped may come from a render thread: queued to this thread, where the
        // frame's own events (the flush to the screen among them) have gone first.
        connect(window, &QQuickWindow::frameSwapped, this, &FirstFrameJob::onFrame, Qt::QueuedConnection);
        for (QTimer *timer : {&m_quiet, &m_deadline}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, &FirstFrameJob::run);
        }
        m_deadline.start(m_wait.noFrame);
    }

private:
    void onFrame()
    {
        if (!m_job)
            return;
        if (!m_framed) {
            m_framed = true;
            m_deadline.start(m_wait.longest);
        }
        m_quiet.start(m_wait.quiet); // every new frame puts it off
    }

    void run()
    {
        if (!m_job)
            return;
        m_quiet.stop();
        m_deadline.stop();
        const std::function<void()> job = std::move(m_job);
        m_job = nullptr;
        deleteLater();
        job();
    }

    std::function<void()> m_job;
    const FirstFrameWait m_wait;
    QTimer m_quiet;
    QTimer m_deadline;
    bool m_framed = false;
};
} // namespace

void afterFirstFrame(QQuickWindow *window, std::function<void()> job, FirstFrameWait wait)
{
    if (!window || !job)
        return;
    new FirstFrameJob(window, std::move(job), wait);
}

} // namespace qm
