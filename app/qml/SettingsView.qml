import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "SettingsView"
    title: "Settings"
}
