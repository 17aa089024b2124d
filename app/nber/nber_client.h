// The lookups that read NBER working papers from the public pages of the NBER site,
// with the EconPapers site as fallback, and the newest paper number from the
// EconPapers listing of the series. No lookup lets a failure escape: missing page
// elements get fixed fallback texts and failed requests fixed failure records.
#pragma once

#include <QAbstractListModel>
#include <QJSValue>
#include <QQmlEngine>
#include <QMap>
#include <QPointer>
#include <QRandomGenerator>
#include <QString>
#include <QThreadPool>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QCoroTask>

#include <array>
#include <optional>

namespace qm::nber {

// "id", "title", "date", "authors", "abstract": always all five, never absent.
using PaperInfo = QMap<QString, QString>;

// The longest text a record field keeps, in UTF-16 code units: far beyond any real
// title, author list or abstract. A longer field is cut on a character boundary and
// ends with "…" (the whole field is then exactly this long). Every record is made
// through makeRecord, so a hostile page cannot hand the screens a multi-megabyte text.
constexpr qsizetype kMaxFieldChars = 20000;
QString capField(const QString &text);

PaperInfo makeRecord(const QString &id, const QString &title, const QString &date, const QString &authors,
                     const QString &abstract);
QVariantMap toVariantMap(const PaperInfo &record);
PaperInfo fromVariant(const QVariant &value); // missing keys become ""

// The largest body a lookup reads; a longer answer counts as a failed request.
// Pages are read on pageReaderPool(), which the end of the program never waits for.
constexpr qint64 kMaxPageBytes = 8 * 1024 * 1024;
constexpr qint64 kHighestSequentialNumber = 99999;

QThreadPool *pageReaderPool();

// A paper number in decimal, left-padded with "0" to four characters at least.
QString numberText(qint64 number);

extern const std::array<const char *, 9> kPrimaryUserAgents;  // with the NBER page
extern const std::array<const char *, 9> kFallbackUserAgents; // with the EconPapers page
QString pickUserAgent(const std::array<const char *, 9> &list, QRandomGenerator &random);
QString _getRandomUserAgent();

QUrl nberPaperUrl(const QString &numberText);
QUrl econPapersPaperUrl(const QString &numberText);
QUrl econPapersListingUrl();
// The NBER page of a record, for the open-page buttons: only an identifier of the
// form "w" + digits, under an http(s) NBER address with a host; nullopt otherwise.
std::optional<QUrl> recordPageUrl(const QString &id);

// Record forms.
PaperInfo econPapersFailureRecord();
PaperInfo sequentialFailureRecord();
PaperInfo placeholderRecord();
bool isEconPapersFailure(const PaperInfo &record);

// Reading the pages (pure; safe on any thread). Throw on parser failure.
PaperInfo parseNberPageForRandom(const QByteArray &utf8Html, const QString &numberText);
PaperInfo parseNberPageForSequential(const QByteArray &utf8Html, const QString &numberText);
PaperInfo parseEconPapersPage(const QByteArray &utf8Html, const QString &numberText);
std::optional<qint64> parseLatestNumber(const QString &listingText);

// The result of the random-screen lookup: the record, and for the EconPapers failure
// record the description of the failure (for the console line its caller writes).
struct RandomLookupResult {
    PaperInfo record;
    QString failure;
};

// Each lookup abandons its request when `owner` (if given) is destroyed; the result
// is then meaningless and must be dropped by the caller.
QCoro::Task<RandomLookupResult> fetchRandomPaperInfo(QString numberText, QPointer<QObject> owner = {});
QCoro::Task<RandomLookupResult> _fetchPaperInfoFromSecondarySource(QString numberText, QPointer<QObject> owner = {});
QCoro::Task<std::optional<PaperInfo>> fetchPaperInfo(qint64 number, QPointer<QObject> owner = {});
QCoro::Task<std::optional<qint64>> fetchUpToDateNumber(QPointer<QObject> owner = {});

} // namespace qm::nber

namespace qm {

// The paper list of the NBER screens: one page per record. Every row carries a key
// that stays with it when rows are inserted in front, and the paper number it stands for.
class PaperInfoModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the NBER screens")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DateRole, AuthorsRole, AbstractRole, NumberRole, KeyRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Returns the key of the new row.
    quint64 append(const nber::PaperInfo &record, qint64 number = 0);
    quint64 prepend(const nber::PaperInfo &record, qint64 number = 0);
    // Replaces the record of the row with this key; false when there is none.
    bool replace(quint64 key, const nber::PaperInfo &record);
    void reset(const QList<QPair<nber::PaperInfo, qint64>> &rows);

    const nber::PaperInfo &record(int row) const { return m_rows.at(row).record; }
    qint64 number(int row) const { return m_rows.at(row).number; }
    quint64 key(int row) const { return m_rows.at(row).key; }
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    struct Row {
        nber::PaperInfo record;
        qint64 number;
        quint64 key;
    };
    QList<Row> m_rows;
    quint64 m_nextKey = 1;
};

// A lookup scripted from QML in place of the network (the screens' `lookup`
// properties): the function is called with its arguments and this reply object and
// either returns the result or later calls reply.resolve(result[, failure]).
class ScriptedLookupReply : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    Q_INVOKABLE void resolve(const QVariant &value = QVariant(), const QString &failure = QString());
    bool done = false;
    QVariant value;
    QString failure;
signals:
    void resolved();
};

struct ScriptedResult {
    QVariant value; // invalid: no result
    QString failure;
};
// Runs `function` in the engine of `context`.
QCoro::Task<ScriptedResult> runScriptedLookup(QJSValue function, QObject *context, QVariantList arguments);

} // namespace qm
