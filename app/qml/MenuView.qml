import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "MenuView"
    title: "Quillmere"
    showBack: false
}
