/*
 * Reads the feed table's JSON into FeedEntry values, kept in a hash by name beside a list of the
 * names in table order. fromJson and overriddenBy both pass every entry through entryFromJson. It
 * demands a non-empty name and a tier from kTiers, and accepts only ISSNs with a valid check
 * character. On any breach it throws std::runtime_error. builtIn parses the program's resource
 * table once.
 */
#include "feed_table.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace papersource {

namespace {
using json = nlohmann::ordered_json;

// Tier codes an entry may carry, compared exactly: "t5" or " T5" is refused.
const char *const kTiers[] = {"T5", "AEA", "R3", "F3", "A3", "SS"};

// An absent key and a JSON null read alike: empty text, or an error when required. A present value
// that is not a string throws even for an optional field.
QString stringField(const json &entry, const char *key, bool required)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) {
        if (required)
            throw std::runtime_error(std::string("a feed entry has no \"") + key + "\"");
        return {};
    }
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" of a feed entry is not text");
    return QString::fromStdString(it->get<std::string>());
}

FeedEntry entryFromJson(const json &entry)
{
    if (!entry.is_object())
        throw std::runtime_error("a feed entry is not an object");
    FeedEntry e;
    e.name = stringField(entry, "name", true);
    if (e.name.trimmed().isEmpty())
        throw std::runtime_error("a feed entry has an empty name");
    e.journal = stringField(entry, "journal", false);
    e.tier = stringField(entry, "tier", true);
    if (std::find(std::begin(kTiers), std::end(kTiers), e.tier.toStdString()) == std::end(kTiers))
        throw std::runtime_error(("feed \"" + e.name + "\" has an unknown tier \"" + e.tier + "\"").toStdString());
    // ISSNs are trimmed and upper-cased before the check, so a lower-case check x passes. The
    // print ISSN goes first. An ISSN equal to one already kept is stored once, so an entry with
    // only an electronic ISSN, or the same one twice, has a single ISSN at index 0.
    for (const char *key : {"issnPrint", "issnElectronic"}) {
        const QString issn = stringField(entry, key, false).trimmed().toUpper();
        if (issn.isEmpty())
            continue;
        if (!isValidIssn(issn))
            throw std::runtime_error(("feed \"" + e.name + "\" has an invalid ISSN \"" + issn + "\"").toStdString());
        if (!e.issns.contains(issn))
            e.issns.append(issn);
    }
    if (const auto it = entry.find("unverified"); it != entry.end() && it->is_boolean())
        e.unverified = it->get<bool>();
    e.note = stringField(entry, "note", false);
    return e;
}

json parseTable(const QByteArray &text)
{
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded())
        throw std::runtime_error("the feed table is not valid JSON");
    if (!doc.is_object() || !doc.contains("feeds") || !doc["feeds"].is_array())
        throw std::runtime_error("the feed table has no \"feeds\" array");
    return doc["feeds"];
}

} // namespace

// The seven digits are weighted 8 down to 2 and the check is (11 - sum mod 11) mod 11, written X
// for 10. For 0317-8471: 0·8+3·7+1·6+7·5+8·4+4·3+7·2 = 120, 120 mod 11 = 10, and 11 - 10 = 1
// matches the last digit.
bool isValidIssn(const QString &issn)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{3}[0-9X]$"));
    if (!shape.match(issn).hasMatch())
        return false;
    const QString digits = QString(issn).remove(QLatin1Char('-'));
    int sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += (digits[i].unicode() - '0') * (8 - i);
    const int check = (11 - sum % 11) % 11;
    const QChar expected = check == 10 ? QLatin1Char('X') : QChar(u'0' + check);
    return digits[7] == expected;
}

FeedTable FeedTable::fromJson(const QByteArray &text)
{
    const json feeds = parseTable(text);
    FeedTable table;
    for (const json &entry : feeds) {
        FeedEntry e = entryFromJson(entry);
        // Names are the hash keys, so a second entry of a name would replace the first; it is
        // refused instead.
        if (table.m_entries.contains(e.name))
            throw std::runtime_error(("feed \"" + e.name + "\" appears twice").toStdString());
        table.m_order.append(e.name);
        table.m_entries.insert(e.name, std::move(e));
    }
    return table;
}

const FeedTable &FeedTable::builtIn()
{
    // Built on the first call only. If the resource is missing or invalid, the exception leaves
    // the static uninitialised, so the next call tries again.
    static const FeedTable table = [] {
        QFile file(QStringLiteral(":/papersource/feeds.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the built-in feed table is missing");
        return fromJson(file.readAll());
    }();
    return table;
}

FeedTable FeedTable::overriddenBy(const QByteArray &overrideJson) const
{
    const json feeds = parseTable(overrideJson);
    FeedTable result = *this;
    for (const json &patch : feeds) {
        if (!patch.is_object() || !patch.contains("name") || !patch["name"].is_string())
            throw std::runtime_error("an override entry has no \"name\"");
        const QString name = QString::fromStdString(patch["name"].get<std::string>());
        // The merged object starts from the existing entry's name, journal, tier and, when the
        // patch names neither ISSN, its ISSNs, with issns[0] written back as issnPrint. note and
        // unverified come from the patch alone. An unknown name starts empty, so its patch must
        // hold every required field.
        json merged = json::object();
        if (const auto existing = result.find(name)) {
            merged["name"] = existing->name.toStdString();
            merged["journal"] = existing->journal.toStdString();
            merged["tier"] = existing->tier.toStdString();
            // Replacing either ISSN replaces both, so a corrected pair never keeps a
            // wrong half.
            if (!patch.contains("issnPrint") && !patch.contains("issnElectronic")) {
                if (existing->issns.size() > 0)
                    merged["issnPrint"] = existing->issns[0].toStdString();
                if (existing->issns.size() > 1)
                    merged["issnElectronic"] = existing->issns[1].toStdString();
            }
        }
        // Patch keys win. A null clears an optional field, since stringField reads null as absent;
        // "issnPrint": null thus drops both ISSNs.
        for (const auto &[key, value] : patch.items())
            merged[key] = value;
        FeedEntry e = entryFromJson(merged);
        // A new name goes to the end of the order; a replaced one keeps its place.
        if (!result.m_entries.contains(name))
            result.m_order.append(name);
        result.m_entries.insert(name, std::move(e));
    }
    return result;
}

std::optional<FeedEntry> FeedTable::find(const QString &name) const
{
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace papersource
