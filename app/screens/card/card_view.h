// State of the card screen: the unread papers as a deck, one card at a time, moved
// through by horizontal drags that wrap around at both ends.
#pragma once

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
    Q_PROPERTY(int count READ count NOTIFY deckChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(double dragDistance READ dragDistance NOTIFY dragDistanceChanged)
    // The card shown: id, journal, title, author, date, link, dateLine, gradientFrom,
    // gradientTo; empty when the deck is empty.
    Q_PROPERTY(QVariantMap currentPaper READ currentPaper NOTIFY currentChanged)
    // The deck has answered (until then the screen shows a loading state, not "NA").
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY deckChanged)

public:
    static constexpr double kMoveDistance = 100.0;

    explicit CardViewState(QObject *parent = nullptr);

    int count() const { return int(m_cardPapers.size()); }
    int currentIndex() const { return m_currentIndex; }
    bool hasLoaded() const { return m_hasLoaded; }
    double dragDistance() const { return m_dragDistance; }
    QVariantMap currentPaper() const;
    const QList<Paper> &cardPapers() const { return m_cardPapers; }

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
    // Takes the current card out of the deck; the store is not changed.
    Q_INVOKABLE void _markAsRead();

    // "MM-dd" of fdate read as a local date and time; the stored date text when the
    // paper has no parsed date.
    static QString _formattedDate(const std::optional<QString> &fdate, const QString &storedDate);

signals:
    void deckChanged();
    void currentChanged();
    void dragDistanceChanged();

private:
    void setCurrentIndex(int index);
    void setDragDistance(double distance);

    QList<Paper> m_cardPapers;
    int m_currentIndex = 0;
    bool m_hasLoaded = false;
    double m_dragDistance = 0.0;
};

} // namespace qm
