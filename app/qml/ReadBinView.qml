import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "ReadBinView"
    title: "Read Bin"
}
