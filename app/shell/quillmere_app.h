// The application object: title, theme, locale and the route table. main()
// prepares the engine and loads the window.
#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

class QQmlApplicationEngine;

namespace qm {

class QuillmereApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QColor seedColor READ seedColor CONSTANT)
    Q_PROPERTY(QString initialRoute READ initialRoute CONSTANT)
    Q_PROPERTY(QVariantMap routes READ routes CONSTANT)
    // True when Qt Quick draws through its software renderer, which leaves shader
    // effects (the Material style's elevation shadows among them) blank. The renderer
    // is chosen once per process, before the first window.
    Q_PROPERTY(bool softwareRenderer READ softwareRenderer CONSTANT)

public:
    static QuillmereApp *create(QQmlEngine *, QJSEngine *);

    static QString title() { return QStringLiteral("Quillmere"); }
    static QColor seedColor() { return QColor::fromRgba(0xFF9E9E9E); }
    static QString initialRoute() { return QStringLiteral("/"); }
    // Route name -> screen component file.
    static QVariantMap routes();
    static QUrl screenForRoute(const QString &route);
    static QString routeForScreen(const QUrl &screen);
    static QUrl screenUrl(const QString &qmlFile);
    static bool softwareRenderer();
};

// Sets the locale, makes the shared objects available and loads the main window
// into the engine. Returns at once; everything further happens on the event loop.
void main(QQmlApplicationEngine &engine);

} // namespace qm
