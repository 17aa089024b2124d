import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Label {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.topMargin: 8
    Layout.bottomMargin: 4
    color: "#A9A9A9"
    font.pixelSize: 16
    font.weight: Font.Normal
}
