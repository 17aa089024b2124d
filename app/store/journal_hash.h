// The colour of a journal: one fixed string hash of the journal name picks the
// card gradient and the timeline dot, so a journal looks the same on every card,
// in every run. The hash is qm::journalHash of constant.h (32-bit FNV-1a over the
// UTF-16 code units of the name); it is deliberately not qHash, whose seed changes
// from run to run.
#pragma once

#include "store/journal_catalogue.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <array>

namespace qm {

// Two colours of a card gradient, drawn from the top-left to the bottom-right corner.
struct JournalGradient {
    QColor from;
    QColor to;
};

inline constexpr int kGradientCount = 9;
inline constexpr int kDotColorCount = 17;

// journalHash(name) % 9 and journalHash(name) % 17, both in range by construction.
int journalGradientIndex(const QString &journal);
int journalColorIndex(const QString &journal);

// The card gradient (both colours at 90 % opacity) and the timeline dot colour.
JournalGradient colorGradientForJournal(const QString &journal);
QColor colorForJournal(const QString &journal);

// The same for QML: JournalColors.gradientFrom(name), .gradientTo(name), .dotColor(name).
class JournalColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QColor gradientFrom(const QString &journal) { return colorGradientForJournal(journal).from; }
    Q_INVOKABLE static QColor gradientTo(const QString &journal) { return colorGradientForJournal(journal).to; }
    Q_INVOKABLE static QColor dotColor(const QString &journal) { return colorForJournal(journal); }
    Q_INVOKABLE static quint32 hash(const QString &journal) { return journalHash(journal); }
};

} // namespace qm
