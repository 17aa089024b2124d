#include "screens/card/card_view.h"
#include "prefs/app_state.h"
#include "store/core_data_stack.h"
#include "store/journal_hash.h"
#include "screens/paper_actions/paper_list_model.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcCard, "quillmere.card")

#include <utility>

namespace qm {

CardViewState::CardViewState(QObject *parent)
    : QObject(parent)
{
}

QString CardViewState::_formattedDate(const std::optional<QString> &fdate, const QString &storedDate)
{
    if (fdate) {
        const QDateTime parsed = QDateTime::fromString(*fdate, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.toString(QStringLiteral("MM-dd"));
    }
    return storedDate;
}

QVariantMap CardViewState::currentPaper() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_cardPapers.size())
        return {};
    const Paper &p = m_cardPapers[m_currentIndex];
    const JournalGradient gradient = colorGradientForJournal(p.journal);
    return {
        {QStringLiteral("id"), p.id},
        {QStringLiteral("journal"), p.journal},
        {QStringLiteral("title"), p.title},
        {QStringLiteral("author"), p.author},
        {QStringLiteral("date"), p.date},
        {QStringLiteral("link"), p.link},
        {QStringLiteral("dateLine"), _formattedDate(p.fdate, p.date)},
        {QStringLiteral("gradientFrom"), gradient.from},
        {QStringLiteral("gradientTo"), gradient.to},
    };
}

void CardViewState::fetchPapers()
{
    fetchPapersTask();
}

QCoro::Task<> CardViewState::fetchPapersTask()
{
    QPointer<CardViewState> self(this);
    const bool byDate = AppState::instance()->isDatePriority();
    try {
        // (Each await in its own statement: GCC 12 mishandles co_await inside ?:.)
        QList<Paper> papers;
        if (byDate)
            papers = co_await CoreDataStack::instance()->getPapersSortedByDate(QStringLiteral("All"));
        else
            papers = co_await CoreDataStack::instance()->getPapersSortedByJournal(QStringLiteral("All"));
        if (!self)
            co_return;
        // The previous deck is freed on a worker: at many papers that takes a while.
        releaseInBackground(std::exchange(m_cardPapers, std::move(papers)));
        m_currentIndex = 0;
        m_hasLoaded = true;
        emit deckChanged();
        emit currentChanged();
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcCard).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    }
}

void CardViewState::setCurrentIndex(int index)
{
    m_currentIndex = index;
    emit currentChanged();
}

void CardViewState::setDragDistance(double distance)
{
    if (distance == m_dragDistance)
        return;
    m_dragDistance = distance;
    emit dragDistanceChanged();
}

void CardViewState::addDrag(double dx)
{
    setDragDistance(m_dragDistance + dx);
}

void CardViewState::endDrag()
{
    if (m_dragDistance < -kMoveDistance)
        _showNextPaper();
    else if (m_dragDistance > kMoveDistance)
        _showPreviousPaper();
    else
        setDragDistance(0.0);
}

void CardViewState::cancelDrag()
{
    setDragDistance(0.0);
}

void CardViewState::_showNextPaper()
{
    const int size = int(m_cardPapers.size());
    if (size > 0)
        setCurrentIndex((m_currentIndex + 1) % size);
    setDragDistance(0.0);
}

void CardViewState::_showPreviousPaper()
{
    const int size = int(m_cardPapers.size());
    if (size > 0)
        setCurrentIndex((m_currentIndex + size - 1) % size);
    setDragDistance(0.0);
}

void CardViewState::_markAsRead()
{
    if (m_currentIndex < 0 || m_currentIndex >= m_cardPapers.size())
        return;
    m_cardPapers.removeAt(m_currentIndex);
    if (m_currentIndex >= m_cardPapers.size())
        m_currentIndex = int(m_cardPapers.size()) - 1;
    emit deckChanged();
    emit currentChanged();
}

} // namespace qm
