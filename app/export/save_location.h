// Where an export is saved: the folder a save dialog starts in, the folders it can
// step into, and the checks it makes before writing (a name, a writable folder, a
// file that would be replaced).
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qm {

class SaveLocation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The user's Documents folder when there is one, else the home folder.
    Q_INVOKABLE QString startFolder() const;
    // The folder's subfolders, sorted as a file manager shows them (hidden ones left out).
    Q_INVOKABLE QStringList subfolders(const QString &folder) const;
    // The folder above, or the folder itself at the root.
    Q_INVOKABLE QString parentFolder(const QString &folder) const;
    Q_INVOKABLE QString childFolder(const QString &folder, const QString &name) const;
    // The path as shown: the home folder as "~".
    Q_INVOKABLE QString displayPath(const QString &path) const;

    // Why `name` cannot be saved in `folder`, or "" when it can: an empty name, a name
    // with a folder separator, a folder that is missing or not writable, a folder of
    // that name.
    Q_INVOKABLE QString problem(const QString &folder, const QString &name) const;
    // Whether a file of that name is there already (it would be replaced).
    Q_INVOKABLE bool exists(const QString &folder, const QString &name) const;
    // The name with the format's suffix when it has none.
    Q_INVOKABLE QString withSuffix(const QString &name, const QString &suffix) const;
    Q_INVOKABLE QUrl fileUrl(const QString &folder, const QString &name) const;
};

} // namespace qm
