// State of the card screen: the unread papers as a deck, one card at a time, moved
// through by horizontal drags that wrap around at both ends.
//
// The deck is read a page at a time (store/paper_pages.cpp): the first page when the
// screen opens, then the next page as the shown card nears the end of what is loaded,
// and the deck's last page, read backwards, for the wrap from the first card to the
// last. The loaded cards are a head (from the first card on) and a tail (up to the
// last card); the cards between them are not read yet. Once the two meet, the whole
// deck is loaded.
#pragma once

#include "store/paper_change.h"
#include "store/paper_pages.h"
#include "store/paper.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>
#include <QCoroTask>

namespace qm {

class CardViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The cards of the deck loaded so far, without those taken out.
    Q_PROPERTY(int count READ count NOTIFY deckChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(double dragDistance READ dragDistance NOTIFY dragDistanceChanged)
    // The card shown: id, journal, title, author, date, link, dateLine, gradientFrom,
    // gradientTo; empty when the deck is empty.
    Q_PROPERTY(QVariantMap currentPaper READ currentPaper NOTIFY currentChanged)
    // The deck has answered (until then the screen shows a loading state, not "NA").
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY deckChanged)
    // The first load has answered, with the deck or with a failure (until then the
    // screen shows a loading state).
    Q_PROPERTY(bool hasAnswered READ hasAnswered NOTIFY deckChanged)
    // The abstract shown on the current card ("" when it is hidden or has none), and
    // whether it is shown.
    Q_PROPERTY(QString shownAbstract READ shownAbstract NOTIFY abstractChanged)
    Q_PROPERTY(bool abstractShown READ abstractShown NOTIFY abstractChanged)

public:
    static constexpr double kMoveDistance = 100.0;
    static constexpr int kFirstPageSize = 20;
    static constexpr int kPageSize = 50;
    // The next page is read when the shown card is this close to the unread cards.
    static constexpr int kReadAhead = 10;

    explicit CardViewState(QObject *parent = nullptr);
    ~CardViewState() override;

    int count() const { return m_visible; }
    int currentIndex() const;
    bool hasLoaded() const { return m_hasLoaded; }
    bool hasAnswered() const { return m_hasLoaded || m_firstLoadFailed; }
    QString shownAbstract() const { return m_abstractShown ? m_abstract : QString(); }
    bool abstractShown() const { return m_abstractShown; }
    double dragDistance() const { return m_dragDistance; }
    QVariantMap currentPaper() const;
    // The loaded cards in deck order, without those taken out.
    QList<Paper> cardPapers() const;
    // Every card of the deck is loaded.
    bool isComplete() const { return m_complete; }
    // A page is being read.
    bool isReading() const { return m_readingAfter || m_readingBefore; }

    // Loads the deck in date or journal order (the reader's preference) and shows
    // its first card.
    Q_INVOKABLE void fetchPapers();
    QCoro::Task<> fetchPapersTask();

    // A drag on the card: every horizontal movement adds up; the end of the drag
    // moves when the sum is beyond 100 units either way.
    Q_INVOKABLE void addDrag(double dx);
    Q_INVOKABLE void endDrag();
    // A drag taken over by something else: the card stays.
    Q_INVOKABLE void cancelDrag();

    Q_INVOKABLE void _showNextPaper();
    Q_INVOKABLE void _showPreviousPaper();
    // Takes the current card out of the deck (the store is not changed, no message
    // is shown); an undo (Ctrl+Z) puts it back in its place.
    Q_INVOKABLE void _markAsRead();
    // Shows or hides the current card's abstract (read from the store when shown).
    Q_INVOKABLE void toggleAbstract();

    // "MM-dd" of fdate read as a local date and time; the stored date text when the
    // paper has no parsed date.
    static QString _formattedDate(const std::optional<QString> &fdate, const QString &storedDate);

signals:
    void deckChanged();
    void currentChanged();
    void dragDistanceChanged();
    void abstractChanged();

private:
    struct Card {
        PaperPages::CardRow row;
        bool removed = false;
        int undoEntry = 0; // the undo journal's entry of its removal
    };
    // Where a move lands: on a loaded card, or on cards not read yet on one side.
    enum class Seek { Found, NeedAfter, NeedBefore, End, Empty };
    struct SeekResult {
        Seek seek;
        int index = -1;
    };
    SeekResult seekForward(int from, bool wrap) const;
    SeekResult seekBackward(int from, bool wrap) const;

    void setCurrent(int physical);
    void setDragDistance(double distance);
    // Moves by the steps waiting for pages, as far as the loaded cards allow.
    void runPendingMoves();
    // After a removal: the card that followed, or the new last card.
    void settleAfterRemoval();
    void readAheadIfNear();
    void startReadingAfter();
    void startReadingBefore();
    QCoro::Task<> readAfterTask(quint64 generation, std::optional<PaperPages::CardKey> after);
    QCoro::Task<> readBeforeTask(quint64 generation, std::optional<PaperPages::CardKey> before);
    void pageFailed(const std::exception &e);
    void onPapersChanged(const qm::PaperChange &change);
    void restoreCard(int undoEntry);
    void forgetRemovals();
    QString currentId() const;
    void hideAbstract();
    QCoro::Task<> loadAbstractTask(QString id);

    QList<Card> m_cards; // head, then tail
    int m_gap = 0;       // the unread cards sit before this position
    bool m_complete = false;
    int m_current = 0; // position in m_cards; -1 when the deck is empty
    int m_visible = 0;
    int m_pendingSteps = 0; // moves waiting for a page (+ forward, - backward)
    bool m_settling = false; // the shown card was taken out; its follower is being read
    bool m_readingAfter = false;
    bool m_readingBefore = false;
    quint64 m_generation = 0; // of the deck: pages of an older load are dropped
    PaperPages::CardOrder m_order = PaperPages::CardOrder::ByDate;
    bool m_hasLoaded = false;
    bool m_firstLoadFailed = false;
    bool m_abstractShown = false;
    QString m_abstractId; // the paper whose abstract is shown or being read
    QString m_abstract;
    double m_dragDistance = 0.0;
};

} // namespace qm
