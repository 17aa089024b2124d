#include "shell/quillmere_app.h"
#include "prefs/app_state.h"
#include "prefs/font_provider.h"
#include "shell/color_scheme.h"
#include "shell/first_frame.h"
#include "base/start_marks.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QLocale>
#include <QMetaProperty>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

Q_LOGGING_CATEGORY(lcStart, "quillmere.start", QtWarningMsg)

namespace qm {

QuillmereApp::QuillmereApp(QObject *appState, ColorScheme *scheme, QObject *parent)
    : QObject(parent), m_appState(appState), m_scheme(scheme)
{
    if (m_scheme)
        connect(m_scheme, &ColorScheme::prefersDarkChanged, this, &QuillmereApp::themeChanged);
    if (!m_appState)
        return;
    // Followed by its name, so that any object with a `theme` property (AppState, or a
    // test's stand-in) can hold the setting.
    const QMetaObject *meta = m_appState->metaObject();
    const int index = meta->indexOfProperty("theme");
    if (index < 0)
        return;
    const QMetaProperty property = meta->property(index);
    if (property.hasNotifySignal()) {
        const int slot = staticMetaObject.indexOfSignal("themeChanged()");
        QMetaObject::connect(m_appState, property.notifySignalIndex(), this, slot);
    }
}

QuillmereApp *QuillmereApp::create(QQmlEngine *, QJSEngine *)
{
    // Owned by the engine; the desktop's preference is asked for once per run.
    auto *app = new QuillmereApp(AppState::instance(), nullptr);
    app->m_scheme = new ColorScheme(app);
    connect(app->m_scheme, &ColorScheme::prefersDarkChanged, app, &QuillmereApp::themeChanged);
    return app;
}

QString QuillmereApp::themeSetting(const QObject *appState)
{
    if (!appState)
        return QStringLiteral("system");
    const QString value = appState->property("theme").toString();
    if (value == QLatin1String("light") || value == QLatin1String("dark"))
        return value;
    return QStringLiteral("system");
}

bool QuillmereApp::isDark(const QString &theme, bool desktopPrefersDark)
{
    if (theme == QLatin1String("dark"))
        return true;
    if (theme == QLatin1String("light"))
        return false;
    return desktopPrefersDark;
}

QString QuillmereApp::theme() const
{
    return themeSetting(m_appState);
}

bool QuillmereApp::desktopPrefersDark() const
{
    return m_scheme && m_scheme->prefersDark();
}

QUrl QuillmereApp::screenUrl(const QString &qmlFile)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/") + qmlFile);
}

QVariantMap QuillmereApp::routes()
{
    static const QVariantMap table = {
        {QStringLiteral("/"), screenUrl(QStringLiteral("MenuView.qml"))},
        {QStringLiteral("/ordered"), screenUrl(QStringLiteral("NberView.qml"))},
        {QStringLiteral("/random"), screenUrl(QStringLiteral("ContentView.qml"))},
        {QStringLiteral("/listView"), screenUrl(QStringLiteral("ListViewPage.qml"))},
        {QStringLiteral("/timeline"), screenUrl(QStringLiteral("TimelineView.qml"))},
        {QStringLiteral("/card"), screenUrl(QStringLiteral("CardView.qml"))},
        {QStringLiteral("/favorite"), screenUrl(QStringLiteral("FavoriteView.qml"))},
        {QStringLiteral("/search"), screenUrl(QStringLiteral("SearchView.qml"))},
        {QStringLiteral("/readBin"), screenUrl(QStringLiteral("ReadBinView.qml"))},
        {QStringLiteral("/watched"), screenUrl(QStringLiteral("WatchedView.qml"))},
        {QStringLiteral("/database"), screenUrl(QStringLiteral("DataBaseView.qml"))},
        {QStringLiteral("/settings"), screenUrl(QStringLiteral("SettingsView.qml"))},
    };
    return table;
}

QUrl QuillmereApp::screenForRoute(const QString &route)
{
    return routes().value(route).toUrl();
}

QString QuillmereApp::routeForScreen(const QUrl &screen)
{
    const QVariantMap table = routes();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (it.value().toUrl() == screen)
            return it.key();
    return screen.fileName();
}

bool QuillmereApp::softwareRenderer()
{
    // Every Qt Quick window of the process shares one render loop: ask any that exists
    // (the main window does by the time QML reads this), else what was requested.
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows)
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            return quick->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    return QQuickWindow::graphicsApi() == QSGRendererInterface::Software
        || QQuickWindow::sceneGraphBackend() == QLatin1String("software");
}

namespace {
const char kSetUp[] = "quillmereSetUp";
const QString kPreloadName = QStringLiteral("quillmerePreload");
} // namespace

void setUpEngine(QQmlEngine &engine)
{
    if (engine.property(kSetUp).toBool())
        return;
    engine.setProperty(kSetUp, true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void preload(QQmlEngine &engine)
{
    setUpEngine(engine);
    const QUrl urls[] = {QuillmereApp::screenUrl(QStringLiteral("Main.qml")),
                         QuillmereApp::screenForRoute(QuillmereApp::initialRoute())};
    for (const QUrl &url : urls) {
        // Held until main() has loaded the window; the engine keeps what was loaded.
        auto *component = new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
        component->setObjectName(kPreloadName);
    }
}

void main(QQmlApplicationEngine &engine)
{
    setUpEngine(engine);
    engine.load(QuillmereApp::screenUrl(QStringLiteral("Main.qml")));
    qDeleteAll(engine.findChildren<QQmlComponent *>(kPreloadName, Qt::FindDirectChildrenOnly));
    const QList<QObject *> roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window) {
        afterStart();
        return;
    }
    afterFirstFrame(window, &afterStart);
}

void afterStart()
{
    QElapsedTimer timer;
    timer.start();
    // The reading fonts: their files found now, each face loaded when first drawn. The
    // first screen draws none of them, and finding them reads a folder tree.
    const int faces = indexFonts();
    qCDebug(lcStart) << "After the first frame: indexed" << faces << "reading font faces in" << timer.elapsed() << "ms";
    startMark("after-start");
}

} // namespace qm
