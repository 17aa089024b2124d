// The application object: title, theme (light or dark chrome), locale and the route
// table. main()
// prepares the engine and loads the window.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

class QQmlApplicationEngine;

namespace qm {

class ColorScheme;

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
    // The chrome's theme: the reader's setting "theme" ("system", "light" or "dark";
    // "system" when the setting is missing or unknown), and whether the chrome is dark
    // now ("system" follows the desktop's colour preference).
    Q_PROPERTY(QString theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(bool darkTheme READ darkTheme NOTIFY themeChanged)
    Q_PROPERTY(bool desktopPrefersDark READ desktopPrefersDark NOTIFY themeChanged)

public:
    // Follows the reader's theme setting on `appState` (when it has one) and the
    // desktop's preference from `scheme` (none when null).
    // No default for `appState`: a default-constructible singleton would be built by
    // QML itself (Qt prefers a default constructor to create()), without the setting.
    QuillmereApp(QObject *appState, ColorScheme *scheme, QObject *parent = nullptr);

    static QuillmereApp *create(QQmlEngine *, QJSEngine *);

    QString theme() const;
    bool darkTheme() const { return isDark(theme(), desktopPrefersDark()); }
    bool desktopPrefersDark() const;
    // The theme setting of a preferences object: its property "theme" when it is one
    // of the three values, else "system".
    static QString themeSetting(const QObject *appState);
    static bool isDark(const QString &theme, bool desktopPrefersDark);

    static QString title() { return QStringLiteral("Quillmere"); }
    static QColor seedColor() { return QColor::fromRgba(0xFF9E9E9E); }
    static QString initialRoute() { return QStringLiteral("/"); }
    // Route name -> screen component file.
    static QVariantMap routes();
    static QUrl screenForRoute(const QString &route);
    static QString routeForScreen(const QUrl &screen);
    static QUrl screenUrl(const QString &qmlFile);
    static bool softwareRenderer();

signals:
    void themeChanged();

private:
    QPointer<QObject> m_appState;
    QPointer<ColorScheme> m_scheme;
};

// Sets the locale, the controls' style and the import path for the window's QML in
// `engine` (once per engine: the style cannot change after the controls are loaded).
void setUpEngine(QQmlEngine &engine);

// Starts loading the main window's QML and the first screen's on the engine's loader
// thread, and returns at once: they load while the start goes on (the profile claimed,
// the preferences read), and main() then finds them loaded, or waits for the rest.
void preload(QQmlEngine &engine);

// Sets up the engine (as setUpEngine) and loads the main window into it. Returns at once; everything further happens on the event loop, and
// afterStart() runs once the window has shown its first frame and settled.
void main(QQmlApplicationEngine &engine);

// The start-up work the first screen does not need (finding the reading fonts), run by
// main() after the window's first frame has settled (at once when no window was loaded).
void afterStart();

} // namespace qm
