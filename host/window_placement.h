// The main window's place between runs: its size, position and maximised state are
// kept in the preferences when the program ends and given back at the next start,
// on a screen where they fit.
#pragma once

#include <QRect>
#include <QString>
#include <QVariantMap>

#include <optional>

class QQuickWindow;

namespace qm {
class PreferenceStore;
}

namespace host {

struct WindowPlacement {
    QRect geometry;      // the window's frame-less geometry when not maximised
    bool maximized = false;
    bool hasPosition = true; // false: the window manager places it

    // "WIDTHxHEIGHT+X+Y" (a signed position: "1000x720-20+35" is 20 pixels left of
    // the first screen's edge).
    QString geometryText() const;
    static std::optional<QRect> parseGeometry(const QString &text);
};

// The placement to use on screens with these available areas: the stored one, its
// size cut to the screen it is on and its position dropped (left to the window
// manager) when no screen holds the window's centre. Null size: none stored.
WindowPlacement fitToScreens(WindowPlacement stored, const QList<QRect> &availableAreas);

// The stored placement, fitted to the screens, as initial properties of the window
// (x, y, width, height, visibility); empty when nothing was stored.
QVariantMap initialWindowProperties(const qm::PreferenceStore &preferences);

// Follows the window's placement and writes it to the preferences when the program
// is about to quit.
void rememberPlacement(QQuickWindow *window, qm::PreferenceStore &preferences);

inline constexpr const char *kWindowGeometryKey = "windowGeometry";
inline constexpr const char *kWindowMaximizedKey = "windowMaximized";

} // namespace host
