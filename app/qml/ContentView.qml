import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "ContentView"
    title: "NBER"
}
