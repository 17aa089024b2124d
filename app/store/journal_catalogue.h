// Fixed tables of the application: the journal feed catalogue with the journals'
// full names, the tier labels, and the journal hash the paper screens colour by.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qm {

// The 133 feed names the paper service knows, in catalogue order. A name is also
// the text stored in the journal column of papers.
const QStringList &fixedListOfJournals();

// Feed name -> the journal's full name, for the 133 catalogue names.
const QHash<QString, QString> &journalFullNames();
// The full name of a feed, or the feed name itself when it has none.
QString journalFullName(const QString &feedName);

// Tier codes with their labels, in the order the tier drop-down lists them
// ("All" first). The favourites tier "TF" has no label.
const QList<QPair<QString, QString>> &tierLabels();
// The label of a tier code, or the code itself when it has none.
QString tierLabel(const QString &code);

// One fixed hash of a journal name, the same in every run (the card screen takes
// it modulo 9, the timeline modulo 17).
quint32 journalHash(const QString &name);

} // namespace qm
