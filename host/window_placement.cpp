#include "window_placement.h"

#include "base/services.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>

namespace host {

QString WindowPlacement::geometryText() const
{
    return QString::asprintf("%dx%d%+d%+d", geometry.width(), geometry.height(), geometry.x(), geometry.y());
}

std::optional<QRect> WindowPlacement::parseGeometry(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})x(\\d{1,5})([+-]\\d{1,5})([+-]\\d{1,5})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QRect(match.captured(3).toInt(), match.captured(4).toInt(), width, height);
}

WindowPlacement fitToScreens(WindowPlacement stored, const QList<QRect> &availableAreas)
{
    if (stored.geometry.isEmpty() || availableAreas.isEmpty())
        return stored;
    const QPoint centre = stored.geometry.center();
    for (const QRect &area : availableAreas) {
        if (area.contains(centre)) {
            // On this screen: no larger than it, and its title bar on it.
            QRect fitted = stored.geometry;
            fitted.setWidth(std::min(fitted.width(), area.width()));
            fitted.setHeight(std::min(fitted.height(), area.height()));
            fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
            fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
            stored.geometry = fitted;
            return stored;
        }
    }
    // Its screen is gone: keep the size the first screen holds, not the place.
    const QRect &first = availableAreas.first();
    stored.geometry.setSize(QSize(std::min(stored.geometry.width(), first.width()),
                                  std::min(stored.geometry.height(), first.height())));
    stored.hasPosition = false;
    return stored;
}

QVariantMap initialWindowProperties(const qm::PreferenceStore &preferences)
{
    QVariantMap properties;
    WindowPlacement stored;
    try {
        if (const auto text = preferences.getString(QLatin1String(kWindowGeometryKey)))
            stored.geometry = WindowPlacement::parseGeometry(*text).value_or(QRect());
        stored.maximized = preferences.getBool(QLatin1String(kWindowMaximizedKey)).value_or(false);
    } catch (const std::exception &) {
        return properties; // a value of another type: the defaults
    }
    if (stored.geometry.isEmpty())
        return properties;
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    const WindowPlacement fitted = fitToScreens(stored, areas);
    properties.insert(QStringLiteral("width"), fitted.geometry.width());
    properties.insert(QStringLiteral("height"), fitted.geometry.height());
    if (fitted.hasPosition) {
        properties.insert(QStringLiteral("x"), fitted.geometry.x());
        properties.insert(QStringLiteral("y"), fitted.geometry.y());
    }
    if (fitted.maximized)
        properties.insert(QStringLiteral("visibility"), QVariant::fromValue(QWindow::Maximized));
    return properties;
}

void rememberPlacement(QQuickWindow *window, qm::PreferenceStore &preferences)
{
    // The geometry while neither maximised nor full screen: what a restore gives back.
    auto normal = std::make_shared<QRect>(window->geometry());
    auto follow = [window, normal] {
        if (window->visibility() == QWindow::Windowed)
            *normal = window->geometry();
    };
    QObject::connect(window, &QWindow::xChanged, window, follow);
    QObject::connect(window, &QWindow::yChanged, window, follow);
    QObject::connect(window, &QWindow::widthChanged, window, follow);
    QObject::connect(window, &QWindow::heightChanged, window, follow);
    // Written only when it changed: a run that leaves the window as it came writes
    // nothing (and a first run without a change makes no preferences file).
    const WindowPlacement started{window->geometry(), window->visibility() == QWindow::Maximized};
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [window, normal, follow, started, &preferences] {
        follow(); // the last change may not have been signalled yet
        WindowPlacement placement{*normal, window->visibility() == QWindow::Maximized};
        if (placement.geometry.isEmpty()
            || (placement.geometry == started.geometry && placement.maximized == started.maximized))
            return;
        auto geometry = preferences.setValue(QLatin1String(kWindowGeometryKey), placement.geometryText());
        auto maximized = preferences.setValue(QLatin1String(kWindowMaximizedKey), placement.maximized);
        Q_UNUSED(geometry); // started; the store writes them when it is flushed
        Q_UNUSED(maximized);
    });
}

} // namespace host
