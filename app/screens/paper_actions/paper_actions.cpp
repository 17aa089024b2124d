/*
 * Drives the paper action sheet and the confirmation dialog as two process-wide singletons that
 * QML reaches through create. A screen opens the sheet with showPaperActions, which turns the
 * paper into a map and keeps only known action ids. runSheetAction then runs one of those ids: the
 * copy actions finish at once, while the store actions run as coroutines through UndoJournal and
 * m_busy blocks a new sheet or another action until they end. Confirmation keeps one open question
 * backed by a QPromise; ask awaits its future and answer finishes it, so each question gets
 * exactly one reply.
 */
#include "screens/paper_actions/paper_actions.h"
#include "base/console.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"
#include "shell/notifier.h"
#include "base/services.h"

#include <QCoroFuture>
#include <QJSEngine>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcActions, "quillmere.actions")

namespace qm {

namespace {
// Store failures of the actions are written to the console, not shown to the user.
void logLine(const QString &text)
{
    console::line(text);
}

// A missing key gives an empty string, so a paper without a link copies its title followed by a
// bare newline.
QString field(const QVariantMap &paper, const char *name)
{
    return paper.value(QLatin1String(name)).toString();
}
} // namespace

// ---------------------------------------------------------------- PaperActions

PaperActions *PaperActions::instance()
{
    // Created on first use and never deleted, so QML and C++ callers share one object for the
    // whole run.
    static PaperActions *actions = new PaperActions(); // lives for the run
    return actions;
}

PaperActions *PaperActions::create(QQmlEngine *, QJSEngine *)
{
    PaperActions *actions = instance();
    // C++ ownership keeps the QML engine from deleting the shared instance when it lets go of the
    // singleton.
    QJSEngine::setObjectOwnership(actions, QJSEngine::CppOwnership);
    return actions;
}

QVariantMap PaperActions::paperMap(const QVariant &paper)
{
    // Tries each form a caller may pass, in turn: a Paper value, a JavaScript object from QML, a
    // QObject exposing paper properties, and finally anything QVariant can turn into a map.
    if (paper.metaType() == QMetaType::fromType<Paper>())
        return paper.value<Paper>().toMap();
    if (paper.metaType() == QMetaType::fromType<QJSValue>())
        return paper.value<QJSValue>().toVariant().toMap();
    if (QObject *object = paper.value<QObject *>()) {
        // Only these seven properties are copied; a property the object lacks gives an invalid
        // value under its key.
        QVariantMap map;
        for (const char *name : {"id", "journal", "title", "author", "date", "link", "tier"})
            map.insert(QLatin1String(name), object->property(name));
        return map;
    }
    return paper.toMap();
}

QString PaperActions::actionLabel(const QString &action)
{
    // An empty label marks an unknown id, and showPaperActions relies on this to drop ids it
    // cannot run.
    if (action == QLatin1String(kCopyTitle))
        return QStringLiteral("Copy Title");
    if (action == QLatin1String(kCopyTitleAndLink))
        return QStringLiteral("Copy Title and Link");
    if (action == QLatin1String(kAddToFavorites))
        return QStringLiteral("Add to Favorites");
    if (action == QLatin1String(kDeletePaper))
        return QStringLiteral("Delete Paper");
    return QString();
}

QString PaperActions::actionIcon(const QString &action)
{
    if (action == QLatin1String(kCopyTitle) || action == QLatin1String(kCopyTitleAndLink))
        return QStringLiteral("copy");
    if (action == QLatin1String(kAddToFavorites))
        return QStringLiteral("heart");
    if (action == QLatin1String(kDeletePaper))
        return QStringLiteral("delete");
    return QString();
}

QVariantList PaperActions::sheetActions() const
{
    QVariantList rows;
    // One row per accepted action, in the order the screen gave them, each carrying its id, label
    // and icon for the sheet.
    for (const QString &action : m_actions)
        rows.append(QVariantMap{{QStringLiteral("action"), action},
                                {QStringLiteral("label"), actionLabel(action)},
                                {QStringLiteral("icon"), actionIcon(action)}});
    return rows;
}

void PaperActions::showPaperActions(QObject *screen, const QVariant &paper, const QStringList &actions)
{
    Q_UNUSED(screen);
    if (m_busy)
        return; // a store action of the open sheet is still running
    // A call while the sheet is already open replaces its paper and actions instead of opening a
    // second sheet.
    m_paper = paperMap(paper);
    m_actions.clear();
    for (const QString &action : actions) {
        if (actionLabel(action).isEmpty())
            qCWarning(lcActions).noquote() << "Unknown paper action:" << action;
        else
            m_actions.append(action);
    }
    m_sheetOpen = true;
    emit sheetChanged();
}

void PaperActions::runSheetAction(const QString &action)
{
    // Ignores ids the sheet does not list, and calls made while it is closed or while a store
    // action runs, so a double tap cannot start the same store change twice.
    if (!m_sheetOpen || m_busy || !m_actions.contains(action))
        return;
    // The copy actions close the sheet before returning; the store actions start a coroutine that
    // closes it only after the store change succeeds.
    if (action == QLatin1String(kCopyTitle))
        copyTitle(m_paper);
    else if (action == QLatin1String(kCopyTitleAndLink))
        copyTitleAndLink(m_paper);
    else if (action == QLatin1String(kAddToFavorites))
        addToFavoritesTask(m_paper, true);
    else if (action == QLatin1String(kDeletePaper))
        deletePaperTask(m_paper, true);
}

void PaperActions::dismissSheet()
{
    // Also while a store action of the sheet runs: the panel is gone from the screen,
    // so the sheet is closed now; the action finishes on its own, and a failure
    // leaves nothing open behind.
    closeSheet();
}

void PaperActions::closeSheet()
{
    // Emits only on a real change, so the several paths that close the sheet never signal twice.
    if (!m_sheetOpen)
        return;
    m_sheetOpen = false;
    emit sheetChanged();
}

void PaperActions::notify(const QString &text)
{
    Notifier::instance()->showMessage(text);
}

void PaperActions::copyTitle(const QVariant &paper)
{
    const QVariantMap p = paperMap(paper);
    // With no clipboard service nothing is copied and no message is shown, but the sheet still
    // closes.
    if (Clipboard *clipboard = services().clipboard) {
        clipboard->setText(field(p, "title"));
        notify(QStringLiteral("Copied Title"));
    } else {
        qCWarning(lcActions) << "No clipboard is available.";
    }
    closeSheet();
}

void PaperActions::copyTitleAndLink(const QVariant &paper)
{
    const QVariantMap p = paperMap(paper);
    if (Clipboard *clipboard = services().clipboard) {
        clipboard->setText(field(p, "title") + QLatin1Char('\n') + field(p, "link"));
        notify(QStringLiteral("Copied Title and Link"));
    } else {
        qCWarning(lcActions) << "No clipboard is available.";
    }
    closeSheet();
}

void PaperActions::addToFavorites(const QVariant &paper)
{
    // Started outside the sheet, so m_busy is left alone; a success still closes any sheet that
    // happens to be open.
    addToFavoritesTask(paperMap(paper), false);
}

void PaperActions::deletePaper(const QVariant &paper)
{
    deletePaperTask(paperMap(paper), false);
}

QCoro::Task<bool> PaperActions::addToFavoritesAsync(QString id)
{
    try {
        // Any std::exception from the store is logged and becomes false, so callers get a plain
        // outcome instead of an exception.
        co_await UndoJournal::instance()->addPaperToFavorites(id);
        co_return true;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Error occurred: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> PaperActions::deletePaperAsync(QString id)
{
    try {
        co_await UndoJournal::instance()->deletePaperById(id);
        co_return true;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Error occurred: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<> PaperActions::addToFavoritesTask(QVariantMap paper, bool fromSheet)
{
    // Set before the first suspension, so runSheetAction and showPaperActions refuse new work
    // until the store answers; it is cleared again on both success and failure.
    if (fromSheet)
        m_busy = true;
    const QString id = field(paper, "id");
    const bool ok = co_await addToFavoritesAsync(id);
    if (fromSheet)
        m_busy = false;
    if (!ok)
        co_return; // nothing changed: no message, the sheet stays open
    Notifier::instance()->showMessageWithAction(QStringLiteral("Added to Favorites"), QStringLiteral("Undo"));
    // When the sheet was dismissed meanwhile, closeSheet finds it closed and does nothing.
    closeSheet();
}

QCoro::Task<> PaperActions::deletePaperTask(QVariantMap paper, bool fromSheet)
{
    const QString id = field(paper, "id");
    if (fromSheet)
        m_busy = true;
    const bool ok = co_await deletePaperAsync(id);
    if (fromSheet)
        m_busy = false;
    if (!ok)
        co_return; // the entry stays, no message, the sheet stays open
    Notifier::instance()->showMessageWithAction(QStringLiteral("Paper deleted"), QStringLiteral("Undo"));
    closeSheet();
}

std::optional<QUrl> PaperActions::openableUrl(const QString &link)
{
    // Surrounding spaces are dropped and an upper-case scheme such as HTTPS passes after lowering.
    // Text without a scheme is relative, and a mailto: address fails the scheme test.
    const QString text = link.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // StrictMode makes text that a lenient parse would repair come out invalid, so such text is
    // refused rather than altered.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

void PaperActions::openPaperLink(QObject *screen, const QString &link)
{
    // A null screen means the failure message is always shown; the guard only separates a given
    // screen that is gone by the time the answer is known from one still alive.
    const bool screenGiven = screen != nullptr;
    QPointer<QObject> guard(screen);
    bool opened = false;
    if (const auto url = openableUrl(link)) {
        UrlOpener *opener = services().urlOpener;
        // canOpen is asked first, so an address the platform has no handler for counts as a
        // failure without an attempt to open it.
        if (opener && opener->canOpen(*url))
            opened = opener->open(*url);
    }
    if (opened)
        return;
    if (screenGiven && !guard)
        return; // the screen closed meanwhile: the message is dropped
    // The message quotes the link as given, not its trimmed form.
    notify(QStringLiteral("Could not open ") + link);
}

// ---------------------------------------------------------------- Confirmation

Confirmation *Confirmation::instance()
{
    static Confirmation *confirmation = new Confirmation(); // lives for the run
    return confirmation;
}

Confirmation *Confirmation::create(QQmlEngine *, QJSEngine *)
{
    Confirmation *confirmation = instance();
    QJSEngine::setObjectOwnership(confirmation, QJSEngine::CppOwnership);
    return confirmation;
}

QCoro::Task<bool> Confirmation::ask(QString title, QString text, QString confirmLabel)
{
    answer(false); // a new question replaces one still open, which counts as no
    // Incremented only after the old question is answered, so the answered signal for the replaced
    // question carries that question's own number and the new one gets the next number.
    ++m_question;
    // Each question gets a fresh promise, started before its future is taken.
    m_pending = std::make_shared<QPromise<bool>>();
    m_pending->start();
    QFuture<bool> reply = m_pending->future();
    m_open = true;
    m_title = title;
    m_text = text;
    m_confirmLabel = confirmLabel;
    emit changed();
    // Each question has its own one-shot answer, so answers given in quick
    // succession never reach the wrong question.
    const bool yes = co_await reply;
    co_return yes;
}

void Confirmation::ask(const QString &title, const QString &text, const QString &confirmLabel,
                       const QJSValue &onAnswer)
{
    askWithCallback(title, text, confirmLabel, onAnswer);
}

QCoro::Task<> Confirmation::askWithCallback(QString title, QString text, QString confirmLabel, QJSValue onAnswer)
{
    const bool yes = co_await ask(title, text, confirmLabel);
    // A non-callable onAnswer is ignored; the question is still asked and answered.
    if (onAnswer.isCallable())
        onAnswer.call({QJSValue(yes)});
}

void Confirmation::answer(bool yes)
{
    // The open flag makes repeated or late answers harmless: only the first answer to a question
    // reaches its promise.
    if (!m_open)
        return;
    m_open = false;
    // Moving the promise out leaves m_pending empty, so the promise is finished once, and the
    // awaiting ask resumes with this result.
    const std::shared_ptr<QPromise<bool>> pending = std::move(m_pending);
    if (pending) {
        pending->addResult(yes);
        pending->finish();
    }
    emit changed();
    // Emitted after changed, so listeners already see the dialog closed.
    emit answered(m_question, yes);
}

} // namespace qm
