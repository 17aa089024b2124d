/*
 * Drives a paged view of consecutive paper records. start() launches open(), which reads the saved
 * position and then fills a seven-row window around it with placeholders, looking each one up in
 * turn. pageBecameCurrent() then grows the window by one row at whichever end the user reaches,
 * moving the current number by one. Every coroutine holds a QPointer to the object and, after each
 * await, checks it and then m_closed, so destruction or close() stops further model updates.
 * Lookups go to the scripted `lookup` function when one is set, and to the network client
 * otherwise.
 */
#include "nber/nber_view.h"
#include "shell/quillmere_app.h"
#include "shell/navigator.h"
#include "shell/notifier.h"
#include "base/services.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcNber)

namespace qm {

NberViewState::NberViewState(QObject *parent)
    : QObject(parent)
{
}

void NberViewState::setLookup(const QJSValue &lookup)
{
    m_lookup = lookup;
    emit lookupChanged();
}

void NberViewState::setCurrentPaperNumber(qint64 value)
{
    m_currentPaperNumber = value;
    emit currentPaperNumberChanged();
}

void NberViewState::start()
{
    // A second call is ignored, so only one load sequence is ever started from here.
    if (m_started)
        return;
    m_started = true;
    open(); // runs on by itself
}

void NberViewState::close()
{
    // Only sets the flag. Lookups already in flight still finish, but each coroutine checks the
    // flag when it resumes and returns before touching the model or emitting signals.
    m_closed = true;
}

QCoro::Task<> NberViewState::open()
{
    QPointer<NberViewState> self(this);
    co_await _loadPreferences();
    // `self` is tested first so that m_closed is never read once the object was destroyed during
    // the await.
    if (!self || m_closed)
        co_return;
    co_await _loadPapersAroundCurrent();
}

QCoro::Task<> NberViewState::_loadPreferences()
{
    QPointer<NberViewState> self(this);
    PreferenceStore *store = services().preferences;
    // Without a preference store the window opens at kInitialPaperNumber.
    if (!store)
        co_return;
    co_await store->ready();
    if (!self)
        co_return;
    try {
        if (const std::optional<qint64> stored = store->getInt(QStringLiteral("currentPaperNumber")))
            setCurrentPaperNumber(*stored);
    } catch (const PreferenceTypeError &e) {
        // A value of another type is no position: keep the initial number.
        qCWarning(lcNber).noquote() << "Ignoring the stored paper position:" << e.what();
    }
}

QCoro::Task<> NberViewState::_loadPapersAroundCurrent()
{
    QPointer<NberViewState> self(this);
    // While this is set, pageBecameCurrent does not extend the window, so the initial fill is not
    // disturbed.
    m_loading = true;
    emit loadingChanged();
    QList<QPair<nber::PaperInfo, qint64>> rows;
    // Rows run from three below to three above the current number: with 100 current they are
    // 97..103, and row 3 holds the current paper.
    for (int i = 0; i < kWindowSize; ++i)
        rows.append({nber::placeholderRecord(), m_currentPaperNumber + i - 3});
    m_papers.reset(rows);
    m_currentPage = 0;
    // Lookups run one after another, each awaited. The loop leaves early if the object goes away
    // or is closed between them, and loading then stays true.
    for (int i = 0; i < kWindowSize; ++i) {
        if (!self || m_closed)
            co_return;
        co_await fetchPaperInfo(m_papers.number(i), m_papers.key(i));
    }
    if (!self || m_closed)
        co_return;
    m_loading = false;
    emit loadingChanged();
}

QCoro::Task<std::optional<nber::PaperInfo>> NberViewState::runLookup(qint64 number)
{
    // A callable QML function replaces the network source; a result without a valid value yields
    // nullopt, the same as a missing record.
    if (m_lookup.isCallable()) {
        QVariantList arguments;
        arguments.append(number); // built outside the co_await (GCC 12)
        const ScriptedResult scripted = co_await runScriptedLookup(m_lookup, this, arguments);
        if (!scripted.value.isValid())
            co_return std::nullopt;
        co_return nber::fromVariant(scripted.value);
    }
    co_return co_await nber::fetchPaperInfo(number, QPointer<QObject>(this));
}

QCoro::Task<> NberViewState::fetchPaperInfo(qint64 number, quint64 pageKey)
{
    QPointer<NberViewState> self(this);
    // Outside 1..99999 there is nothing to ask for: the page keeps its placeholder.
    std::optional<nber::PaperInfo> record;
    if (number >= 1 && number <= nber::kHighestSequentialNumber)
        record = co_await runLookup(number);
    if (!self || m_closed)
        co_return;
    // A skipped or empty lookup leaves the placeholder. The row is addressed by the key handed out
    // when it was added, since a prepend during the await shifts row indices.
    if (record)
        m_papers.replace(pageKey, *record);
    // Emitted whether or not a record was found, but not after close or destruction.
    emit pageLookupFinished(number);
}

void NberViewState::pageBecameCurrent(int index)
{
    // While loading, the new page is still recorded; only the extension is held back.
    if (index < 0 || index == m_currentPage)
        return;
    m_currentPage = index;
    if (m_closed || m_loading)
        return;
    // With seven rows, reaching index 0 prepends and reaching index 6 appends; a middle page only
    // updates m_currentPage.
    if (index == 0)
        _loadPreviousPaper();
    else if (index + 1 == m_papers.rowCount())
        _loadNextPaper();
}

void NberViewState::_loadNextPaper()
{
    if (m_closed || m_currentPaperNumber >= nber::kHighestSequentialNumber)
        return;
    setCurrentPaperNumber(m_currentPaperNumber + 1);
    // Example: rows 97..103 with current 100 give current 101 and a new last row 104.
    const qint64 number = m_papers.number(m_papers.rowCount() - 1) + 1;
    const quint64 key = m_papers.append(nber::placeholderRecord(), number);
    // Not awaited: the row shows its placeholder until the lookup fills it by key.
    fetchPaperInfo(number, key); // not awaited
}

void NberViewState::_loadPreviousPaper()
{
    if (m_closed || m_currentPaperNumber <= 1)
        return;
    setCurrentPaperNumber(m_currentPaperNumber - 1);
    // Example: rows 97..103 with current 100 give current 99 and a new first row 96.
    const qint64 number = m_papers.number(0) - 1;
    const quint64 key = m_papers.prepend(nber::placeholderRecord(), number);
    // The view keeps showing the page it showed, now one position further on.
    m_currentPage += 1;
    fetchPaperInfo(number, key); // not awaited
}

void NberViewState::openPage(const QString &id)
{
    const std::optional<QUrl> url = nber::recordPageUrl(id);
    UrlOpener *opener = services().urlOpener;
    // A declined address and a failed open are reported alike.
    if (url && opener && opener->canOpen(*url) && opener->open(*url))
        return;
    if (!m_closed)
        Notifier::instance()->showMessage(QStringLiteral("Could not open ") + id);
}

void NberViewState::openSettings()
{
    Navigator::instance()
        ->pushScreen(QuillmereApp::screenUrl(QStringLiteral("SettingsView.qml")));
}

} // namespace qm
