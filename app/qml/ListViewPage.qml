import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "ListViewPage"
    title: "List"
}
