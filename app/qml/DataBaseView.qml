import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "DataBaseView"
    title: "Database"
}
