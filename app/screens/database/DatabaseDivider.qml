import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// A thin horizontal rule between the groups of the database screen.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Material.dividerColor
}
