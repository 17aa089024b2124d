/*
 * Gives Qt Quick Test cases direct access to the real paper database and to the fake services
 * behind the screens. Each database call hands a lambda to CoreDataStack::run and blocks on the
 * resulting task with qmtest::wait, so a statement has finished before the QML test goes on.
 * Values coming from JavaScript are bound by bindAll according to their QVariant type. The opener,
 * clipboard and preference helpers read and write the FakeServices fields directly, so a test sees
 * exactly what the screens did.
 */
#include "qml_test_bridge.h"
#include "await.h"
#include "qml_warning_guard.h"
#include "store/store_job.h"
#include "base/config.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWindow>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace qmtest {

namespace {
// Binds the values to parameters in list order; SQLite numbers parameters from 1, hence i + 1.
void bindAll(SQLite::Statement &st, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        switch (v.metaType().id()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: st.bind(i + 1); break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        // Int, LongLong and Bool all bind as 64-bit integers, so true is stored as 1.
        case QMetaType::Bool: st.bind(i + 1, static_cast<int64_t>(v.toLongLong())); break;
        case QMetaType::Double:
            // JavaScript numbers arrive as Double, so whole values are bound as integers and only
            // fractional ones as reals: 3.0 binds as 3, while 2.5 binds as 2.5.
            if (v.toDouble() == double(qint64(v.toDouble())))
                st.bind(i + 1, static_cast<int64_t>(v.toLongLong()));
            else
                st.bind(i + 1, v.toDouble());
            break;
        default:
            // Any other type binds as text through toString, or as NULL when the variant is null.
            if (v.isNull())
                st.bind(i + 1);
            else
                st.bind(i + 1, v.toString().toStdString());
        }
    }
}
} // namespace

QmlTestBridge::QmlTestBridge(FakeServices *services, QObject *parent)
    : QObject(parent), m_services(services)
{
}

void QmlTestBridge::exec(const QString &sql, const QVariantList &values)
{
    qmtest::wait(qm::CoreDataStack::instance()->run([sql, values](SQLite::Database &db) {
        SQLite::Statement st(db, sql.toStdString());
        bindAll(st, values);
        st.exec();
    }));
}

QVariantList QmlTestBridge::query(const QString &sql, const QVariantList &values)
{
    // Each row becomes a map from column name to value; NULL and blob columns match none of the
    // three branches and are left as an invalid QVariant.
    return qmtest::wait(qm::CoreDataStack::instance()->run([sql, values](SQLite::Database &db) {
        SQLite::Statement st(db, sql.toStdString());
        bindAll(st, values);
        QVariantList rows;
        while (st.executeStep()) {
            QVariantMap row;
            for (int c = 0; c < st.getColumnCount(); ++c) {
                const auto col = st.getColumn(c);
                QVariant v;
                if (col.isInteger())
                    v = QVariant::fromValue<qint64>(col.getInt64());
                else if (col.isFloat())
                    v = col.getDouble();
                else if (col.isText())
                    v = QString::fromUtf8(col.getText());
                row.insert(QString::fromUtf8(st.getColumnName(c)), v);
            }
            rows.append(row);
        }
        return rows;
    }));
}

void QmlTestBridge::insertPapers(const QVariantList &papers)
{
    // Default ids start at the clock's milliseconds on the first call and count up for the rest of
    // the run, so default ids never repeat across calls (a first call at 1710000000000 gives
    // "1710000000000", then "1710000000001").
    static qint64 nextId = QDateTime::currentMSecsSinceEpoch();
    for (const QVariant &p : papers) {
        const QVariantMap m = p.toMap();
        // Each paper is its own statement and its own wait. Keys missing from the map take the
        // defaults shown, while a key given with a null value binds NULL.
        exec(QStringLiteral("INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) "
                            "VALUES(?,?,?,?,?,?,?,?,?,?)"),
             {m.value(QStringLiteral("id"), QString::number(nextId++)),
              m.value(QStringLiteral("journal"), QStringLiteral("JPE Just Accepted")),
              m.value(QStringLiteral("title"), QStringLiteral("Untitled")),
              m.value(QStringLiteral("author"), QStringLiteral("A. Author")),
              m.value(QStringLiteral("date"), QStringLiteral("15 Mar 2024")),
              m.value(QStringLiteral("abstract"), QStringLiteral("An abstract.")),
              m.value(QStringLiteral("isRead"), 0),
              m.value(QStringLiteral("link"), QStringLiteral("https://example.org/paper")),
              m.value(QStringLiteral("tier"), QStringLiteral("T5")),
              m.contains(QStringLiteral("fdate")) ? m.value(QStringLiteral("fdate"))
                                                  : QVariant(QStringLiteral("2024-03-15T00:00:00.000"))});
    }
}

void QmlTestBridge::clearPapers()
{
    exec(QStringLiteral("DELETE FROM papers"));
}

QStringList QmlTestBridge::openedUrls() const
{
    QStringList out;
    // The URLs are listed in the order the fake opener recorded them.
    for (const auto &u : m_services->opener.opened)
        out << u.toString();
    return out;
}

QStringList QmlTestBridge::askedUrls() const
{
    QStringList out;
    for (const auto &u : m_services->opener.asked)
        out << u.toString();
    return out;
}

void QmlTestBridge::clearOpener()
{
    // Both records are emptied so a test checks only the URLs from its own steps; canOpenAnswer
    // keeps whatever it was set to.
    m_services->opener.asked.clear();
    m_services->opener.opened.clear();
}

void QmlTestBridge::keyClick(QObject *window, int key, int modifiers)
{
    // Anything that is not a QWindow is ignored without a message. If the window does not become
    // active, the click is still sent after the warning.
    if (auto *w = qobject_cast<QWindow *>(window)) {
        w->requestActivate();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("keyClick: the window did not become active");
        // The key and modifiers arrive from QML as plain ints and are cast back to the Qt enums
        // here.
        QTest::keyClick(w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
}

QString QmlTestBridge::closedUrl() const
{
    return closedLoopbackUrl();
}

QStringList QmlTestBridge::outsideAddresses() const
{
    // These are read from qm::config at each call, so a test can compare them against closedUrl().
    return {qm::config::paperServiceUrl(), qm::config::nberUrl(), qm::config::econPapersUrl(),
            qm::config::referrerUrl(), qm::config::makerUrl()};
}

void QmlTestBridge::setPreference(const QString &key, const QVariant &value)
{
    // Goes through the store's own setValue and waits for it, unlike clearPreferences, which
    // empties the map directly.
    qmtest::wait(m_services->preferences.setValue(key, value));
}

QString QmlTestBridge::temporaryFolder()
{
    // The folder is created on the first call and kept for the bridge's lifetime, so every call
    // returns the same path.
    if (!m_folder)
        m_folder = std::make_unique<QTemporaryDir>();
    return m_folder->path();
}

bool QmlTestBridge::makeFolder(const QString &path) const
{
    // mkpath also creates any missing parents and returns true when the folder already exists.
    return QDir().mkpath(path);
}

QString QmlTestBridge::fileText(const QString &path) const
{
    QFile file(path);
    // A file that cannot be opened yields an empty string, which cannot be told apart from an
    // empty file.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace qmtest
