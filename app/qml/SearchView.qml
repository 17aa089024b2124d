import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "SearchView"
    title: "Search"
}
