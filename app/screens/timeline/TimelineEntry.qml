import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// One paper of the timeline: the journal's dot and the title. Swiping it from right
// to left marks it read.
SwipeDelegate {
    id: entry
    property var paper: ({})
    // A paper that matches a watch word: an eye and a band, the matched words in bold.
    property bool watched: false
    // Shown under the title when set (keyboard triage: Space).
    property string abstractText: ""
    // The reader's font as the font files name it (the timeline sets it once for all
    // its entries: the look-up asks the system's font configuration each time).
    property string fontFace: FontProvider.family(AppState.fontFamily)

    signal openRequested()
    signal menuRequested()
    signal markReadRequested()

    padding: 0
    topPadding: 3
    bottomPadding: 3
    leftPadding: 8
    rightPadding: 8
    activeFocusOnTab: true
    // A screen reader hears the title, the journal and the day (and that the paper is
    // watched).
    Accessible.role: Accessible.ListItem
    Accessible.name: [watched ? "Watched" : "", paper.title || "", paper.journal || "", paper.date || ""]
                     .filter(part => part !== "").join(", ")

    background: Rectangle {
        color: !(entry.visualFocus || entry.highlighted) ? "transparent"
             : entry.Material.theme === Material.Dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
        // The current paper of the keyboard triage: a bar at the left edge.
        Rectangle {
            objectName: "currentMark"
            visible: entry.highlighted
            width: 3
            height: parent.height
            color: "#3F51B5"
        }
        // The band of a watched paper, at the right edge.
        Rectangle {
            objectName: "watchBand"
            visible: entry.watched
            width: 4
            height: parent.height
            anchors.right: parent.right
            color: "#F9A825"
        }
    }

    contentItem: ColumnLayout {
        spacing: 2
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Rectangle {
                objectName: "journalDot"
                Layout.alignment: Qt.AlignVCenter
                width: 4
                height: 4
                radius: 2
                color: entry.paper.dotColor || "transparent"
            }
            // The eye is drawn on a canvas: made only for a watched paper, as the
            // timeline makes a screenful of entries at once.
            Loader {
                active: entry.watched
                visible: active
                Layout.alignment: Qt.AlignVCenter
                sourceComponent: PaperIcon {
                    objectName: "watchIcon"
                    name: "eye"
                    color: AppState.textColor
                    size: AppState.bigFont ? 18 : 15
                }
            }
            Label {
                objectName: "titleLabel"
                Layout.fillWidth: true
                // Watched: the marked text holds only escaped paper text and <b> runs.
                text: entry.watched ? (WatchWords.words, WatchWords.marked(PaperText.shown(entry.paper.title || "")))
                                    : PaperText.shown(entry.paper.title || "")
                textFormat: entry.watched ? Text.StyledText : Text.PlainText
                color: AppState.textColor
                font.family: entry.fontFace
                font.pixelSize: AppState.bigFont ? 16 : 13
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
        Label {
            objectName: "entryAbstract"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            visible: entry.abstractText !== ""
            text: entry.watched ? (WatchWords.words, WatchWords.marked(PaperText.shown(entry.abstractText)))
                                : PaperText.shown(entry.abstractText)
            textFormat: entry.watched ? Text.StyledText : Text.PlainText
            color: AppState.textColor
            font.family: entry.fontFace
            font.pixelSize: AppState.bigFont ? 14 : 12
            wrapMode: Text.Wrap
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
