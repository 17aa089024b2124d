import QtQuick
import QtQuick.Controls
import Quillmere

ScreenPage {
    objectName: "TimelineView"
    title: "Timeline"
}
