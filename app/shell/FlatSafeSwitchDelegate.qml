import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quillmere

// A Material switch row whose handle stays drawn under the software renderer (see
// FlatSafeSwitch).
SwitchDelegate {
    id: control

    indicator: SwitchIndicator {
        x: control.text ? (control.mirrored ? control.leftPadding : control.width - width - control.rightPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control
        Material.elevation: QuillmereApp.softwareRenderer ? 0 : 1
        handle.border.width: QuillmereApp.softwareRenderer ? 1 : 0
        handle.border.color: "#40000000"
    }
}
