import QtQuick
import QtQuick.Controls

// The menu's refresh spinner: an indeterminate progress ring with a thin stroke. The
// menu loads it only while a refresh runs.
BusyIndicator {
    id: spinner
    objectName: "refreshSpinner"
    // What a screen reader says of it: how far the refresh is.
    property string progressText
    property color color: "#616161"
    property real strokeWidth: 2
    Accessible.name: progressText
    running: true
    width: 18
    height: 18
    padding: 0
    contentItem: Item {
        implicitWidth: 18
        implicitHeight: 18
        Canvas {
            id: ring
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = spinner.color
                ctx.lineWidth = spinner.strokeWidth
                ctx.lineCap = "round"
                const r = Math.min(width, height) / 2 - spinner.strokeWidth
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
                ctx.stroke()
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: spinner.visible
            }
        }
    }
}
