/*
 * Keeps the state of a screen of randomly drawn NBER papers. start() loads a first batch, one
 * paper every two seconds. After that, a paper is fetched when the last page becomes current, or
 * on a swipe at most once per throttle interval. Each fetch draws a number from the range set in
 * AppState, runs it through the scripted lookup when one is set or the network lookup otherwise,
 * and appends the record to the paper list. After close(), loads stop at their next check and late
 * results are dropped; a first load stopped by an empty range resumes when AppState changes.
 */
#include "nber/content_view.h"
#include "base/console.h"
#include "prefs/app_state.h"
#include "base/config.h"
#include "shell/quillmere_app.h"
#include "shell/navigator.h"
#include "shell/notifier.h"
#include "base/services.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <QCoroTimer>

Q_DECLARE_LOGGING_CATEGORY(lcNber)

namespace qm {

namespace {
const QString kEmptyRangeMessage =
    QStringLiteral("No paper numbers to draw: set the NBER minimum below the maximum in Settings.");
}

ContentViewState::ContentViewState(QObject *parent)
    : QObject(parent)
{
    m_monotonic.start();
    // Starting the throttle clock at construction means a swipe within the first interval fetches
    // nothing.
    m_lastFetchMs = now();
}

AppState *ContentViewState::appState() const
{
    return AppState::instance();
}

void ContentViewState::showMessage(const QString &text)
{
    Notifier::instance()->showMessage(text);
}

void ContentViewState::start()
{
    // A second call does nothing, so the AppState connection and the first load are set up only
    // once.
    if (m_started)
        return;
    m_started = true;
    connect(appState(), &AppState::changed, this, [this] {
        // A range made usable again resumes a first load that found it empty.
        if (m_waitingForRange && !rangeIsEmpty() && !m_closed) {
            m_waitingForRange = false;
            setMessage(QString());
            m_loading = true;
            emit loadingChanged();
            _fetchInitialData();
        }
    });
    _fetchInitialData(); // runs on by itself
}

void ContentViewState::setLookup(const QJSValue &lookup)
{
    m_lookup = lookup;
    emit lookupChanged();
}

void ContentViewState::setClock(const QJSValue &clock)
{
    m_clock = clock;
    // The last fetch time is re-read from the new clock so that later differences use one time
    // base.
    m_lastFetchMs = now();
    emit clockChanged();
}

qint64 ContentViewState::now() const
{
    // A callable clock answers milliseconds as a number; otherwise time comes from the monotonic
    // timer started in the constructor.
    if (m_clock.isCallable())
        return qint64(m_clock.call().toNumber());
    return m_monotonic.elapsed();
}

void ContentViewState::close()
{
    if (m_closed)
        return;
    m_closed = true;
    emit closedChanged();
}

std::pair<qint64, qint64> ContentViewState::drawRange(qint64 lowerBound, qint64 upperBound)
{
    const qint64 highest = nber::kHighestSequentialNumber;
    // The upper bound is exclusive and may reach one past the highest number: a stored range from
    // 0 to anything above the highest becomes [1, highest + 1), so the highest number can still be
    // drawn.
    return {std::clamp<qint64>(lowerBound, 1, highest), std::clamp<qint64>(upperBound, 1, highest + 1)};
}

bool ContentViewState::rangeIsEmpty() const
{
    const AppState *app = appState();
    const auto [lower, upper] = drawRange(app->lowerBound(), app->upperBound());
    return upper <= lower;
}

void ContentViewState::setMessage(const QString &text)
{
    if (m_message == text)
        return;
    m_message = text;
    emit messageChanged();
}

QCoro::Task<> ContentViewState::_fetchInitialData()
{
    QPointer<ContentViewState> self(this);
    // Each pass rechecks the object, closing and the range, since any of them can change during
    // the awaits; the QPointer tells whether the object was destroyed in the meantime.
    for (int pass = 0; pass < kInitialPapers; ++pass) {
        if (!self || m_closed)
            co_return;
        if (rangeIsEmpty()) {
            m_waitingForRange = true;
            setMessage(kEmptyRangeMessage);
            m_loading = false;
            emit loadingChanged();
            co_return;
        }
        co_await fetchRandomPaperInfo();
        if (!self || m_closed)
            co_return;
        co_await QCoro::sleepFor(config::fixedWait(std::chrono::seconds(2)));
    }
    if (!self || m_closed)
        co_return;
    m_loading = false;
    emit loadingChanged();
}

QCoro::Task<nber::RandomLookupResult> ContentViewState::runLookup(QString numberText)
{
    if (m_lookup.isCallable()) {
        QVariantList arguments;
        arguments.append(numberText); // built outside the co_await (GCC 12)
        const ScriptedResult scripted = co_await runScriptedLookup(m_lookup, this, arguments);
        co_return nber::RandomLookupResult{nber::fromVariant(scripted.value), scripted.failure};
    }
    co_return co_await nber::fetchRandomPaperInfo(numberText, QPointer<QObject>(this));
}

QCoro::Task<> ContentViewState::fetchRandomPaperInfo()
{
    QPointer<ContentViewState> self(this);
    if (rangeIsEmpty()) {
        if (!m_loading && !m_closed)
            showMessage(kEmptyRangeMessage);
        co_return;
    }
    // The upper bound itself is never drawn.
    const AppState *app = appState();
    const auto [lower, upper] = drawRange(app->lowerBound(), app->upperBound());
    // bounded(n) gives 0 to n - 1, so lower 5 and upper 8 draw 5, 6 or 7.
    const qint64 number = lower + QRandomGenerator::global()->bounded(upper - lower);
    // Counts fetches started, not finished; it rises before the lookup is awaited.
    ++m_fetchesStarted;
    emit fetchesStartedChanged();

    const nber::RandomLookupResult result = co_await runLookup(nber::numberText(number));
    if (!self || m_closed)
        co_return; // closed: dropped, and nothing is logged
    // A failed record is logged and then still appended.
    if (nber::isEconPapersFailure(result.record))
        console::line(QStringLiteral("Error fetching paper info: ") + result.failure);
    m_papers.append(result.record, number);
}

void ContentViewState::pageBecameCurrent(int index)
{
    if (index < 0 || index == m_currentPage)
        return;
    m_currentPage = index;
    // Reaching the last loaded page asks for one more paper.
    if (!m_closed && index + 1 == m_papers.rowCount())
        fetchRandomPaperInfo(); // not awaited, not throttled
}

void ContentViewState::_onSwipe()
{
    _fetchRandomPaperIfNeeded();
}

void ContentViewState::_fetchRandomPaperIfNeeded()
{
    if (m_closed)
        return;
    const qint64 at = now();
    // The fetch time moves only when a fetch starts, so swipes inside the interval do not push the
    // next fetch back.
    if (at - m_lastFetchMs > kSwipeThrottleMs) {
        fetchRandomPaperInfo(); // not awaited
        m_lastFetchMs = at;
    }
}

void ContentViewState::openPage(const QString &id)
{
    const std::optional<QUrl> url = nber::recordPageUrl(id);
    UrlOpener *opener = services().urlOpener;
    // A declined address and a failed open are reported alike.
    if (url && opener && opener->canOpen(*url) && opener->open(*url))
        return;
    if (!m_closed)
        showMessage(QStringLiteral("Could not open ") + id);
}

void ContentViewState::openSettings()
{
    Navigator::instance()
        ->pushScreen(QuillmereApp::screenUrl(QStringLiteral("SettingsView.qml")));
}

} // namespace qm
