#include "shell/quillmere_app.h"
#include "prefs/app_state.h"
#include "prefs/font_provider.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace qm {

QuillmereApp *QuillmereApp::create(QQmlEngine *, QJSEngine *)
{
    return new QuillmereApp(); // owned by the engine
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

void main(QQmlApplicationEngine &engine)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    indexFonts(); // the reading fonts: found now, each loaded when first drawn
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QuillmereApp::screenUrl(QStringLiteral("Main.qml")));
}

} // namespace qm
