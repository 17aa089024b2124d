import QtQuick
import QtQuick.Controls.Material
import Quillmere

// Small line icons on a 24-unit grid (see LineIcon for the names).
LineIcon {
    // Dark grey on the light chrome, the chrome's text colour on the dark one.
    color: Material.theme === Material.Dark ? Material.foreground : "#414141"
    property real size: 24
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
}
