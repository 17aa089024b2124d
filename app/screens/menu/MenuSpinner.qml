import QtQuick

// An indeterminate progress ring with a thin stroke.
Item {
    id: spinner
    property color color: "#616161"
    property real strokeWidth: 2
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
