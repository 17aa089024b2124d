// The feed table: which journal, tier and ISSNs stand behind each feed name. The
// table shipped with the program (feeds.json) can be overridden or extended by a
// user file of the same format.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace papersource {

struct FeedEntry {
    QString name;          // the feed name, as the catalogue and the journal column know it
    QString journal;       // full journal name, as the journal calls itself
    QString tier;          // tier code of the answer: T5, AEA, R3, F3, A3, SS
    QStringList issns;     // print first, then electronic; empty: no source
    bool unverified = false;
    QString note;
};

class FeedTable {
public:
    // The table shipped with the program.
    static const FeedTable &builtIn();
    // Parses the JSON format of feeds.json; throws std::runtime_error with a reason.
    static FeedTable fromJson(const QByteArray &json);

    // A copy of this table with the entries of `other` replacing or adding entries
    // of the same name (field by field: fields the other entry leaves out are kept).
    FeedTable overriddenBy(const QByteArray &overrideJson) const;

    std::optional<FeedEntry> find(const QString &name) const;
    const QStringList &names() const { return m_order; }
    qsizetype size() const { return m_order.size(); }

private:
    QHash<QString, FeedEntry> m_entries;
    QStringList m_order;
};

// True when `issn` is NNNN-NNNC with a valid check character.
bool isValidIssn(const QString &issn);

} // namespace papersource
