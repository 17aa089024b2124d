import QtQuick
import QtQuick.Controls
import Quillmere

// A raised Material button that keeps its face under the software renderer (see
// ShadowFallback): there it is drawn flat, in its own colour.
Button {
    id: control
    ShadowFallback { target: control.background }
}
