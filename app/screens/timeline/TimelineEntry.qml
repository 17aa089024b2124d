import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One paper of the timeline: the journal's dot and the title. Swiping it from right
// to left marks it read.
SwipeDelegate {
    id: entry
    property var paper: ({})

    signal openRequested()
    signal menuRequested()
    signal markReadRequested()

    padding: 0
    topPadding: 3
    bottomPadding: 3
    leftPadding: 8
    rightPadding: 8
    activeFocusOnTab: true
    Accessible.name: paper.title || ""

    background: Rectangle {
        color: entry.visualFocus ? Qt.rgba(0, 0, 0, 0.06) : "transparent"
    }

    contentItem: RowLayout {
        spacing: 8
        Rectangle {
            objectName: "journalDot"
            Layout.alignment: Qt.AlignVCenter
            width: 4
            height: 4
            radius: 2
            color: entry.paper.dotColor || "transparent"
        }
        Label {
            objectName: "titleLabel"
            Layout.fillWidth: true
            text: PaperText.shown(entry.paper.title || "")
            textFormat: Text.PlainText
            color: AppState.textColor
            font.family: FontProvider.family(AppState.fontFamily)
            font.pixelSize: AppState.bigFont ? 16 : 13
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
    }

    swipe.right: Rectangle {
        width: entry.width
        height: entry.height
        anchors.right: parent.right
        color: "#4CAF50"
        Label {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2713"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
            font.bold: true
        }
    }
    swipe.onCompleted: markReadRequested()

    onClicked: openRequested()
    onPressAndHold: menuRequested()
    Keys.onReturnPressed: openRequested()
    Keys.onEnterPressed: openRequested()
    Keys.onMenuPressed: menuRequested()
    Keys.onDeletePressed: markReadRequested()
}
