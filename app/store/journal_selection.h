// The user's journal selection: an insertion-ordered map from feed name to
// "followed". It is stored in three forms that are always written together:
//   "journals"      the names, in map order (list of texts)
//   <feed name>     one boolean per name
//   "journalsData"  the whole map as one compact JSON object, members in map order
// The database screen reads the first two forms; the synchronisation reads only
// the JSON form (Journals::getWhiteJournals).
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <string>

namespace qm {

class JournalSelection {
public:
    using Entry = QPair<QString, bool>;

    JournalSelection() = default;
    explicit JournalSelection(const QList<Entry> &entries); // a repeated name keeps its first place

    // Reads "journals" and the boolean stored under each of its names (false when
    // none), then appends every catalogue name still missing as not followed.
    // Names no longer in the catalogue stay. Throws PreferenceTypeError when a
    // stored value has another type.
    static QCoro::Task<JournalSelection> load();
    // Writes the three forms: "journals" (awaited), one boolean per name (started,
    // not awaited), then the JSON form through Journals::setWhiteJournals.
    QCoro::Task<> save() const;

    bool contains(const QString &name) const { return m_index.contains(name); }
    bool isFollowed(const QString &name) const; // false when absent
    void setFollowed(const QString &name, bool followed); // appends an absent name
    void setAll(bool followed);

    const QList<Entry> &entries() const { return m_entries; }
    QStringList names() const;
    QStringList followedNames() const; // in map order
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    int followedCount() const;
    bool allFollowed() const; // every value true (and at least one entry)

    // The JSON form: {"name":true,...}, members in map order, no white space.
    std::string toJson() const;
    // Parses the JSON form; throws std::runtime_error unless it is an object whose
    // values are all booleans.
    static JournalSelection fromJson(const std::string &json);

    bool operator==(const JournalSelection &other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

// The selection as the refresh reads it, and the clean-up of papers of journals the
// catalogue no longer has.
class Journals {
public:
    // The selection's JSON form ("journalsData"); empty when nothing is stored or the
    // stored text is not a JSON object of booleans.
    static QCoro::Task<JournalSelection> getWhiteJournals();
    // Starts writing the JSON form of the selection; does not wait for the write.
    static QCoro::Task<> setWhiteJournals(JournalSelection selection);
    // Deletes the papers whose journal is not a catalogue name (NULL journals stay).
    static QCoro::Task<> removeNonExistingJournals();
};

} // namespace qm
