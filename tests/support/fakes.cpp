/*
 * Fakes for tests: the preference store keeps values in a map, widening integer types to qint64
 * and floats to double, and counts each write. FakeServices points the global services at its
 * fakes, and closes the shared data stack after installing them and again before clearing them.
 */
#include "fakes.h"
#include "store/store_job.h"

#include <QDir>

namespace qmtest {

QCoro::Task<> MemoryPreferenceStore::setValue(const QString &key, const QVariant &v)
{
    QVariant stored = v;
    // Int, UInt and ULongLong are kept as qint64, Float as double, so an int 5 reads back as
    // qint64 5.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong: stored = QVariant::fromValue<qint64>(v.toLongLong()); break;
    case QMetaType::Float: stored = v.toDouble(); break;
    default: break;
    }
    values.insert(key, stored);
    ++writes;
    co_return;
}

FakeServices::FakeServices()
{
    locations.path = dir.path();
    qm::Services &s = qm::services();
    s.fileLocations = &locations;
    s.preferences = &preferences;
    // The same locations object serves as both file locations and database.
    s.database = &locations;
    s.urlOpener = &opener;
    s.clipboard = &clipboard;
    qm::CoreDataStack::instance()->closeForTesting();
}

FakeServices::~FakeServices()
{
    qm::CoreDataStack::instance()->closeForTesting();
    qm::services() = qm::Services{};
}

QString FakeServices::databaseFile() const
{
    return QDir(dir.path()).filePath(QStringLiteral("papers_database.db"));
}

} // namespace qmtest
