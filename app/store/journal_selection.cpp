/*
 * Holds the journal selection as a list of name and followed pairs, plus a hash from each name to
 * its position in that list. setFollowed is the only method that adds a name, and it appends, so
 * every stored position stays valid. load builds a selection from the stored name list, the
 * per-name booleans and then the catalogue. save writes those forms and passes a copy to Journals
 * for the JSON form, which is all getWhiteJournals reads.
 */
#include "store/journal_selection.h"
#include "base/console.h"
#include "store/journal_catalogue.h"
#include "store/store_job.h"
#include "base/services.h"

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <QDebug>

#include <stdexcept>

namespace qm {

namespace {
const QString kJournalsKey = QStringLiteral("journals");
const QString kJournalsDataKey = QStringLiteral("journalsData");

PreferenceStore &preferences()
{
    PreferenceStore *prefs = services().preferences;
    if (!prefs)
        throw std::runtime_error("no preference store is registered");
    return *prefs;
}
} // namespace

JournalSelection::JournalSelection(const QList<Entry> &entries)
{
    // The contains check keeps the first value of a repeated name: [(A, true), (A, false)] leaves
    // A followed, whereas setFollowed alone would overwrite it with false.
    for (const auto &[name, followed] : entries)
        if (!contains(name))
            setFollowed(name, followed);
}

bool JournalSelection::isFollowed(const QString &name) const
{
    const auto it = m_index.constFind(name);
    return it != m_index.constEnd() && m_entries[*it].second;
}

void JournalSelection::setFollowed(const QString &name, bool followed)
{
    const auto it = m_index.constFind(name);
    if (it != m_index.constEnd()) {
        m_entries[*it].second = followed;
        return;
    }
    // The new entry's position is the list size before the append, for example 0 for the first
    // name.
    m_index.insert(name, m_entries.size());
    m_entries.append({name, followed});
}

void JournalSelection::setAll(bool followed)
{
    for (auto &entry : m_entries)
        entry.second = followed;
}

QStringList JournalSelection::names() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        out.append(entry.first);
    return out;
}

QStringList JournalSelection::followedNames() const
{
    QStringList out;
    for (const auto &[name, followed] : m_entries)
        if (followed)
            out.append(name);
    return out;
}

int JournalSelection::followedCount() const
{
    int n = 0;
    for (const auto &entry : m_entries)
        n += entry.second ? 1 : 0;
    return n;
}

bool JournalSelection::allFollowed() const
{
    // Without the emptiness test, an empty selection would count as all followed, because 0 equals
    // 0.
    return !m_entries.isEmpty() && followedCount() == m_entries.size();
}

std::string JournalSelection::toJson() const
{
    // ordered_json keeps members in the list's order, whereas plain nlohmann::json would sort them
    // by name.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto &[name, followed] : m_entries)
        object[name.toStdString()] = followed;
    return object.dump();
}

JournalSelection JournalSelection::fromJson(const std::string &json)
{
    nlohmann::ordered_json parsed;
    try {
        // Parse errors are rethrown as std::runtime_error, so a caller sees one exception type for
        // every way the text can be wrong.
        parsed = nlohmann::ordered_json::parse(json);
    } catch (const nlohmann::json::exception &e) {
        throw std::runtime_error(std::string("journal selection is not JSON: ") + e.what());
    }
    if (!parsed.is_object())
        throw std::runtime_error("journal selection is not a JSON object");
    JournalSelection selection;
    // items walks members in document order, so the parsed selection keeps the stored order. One
    // non-boolean value rejects the whole text.
    for (const auto &[name, value] : parsed.items()) {
        if (!value.is_boolean())
            throw std::runtime_error("journal selection value of \"" + name + "\" is not a boolean");
        selection.setFollowed(QString::fromStdString(name), value.get<bool>());
    }
    return selection;
}

QCoro::Task<JournalSelection> JournalSelection::load()
{
    PreferenceStore &prefs = preferences();
    // Reads wait until the store is ready. Stored names come first in their saved order, then
    // catalogue names not yet present: stored [X] with catalogue [A, B] gives X, A, B, with A and
    // B not followed.
    co_await prefs.ready();
    JournalSelection selection;
    const QStringList stored = prefs.getStringList(kJournalsKey).value_or(QStringList());
    for (const QString &name : stored)
        if (!selection.contains(name))
            selection.setFollowed(name, prefs.getBool(name).value_or(false));
    for (const QString &name : fixedListOfJournals())
        if (!selection.contains(name))
            selection.setFollowed(name, false);
    co_return selection;
}

QCoro::Task<> JournalSelection::save() const
{
    PreferenceStore &prefs = preferences();
    const JournalSelection snapshot = *this; // the object may change while this runs
    const QVariant names(snapshot.names());
    co_await prefs.setValue(kJournalsKey, names);
    for (const auto &[name, followed] : snapshot.m_entries) {
        auto write = prefs.setValue(name, QVariant(followed)); // started, not awaited
        Q_UNUSED(write);
    }
    // The snapshot is copied into setWhiteJournals. Its by-value parameter lives in that
    // coroutine's own frame, independent of this object.
    auto data = Journals::setWhiteJournals(snapshot);
    co_await data;
}

// ---- Journals: the selection's JSON form and the catalogue clean-up ----

QCoro::Task<JournalSelection> Journals::getWhiteJournals()
{
    PreferenceStore &prefs = preferences();
    co_await prefs.ready();
    // An unreadable value (not text, not a JSON object of booleans) counts as absent:
    // it must not lock the refresh out until someone edits the file by hand.
    try {
        // Both the read and fromJson sit inside the try, so a value of the wrong type and
        // unparsable text both end in the empty selection below.
        const std::optional<QString> data = prefs.getString(kJournalsDataKey);
        if (data)
            co_return JournalSelection::fromJson(data->toStdString());
    } catch (const std::exception &e) {
        console::line(QStringLiteral("Ignoring the unreadable preference journalsData: ") +
                      QString::fromUtf8(e.what()));
    }
    co_return JournalSelection();
}

QCoro::Task<> Journals::setWhiteJournals(JournalSelection selection)
{
    PreferenceStore &prefs = preferences();
    auto write = prefs.setValue(kJournalsDataKey, QString::fromStdString(selection.toJson())); // not awaited
    Q_UNUSED(write);
    co_return;
}

QCoro::Task<> Journals::removeNonExistingJournals()
{
    // One placeholder is built per catalogue name, so three names give NOT IN (?,?,?), and each
    // name is bound in turn. Placeholders count from 1, hence i + 1.
    auto job = CoreDataStack::instance()->run([](SQLite::Database &db) {
        const QStringList &catalogue = fixedListOfJournals();
        QString sql = QStringLiteral("DELETE FROM papers WHERE journal NOT IN (");
        for (qsizetype i = 0; i < catalogue.size(); ++i)
            sql += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
        sql += QLatin1Char(')');
        SQLite::Statement st(db, sql.toStdString());
        for (qsizetype i = 0; i < catalogue.size(); ++i)
            st.bind(int(i) + 1, catalogue[i].toStdString());
        return st.exec();
    });
    // exec returns the number of deleted rows, so listeners are told only when at least one paper
    // was removed.
    if (co_await job != 0)
        CoreDataStack::instance()->announce(PaperChange::ofMany());
}

} // namespace qm
