import QtQuick

// The line icons drawn step by step on a Canvas, as the screens drew them before they
// were painted in C++: the shapes the painted icons are held to.
Canvas {
    id: icon
    property string name
    property color color: "black"
    property real size: 24
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    renderStrategy: Canvas.Cooperative

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.scale(s, s)
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const line = (pts) => { ctx.beginPath(); ctx.moveTo(pts[0], pts[1]); for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]); ctx.stroke() }
        const dot = (x, y, r) => { ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2); ctx.fill() }
        switch (name) {
        case "refresh":
            ctx.beginPath(); ctx.arc(12, 12, 7, -Math.PI * 0.25, Math.PI * 1.55); ctx.stroke()
            ctx.beginPath(); ctx.moveTo(20, 3.5); ctx.lineTo(20, 9.5); ctx.lineTo(14, 9.5); ctx.closePath(); ctx.fill()
            break
        case "settings":
            for (let k = 0; k < 8; ++k) {
                const a = k * Math.PI / 4
                line([12 + Math.cos(a) * 6.5, 12 + Math.sin(a) * 6.5, 12 + Math.cos(a) * 9.5, 12 + Math.sin(a) * 9.5])
            }
            ctx.lineWidth = 2.2
            ctx.beginPath(); ctx.arc(12, 12, 6, 0, Math.PI * 2); ctx.stroke()
            ctx.beginPath(); ctx.arc(12, 12, 2.5, 0, Math.PI * 2); ctx.stroke()
            break
        case "nat":
            ctx.strokeRect(2.5, 8.5, 6, 7); ctx.strokeRect(15.5, 8.5, 6, 7)
            line([9, 10, 15, 10]); line([13, 8, 15, 10, 13, 12])
            line([15, 14, 9, 14]); line([11, 12, 9, 14, 11, 16])
            break
        case "list":
            for (const y of [6, 12, 18]) { dot(4, y, 1.5); line([8, y, 21, y]) }
            break
        case "timeline":
            line([3, 17, 9, 9, 15, 15, 21, 7])
            dot(3, 17, 2); dot(9, 9, 2); dot(15, 15, 2); dot(21, 7, 2)
            break
        case "sports_esports":
            ctx.beginPath()
            ctx.moveTo(7, 7); ctx.lineTo(17, 7)
            ctx.quadraticCurveTo(22, 7, 22, 14); ctx.quadraticCurveTo(22, 19, 19, 19)
            ctx.quadraticCurveTo(17, 19, 15, 15); ctx.lineTo(9, 15)
            ctx.quadraticCurveTo(7, 19, 5, 19); ctx.quadraticCurveTo(2, 19, 2, 14)
            ctx.quadraticCurveTo(2, 7, 7, 7); ctx.stroke()
            line([5.5, 11, 9.5, 11]); line([7.5, 9, 7.5, 13])
            dot(16, 10.5, 1.2); dot(18.5, 12.5, 1.2)
            break
        case "star": {
            ctx.beginPath()
            for (let k = 0; k < 10; ++k) {
                const r = k % 2 === 0 ? 10 : 4.2
                const a = -Math.PI / 2 + k * Math.PI / 5
                const x = 12 + Math.cos(a) * r, y = 12.8 + Math.sin(a) * r
                if (k === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y)
            }
            ctx.closePath(); ctx.fill()
            break
        }
        case "eye":
            // Watched: an open eye, its outline and the pupil.
            ctx.beginPath()
            ctx.moveTo(2, 12)
            ctx.quadraticCurveTo(12, 1.5, 22, 12)
            ctx.quadraticCurveTo(12, 22.5, 2, 12)
            ctx.closePath(); ctx.stroke()
            ctx.beginPath(); ctx.arc(12, 12, 3.6, 0, Math.PI * 2); ctx.stroke()
            dot(12, 12, 1.6)
            break
        case "search":
            ctx.beginPath(); ctx.arc(10, 10, 6, 0, Math.PI * 2); ctx.stroke()
            ctx.lineWidth = 2.6; line([14.5, 14.5, 20.5, 20.5])
            break
        case "archive":
            ctx.strokeRect(3, 4, 18, 5); ctx.strokeRect(4.5, 9, 15, 11)
            line([12, 11.5, 12, 17]); line([9.5, 14.5, 12, 17, 14.5, 14.5])
            break
        case "casino":
            ctx.strokeRect(3.5, 3.5, 17, 17)
            dot(8, 8, 1.6); dot(16, 8, 1.6); dot(12, 12, 1.6); dot(8, 16, 1.6); dot(16, 16, 1.6)
            break
        case "copy":
            ctx.strokeRect(8, 7, 12, 14)
            line([5, 17, 5, 4, 15, 4])
            break
        case "heart":
            ctx.beginPath()
            ctx.moveTo(12, 20.5)
            ctx.bezierCurveTo(4, 15, 2, 11, 3, 7.5); ctx.bezierCurveTo(4, 4, 9, 3, 12, 7)
            ctx.bezierCurveTo(15, 3, 20, 4, 21, 7.5); ctx.bezierCurveTo(22, 11, 20, 15, 12, 20.5)
            ctx.closePath(); ctx.fill()
            break
        case "delete":
            line([4, 6.5, 20, 6.5]); line([9, 6.5, 9, 4, 15, 4, 15, 6.5])
            ctx.beginPath(); ctx.moveTo(6, 6.5); ctx.lineTo(7, 20.5); ctx.lineTo(17, 20.5); ctx.lineTo(18, 6.5); ctx.stroke()
            line([10, 10, 10, 17]); line([14, 10, 14, 17])
            break
        case "check":
            ctx.lineWidth = 2.6; line([4.5, 12.5, 9.5, 17.5, 19.5, 6.5])
            break
        default:
            break
        }
    }
}
