import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quillmere

// A Material switch whose handle stays drawn under the software renderer, which leaves
// the handle's shadow (a shader effect) blank: there the handle has no shadow layer
// and a thin outline sets it apart from the track and the page.
Switch {
    id: control

    indicator: SwitchIndicator {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control
        Material.elevation: QuillmereApp.softwareRenderer ? 0 : 1
        handle.border.width: QuillmereApp.softwareRenderer ? 1 : 0
        handle.border.color: "#40000000"

        Ripple {
            x: parent.handle.x + parent.handle.width / 2 - width / 2
            y: parent.handle.y + parent.handle.height / 2 - height / 2
            width: 28; height: 28
            pressed: control.pressed
            active: enabled && (control.down || control.visualFocus || control.hovered)
            color: control.checked ? control.Material.highlightedRippleColor : control.Material.rippleColor
        }
    }
}
