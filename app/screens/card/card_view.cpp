/*
 * Keeps the card screen's deck as a list of loaded cards split at m_gap into a head, read forward
 * from the deck's first card, and a tail, read backward from its last, with the unread cards
 * between them. Drags add up into pending steps. runPendingMoves spends them by seeking over the
 * loaded cards, and it starts a page read when a step would cross the gap. Each page task inserts
 * its rows at the gap, then resumes the waiting moves or the settling after a removal. Taking a
 * card out only flags it and records a local undo entry, which restoreCard answers. A generation
 * counter raised by each full load lets pages of an older deck be dropped.
 */
#include "screens/card/card_view.h"
#include "prefs/app_state.h"
#include "screens/paper_actions/paper_list_model.h"
#include "store/journal_hash.h"
#include "store/core_data_stack.h"
#include "store/undo_journal.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcCard, "quillmere.card")

#include <algorithm>
#include <utility>

namespace qm {

namespace {
// The undo journal's label of a card taken out of the deck.
const QString kTakenOut = QStringLiteral("Card taken out");
} // namespace

CardViewState::CardViewState(QObject *parent)
    : QObject(parent)
{
    // A card taken out by this deck (nothing changed in the store) comes back by its
    // own undo.
    connect(UndoJournal::instance(), &UndoJournal::localUndone, this, &CardViewState::restoreCard);
    // A change in the store (a favourite added from this deck's sheet, an undo that
    // puts unread papers back, a refresh) is followed by reading the deck again.
    connect(CoreDataStack::instance(), &CoreDataStack::papersChanged, this, &CardViewState::onPapersChanged);
    // The abstract belongs to the card it was read for.
    connect(this, &CardViewState::currentChanged, this, [this] {
        // currentId is empty once the shown card is taken out, so taking out a card whose abstract
        // is open hides the abstract too, whether the deck then settles or moves to another card.
        if (m_abstractShown && m_abstractId != currentId())
            hideAbstract();
    });
}

CardViewState::~CardViewState()
{
    // Removals still open in the undo journal are forgotten first, so no undo entry is left
    // pointing at a card of this deck.
    forgetRemovals();
    // A deck paged through far holds many cards: they are freed on a worker.
    if (m_cards.size() > kPageSize)
        releaseInBackground(std::move(m_cards));
}

QString CardViewState::_formattedDate(const std::optional<QString> &fdate, const QString &storedDate)
{
    // A missing fdate, or one that does not parse as an ISO date with milliseconds, falls back to
    // the stored date text.
    if (fdate) {
        const QDateTime parsed = QDateTime::fromString(*fdate, Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed.toString(QStringLiteral("MM-dd"));
    }
    return storedDate;
}

int CardViewState::currentIndex() const
{
    if (m_current < 0)
        return -1;
    // Counts the cards before m_current that are not taken out, giving the shown card's place
    // among the visible loaded cards. For cards a, b (taken out) and c, with m_current at c (2),
    // the result is 1. Unread cards in the gap are never counted.
    int index = 0;
    for (int i = 0; i < m_current && i < m_cards.size(); ++i)
        if (!m_cards[i].removed)
            ++index;
    return index;
}

QVariantMap CardViewState::currentPaper() const
{
    // While the follower of a card just taken out is being read, the card stays drawn.
    if (m_current < 0 || m_current >= m_cards.size() || (m_cards[m_current].removed && !m_settling))
        return {};
    const Paper &p = m_cards[m_current].row.paper;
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

QList<Paper> CardViewState::cardPapers() const
{
    QList<Paper> papers;
    for (const Card &card : m_cards)
        if (!card.removed)
            papers.append(card.row.paper);
    return papers;
}

// Starts the load coroutine and returns at once; the deck changes only when the first page
// arrives.
void CardViewState::fetchPapers()
{
    fetchPapersTask();
}

QCoro::Task<> CardViewState::fetchPapersTask()
{
    QPointer<CardViewState> self(this);
    // The order is read once per load and is kept in m_order when the first page arrives, so later
    // pages of this deck follow the same order.
    const PaperPages::CardOrder order = AppState::instance()->isDatePriority() ? PaperPages::CardOrder::ByDate
                                                                               : PaperPages::CardOrder::ByJournal;
    // Pages still being read for the deck loaded before are dropped when they arrive.
    const quint64 generation = ++m_generation;
    // The flags are cleared so the new deck can start its own reads at once. Tasks of the older
    // deck that are still running see another generation and leave the flags alone.
    m_readingAfter = false;
    m_readingBefore = false;
    try {
        // The first page holds up to kFirstPageSize (20) cards from the deck's start.
        auto job = PaperPages::getCardPageAfter(order, std::nullopt, kFirstPageSize);
        QList<PaperPages::CardRow> rows = co_await job;
        if (!self || generation != m_generation)
            co_return;
        // Undo entries of the old deck's removals are forgotten before its cards are replaced,
        // since restoreCard could no longer find those cards.
        forgetRemovals();
        QList<Card> cards;
        cards.reserve(rows.size());
        for (PaperPages::CardRow &row : rows)
            cards.append(Card{std::move(row), false, 0});
        QList<Card> old = std::exchange(m_cards, std::move(cards));
        if (old.size() > kPageSize)
            releaseInBackground(std::move(old));
        m_order = order;
        // The whole first page is head and there is no tail yet, so m_gap equals the size. A page
        // of fewer than 20 rows, say 12, means the deck has only those 12 cards, so it is
        // complete.
        m_gap = int(m_cards.size());
        m_complete = rows.size() < kFirstPageSize;
        m_visible = int(m_cards.size());
        // For an empty deck, m_current stays 0 with no cards, and currentPaper then returns an
        // empty map.
        m_current = 0;
        m_pendingSteps = 0;
        m_settling = false;
        m_hasLoaded = true;
        emit deckChanged();
        emit currentChanged();
        // Unless the deck is complete, with the shown card at 0 and no tail this always starts
        // reading the deck's last page. It also starts the next page when the first page holds 10
        // cards or fewer.
        readAheadIfNear();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qCWarning(lcCard).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
        // The deck stays as it was; a first load that failed leaves "NA", not a spinner.
        if (!m_hasLoaded && !m_firstLoadFailed) {
            m_firstLoadFailed = true;
            emit deckChanged();
        }
    }
}

// ---- Moving through the loaded cards ----

CardViewState::SeekResult CardViewState::seekForward(int from, bool wrap) const
{
    const int size = int(m_cards.size());
    int q = from;
    bool wrapped = false;
    // Walks one position at a time. The guard limits the walk to about two passes over the list,
    // so a deck of taken-out cards ends in Empty.
    for (int guard = 0; guard <= 2 * size + 2; ++guard) {
        ++q;
        // Landing on the gap position means the next card forward is unread. With m_gap 20, a step
        // from 19 lands on 20 and asks for the page after.
        if (!m_complete && q == m_gap)
            return {Seek::NeedAfter};
        // Past the end with wrap, the walk restarts at -1 so the next step lands on 0. A second
        // pass past the end means nothing is visible.
        if (q >= size) {
            if (!wrap)
                return {Seek::End};
            if (wrapped)
                return {Seek::Empty};
            wrapped = true;
            q = -1;
            continue;
        }
        if (!m_cards[q].removed)
            return {Seek::Found, q};
        // Example: 3 cards, deck complete, from 1, all taken out. The walk checks 2, wraps, checks
        // 0, then reaches 1 with q >= from and returns Empty.
        if (wrapped && q >= from)
            return {Seek::Empty};
    }
    return {Seek::Empty};
}

CardViewState::SeekResult CardViewState::seekBackward(int from, bool wrap) const
{
    const int size = int(m_cards.size());
    int q = from;
    bool wrapped = false;
    for (int guard = 0; guard <= 2 * size + 2; ++guard) {
        // Stepping back from the first card of the tail (or from past the end when
        // there is no tail yet) passes the cards not read yet.
        if (!m_complete && q == m_gap)
            return {Seek::NeedBefore};
        --q;
        if (q < 0) {
            if (!wrap)
                return {Seek::End};
            if (wrapped)
                return {Seek::Empty};
            wrapped = true;
            // Wrapping sets q to the size, so the next iteration checks the gap at the end before
            // it steps to the last loaded card.
            q = size;
            continue;
        }
        if (!m_cards[q].removed)
            return {Seek::Found, q};
        if (wrapped && q <= from)
            return {Seek::Empty};
    }
    return {Seek::Empty};
}

// Every landing goes through here, so each move can trigger a read ahead.
void CardViewState::setCurrent(int physical)
{
    m_current = physical;
    emit currentChanged();
    readAheadIfNear();
}

void CardViewState::setDragDistance(double distance)
{
    // Equal values emit nothing; resetting a drag that is already 0 stays quiet.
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
    // Drags to the left sum negative. A sum of -130 shows the next card, +130 the previous one,
    // and anything within 100 either way springs back to 0.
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
    // Steps are counted even while a page is being read, so quick drags add up and are spent when
    // it arrives. No steps are counted before the first load, while a removal settles, or when a
    // complete deck has no visible card.
    if (m_hasLoaded && !m_settling && (m_visible > 0 || !m_complete)) {
        ++m_pendingSteps;
        runPendingMoves();
    }
    setDragDistance(0.0);
}

void CardViewState::_showPreviousPaper()
{
    if (m_hasLoaded && !m_settling && (m_visible > 0 || !m_complete)) {
        --m_pendingSteps;
        runPendingMoves();
    }
    setDragDistance(0.0);
}

void CardViewState::runPendingMoves()
{
    // Each Found spends one step. A needed page stops the loop, and the read task calls back here
    // once its rows are inserted. With wrap on, End never arises here, and Empty drops all steps.
    while (m_pendingSteps != 0) {
        const bool forward = m_pendingSteps > 0;
        const SeekResult r = forward ? seekForward(m_current, true) : seekBackward(m_current, true);
        switch (r.seek) {
        case Seek::Found:
            m_pendingSteps += forward ? -1 : 1;
            setCurrent(r.index);
            break;
        case Seek::NeedAfter:
            startReadingAfter();
            return;
        case Seek::NeedBefore:
            startReadingBefore();
            return;
        case Seek::End:
        case Seek::Empty:
            m_pendingSteps = 0;
            return;
        }
    }
}

void CardViewState::_markAsRead()
{
    if (m_settling || m_current < 0 || m_current >= m_cards.size() || m_cards[m_current].removed)
        return;
    Card &card = m_cards[m_current];
    card.removed = true;
    // The undo entry id stays on the card so restoreCard can find the card when the journal
    // reports that entry undone.
    card.undoEntry = UndoJournal::instance()->recordLocal(kTakenOut, {card.row.paper.id});
    --m_visible;
    // Waiting steps are dropped, since they were counted from the card that is now gone.
    m_pendingSteps = 0;
    emit deckChanged();
    settleAfterRemoval();
}

QString CardViewState::currentId() const
{
    // Empty for a taken-out card, so toggleAbstract and the abstract check in the constructor
    // treat it as no card.
    if (m_current < 0 || m_current >= m_cards.size() || m_cards[m_current].removed)
        return {};
    return m_cards[m_current].row.paper.id;
}

void CardViewState::hideAbstract()
{
    m_abstractShown = false;
    m_abstractId.clear();
    m_abstract.clear();
    emit abstractChanged();
}

void CardViewState::toggleAbstract()
{
    if (m_abstractShown) {
        hideAbstract();
        return;
    }
    const QString id = currentId();
    // Shows no abstract for a missing or taken-out card, or while the follower of a removal is
    // being read.
    if (id.isEmpty() || m_settling)
        return;
    m_abstractShown = true;
    m_abstractId = id;
    m_abstract.clear();
    emit abstractChanged();
    loadAbstractTask(id);
}

QCoro::Task<> CardViewState::loadAbstractTask(QString id)
{
    QPointer<CardViewState> self(this);
    try {
        auto job = PaperPages::getPaperAbstract(id);
        const QString abstract = co_await job;
        // The answer is dropped when the abstract was hidden, or when another card's abstract was
        // asked for in the meantime, as with quick toggles across cards.
        if (!self || !m_abstractShown || m_abstractId != id)
            co_return;
        m_abstract = abstract;
        emit abstractChanged();
    } catch (const std::exception &e) {
        if (self)
            qCWarning(lcCard).noquote() << "Loading the abstract failed:" << e.what();
    }
}

void CardViewState::settleAfterRemoval()
{
    // Neither seek wraps. The card after the removed one is preferred, then the one before it.
    SeekResult r = seekForward(m_current, false);
    if (r.seek == Seek::End || r.seek == Seek::Empty)
        r = seekBackward(m_current, false); // the last card went: the new last card
    // While settling, the removed card stays drawn until the needed page arrives; the read task
    // calls this method again to finish.
    m_settling = r.seek == Seek::NeedAfter || r.seek == Seek::NeedBefore;
    switch (r.seek) {
    case Seek::Found:
        setCurrent(r.index);
        return;
    case Seek::NeedAfter:
        emit currentChanged();
        startReadingAfter();
        return;
    case Seek::NeedBefore:
        emit currentChanged();
        startReadingBefore();
        return;
    case Seek::End:
    case Seek::Empty:
        // Reached when neither side has a visible loaded card or unread cards to ask for; the deck
        // then shows empty.
        m_current = -1;
        emit currentChanged();
        return;
    }
}

// ---- Reading pages ----

void CardViewState::readAheadIfNear()
{
    if (m_complete || !m_hasLoaded)
        return;
    // An m_current of -1 is treated as 0.
    const int at = std::max(m_current, 0);
    // Example with kReadAhead 10 and m_gap 20: a shown head card at position 10 or later starts
    // the page after, and a tail card at most 9 past the gap starts the page before.
    if (at < m_gap) {
        if (m_gap - at <= kReadAhead)
            startReadingAfter();
    } else if (at - m_gap < kReadAhead) {
        startReadingBefore();
    }
    // The step back from the first card goes to the deck's last card: read it early.
    if (m_gap == m_cards.size() && at < kReadAhead)
        startReadingBefore();
}

void CardViewState::startReadingAfter()
{
    // One read per direction at a time; further calls during a read do nothing.
    if (m_readingAfter || m_complete)
        return;
    m_readingAfter = true;
    std::optional<PaperPages::CardKey> after;
    // With no head, the page is read from the deck's start.
    if (m_gap > 0)
        after = m_cards[m_gap - 1].row.key;
    readAfterTask(m_generation, after);
}

void CardViewState::startReadingBefore()
{
    if (m_readingBefore || m_complete)
        return;
    m_readingBefore = true;
    std::optional<PaperPages::CardKey> before;
    // With no tail yet, no key is given, so the page read is the deck's last page.
    if (m_gap < m_cards.size())
        before = m_cards[m_gap].row.key;
    readBeforeTask(m_generation, before);
}

QCoro::Task<> CardViewState::readAfterTask(quint64 generation, std::optional<PaperPages::CardKey> after)
{
    QPointer<CardViewState> self(this);
    QList<PaperPages::CardRow> rows;
    try {
        auto job = PaperPages::getCardPageAfter(m_order, after, kPageSize);
        rows = co_await job;
    } catch (const std::exception &e) {
        if (self && generation == m_generation) {
            m_readingAfter = false;
            pageFailed(e);
        }
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    m_readingAfter = false;
    // A page that arrives after the other direction has completed the deck adds nothing.
    if (m_complete)
        co_return;
    // The page ends where the tail begins: then the whole deck is loaded.
    const bool hasTail = m_gap < m_cards.size();
    QList<Card> cards;
    bool met = false;
    for (PaperPages::CardRow &row : rows) {
        // The first row whose key is not before the tail's first key overlaps the tail; that row
        // and the rows after it are already loaded.
        if (hasTail && !PaperPages::cardKeyBefore(m_order, row.key, m_cards[m_gap].row.key)) {
            met = true;
            break;
        }
        cards.append(Card{std::move(row), false, 0});
    }
    // A short page also ends the deck: if 50 rows are asked for and 30 arrive, nothing lies after
    // them.
    m_complete = met || rows.size() < kPageSize;
    const int n = int(cards.size());
    if (n > 0) {
        m_cards.insert(m_gap, n, Card{});
        std::move(cards.begin(), cards.end(), m_cards.begin() + m_gap);
        // Inserting at the gap shifts a shown tail card; a shown head card keeps its position.
        if (m_current >= m_gap)
            m_current += n;
        m_gap += n;
        m_visible += n;
    }
    emit deckChanged();
    emit currentChanged();
    // A removal waiting for this page finishes first; otherwise the steps that were waiting move
    // on.
    if (m_settling)
        settleAfterRemoval();
    else
        runPendingMoves();
    readAheadIfNear();
}

QCoro::Task<> CardViewState::readBeforeTask(quint64 generation, std::optional<PaperPages::CardKey> before)
{
    QPointer<CardViewState> self(this);
    QList<PaperPages::CardRow> rows;
    try {
        auto job = PaperPages::getCardPageBefore(m_order, before, kPageSize);
        rows = co_await job;
    } catch (const std::exception &e) {
        if (self && generation == m_generation) {
            m_readingBefore = false;
            pageFailed(e);
        }
        co_return;
    }
    if (!self || generation != m_generation)
        co_return;
    m_readingBefore = false;
    if (m_complete)
        co_return;
    // Read backwards, nearest first: the page ends where the head ends.
    const bool hasHead = m_gap > 0;
    QList<Card> cards;
    bool met = false;
    for (PaperPages::CardRow &row : rows) {
        // Rows come nearest first, so the first row whose key is not after the head's last key
        // overlaps the head.
        if (hasHead && !PaperPages::cardKeyBefore(m_order, m_cards[m_gap - 1].row.key, row.key)) {
            met = true;
            break;
        }
        cards.append(Card{std::move(row), false, 0});
    }
    m_complete = met || rows.size() < kPageSize;
    const int n = int(cards.size());
    if (n > 0) {
        m_cards.insert(m_gap, n, Card{});
        // The rows are inserted in reverse so the run is in deck order. m_gap does not move, since
        // these cards join the front of the tail.
        std::move(cards.rbegin(), cards.rend(), m_cards.begin() + m_gap);
        if (m_current >= m_gap)
            m_current += n;
        m_visible += n;
    }
    emit deckChanged();
    emit currentChanged();
    if (m_settling)
        settleAfterRemoval();
    else
        runPendingMoves();
    readAheadIfNear();
}

void CardViewState::pageFailed(const std::exception &e)
{
    qCWarning(lcCard).noquote() << QStringLiteral("Error loading papers: ") + QString::fromUtf8(e.what());
    // Waiting steps are dropped, so a failed page leaves no moves pending.
    m_pendingSteps = 0;
    if (!m_settling)
        return;
    // The follower of the card taken out cannot be read: the nearest loaded card shows.
    m_settling = false;
    // m_current still points at the removed card. The nearest earlier visible card is preferred,
    // then the nearest later one.
    for (int i = m_current - 1; i >= 0; --i)
        if (!m_cards[i].removed)
            return setCurrent(i);
    for (int i = m_current + 1; i < m_cards.size(); ++i)
        if (!m_cards[i].removed)
            return setCurrent(i);
    m_current = -1;
    emit currentChanged();
}

// ---- Undo ----

void CardViewState::restoreCard(int undoEntry)
{
    for (int i = 0; i < m_cards.size(); ++i) {
        Card &card = m_cards[i];
        // Entries that belong to no removal in this deck, or whose cards are already restored, are
        // ignored.
        if (card.undoEntry != undoEntry || !card.removed)
            continue;
        card.removed = false;
        card.undoEntry = 0;
        ++m_visible;
        // Settling and waiting moves are cancelled, since the restored card becomes the shown one.
        m_settling = false;
        m_pendingSteps = 0;
        emit deckChanged();
        setCurrent(i);
        return;
    }
}

void CardViewState::onPapersChanged(const PaperChange &change)
{
    // Changes before the first load and empty changes do nothing. Any other change reloads the
    // deck from its first page, dropping the cards paged in and the open removals.
    if (m_hasLoaded && !change.isEmpty())
        fetchPapers();
}

void CardViewState::forgetRemovals()
{
    UndoJournal *journal = UndoJournal::instance();
    for (Card &card : m_cards)
        if (card.undoEntry) {
            journal->forget(card.undoEntry);
            card.undoEntry = 0;
        }
}

} // namespace qm
