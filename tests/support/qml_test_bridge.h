// What Qt Quick Test cases need beyond the screens: seeding the real database,
// reading it back, and looking at the fake services.
#pragma once

#include "fakes.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace qmtest {

class QmlTestBridge : public QObject {
    Q_OBJECT
public:
    explicit QmlTestBridge(FakeServices *services, QObject *parent = nullptr);

    // Runs one statement with bound values on the real database (waits for it).
    Q_INVOKABLE void exec(const QString &sql, const QVariantList &values = {});
    // Runs a query and returns its rows as maps.
    Q_INVOKABLE QVariantList query(const QString &sql, const QVariantList &values = {});
    // Inserts papers given as maps of column -> value; missing columns get defaults.
    Q_INVOKABLE void insertPapers(const QVariantList &papers);
    Q_INVOKABLE void clearPapers();

    Q_INVOKABLE QString clipboardText() const { return m_services->clipboard.content; }
    Q_INVOKABLE QStringList openedUrls() const;
    Q_INVOKABLE QStringList askedUrls() const;
    Q_INVOKABLE void setCanOpen(bool can) { m_services->opener.canOpenAnswer = can; }
    Q_INVOKABLE void clearOpener();

    Q_INVOKABLE QVariant preference(const QString &key) const { return m_services->preferences.values.value(key); }
    Q_INVOKABLE void setPreference(const QString &key, const QVariant &value);
    Q_INVOKABLE void clearPreferences() { m_services->preferences.values.clear(); }
    Q_INVOKABLE QStringList preferenceKeys() const { return m_services->preferences.values.keys(); }

    // The address every outside address of the QML tests points at (a closed port).
    Q_INVOKABLE QString closedUrl() const;
    // The five outside addresses the program would use now.
    Q_INVOKABLE QStringList outsideAddresses() const;

    // Sends a key click to a window other than the test's own (e.g. the real main window).
    Q_INVOKABLE void keyClick(QObject *window, int key, int modifiers = 0);

    // A folder of the test's own, removed when the program ends.
    Q_INVOKABLE QString temporaryFolder();
    Q_INVOKABLE bool makeFolder(const QString &path) const;
    // A file's content as UTF-8 text; "" when it cannot be read.
    Q_INVOKABLE QString fileText(const QString &path) const;

private:
    FakeServices *m_services;
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace qmtest
