import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quillmere

// A Material switch row whose handle stays drawn under the software renderer (see
// FlatSafeSwitch). The row draws nothing outside itself: the style's background ripple
// is clipped by a shader effect that the software renderer leaves out, so there it
// would spread as a large grey disc over its neighbours. Under that renderer the row
// shows hover and focus as a flat tint instead, and clips what it holds.
SwitchDelegate {
    id: control
    clip: true
    // A screen reader hears the row's text and the switch's state.
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked

    indicator: SwitchIndicator {
        x: control.text ? (control.mirrored ? control.leftPadding : control.width - width - control.rightPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control
        Material.elevation: QuillmereApp.softwareRenderer ? 0 : 1
        handle.border.width: QuillmereApp.softwareRenderer ? 1 : 0
        handle.border.color: "#40000000"
    }

    background: Rectangle {
        objectName: "rowBackground"
        implicitHeight: control.Material.delegateHeight
        readonly property color tint: control.Material.rippleColor
        color: control.highlighted ? control.Material.listHighlightColor
             : !QuillmereApp.softwareRenderer ? "transparent"
             : control.down ? tint
             : (control.hovered || control.visualFocus) ? Qt.rgba(tint.r, tint.g, tint.b, tint.a * 0.6)
             : "transparent"
        // The style's ripple, where its clipping is drawn (not made at all elsewhere:
        // even hidden, it would build its scene-graph nodes).
        Loader {
            active: !QuillmereApp.softwareRenderer
            width: parent.width
            height: parent.height
            sourceComponent: Ripple {
                clip: true
                pressed: control.pressed
                anchor: control
                active: enabled && (control.down || control.visualFocus || control.hovered)
                color: control.Material.rippleColor
            }
        }
    }
}
