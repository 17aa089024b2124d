import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "NberView"
    title: "NBER"
}
