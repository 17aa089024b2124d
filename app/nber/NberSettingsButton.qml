import QtQuick
import QtQuick.Controls

// The gear button of the NBER screens' title bars.
ToolButton {
    objectName: "settingsButton"
    text: "\u2699"
    font.pixelSize: 20
    Accessible.name: "Settings"
    ToolTip.visible: hovered
    ToolTip.text: "Settings"
}
