import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One search result: journal and stored date, the bold title, the authors.
ItemDelegate {
    id: entry
    property string journal
    property string date
    property string paperTitle
    property string author

    signal openRequested()
    signal menuRequested()

    readonly property bool big: AppState.bigFont
    readonly property color ink: AppState.textColor

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 12
    topInset: 4
    bottomInset: 4
    leftInset: 6
    rightInset: 6
    Accessible.name: paperTitle

    background: Rectangle {
        color: AppState.backgroundColor
        radius: 6
        border.color: entry.visualFocus ? Qt.darker(AppState.backgroundColor, 1.5) : Qt.darker(AppState.backgroundColor, 1.08)
        border.width: entry.visualFocus ? 2 : 1
    }

    contentItem: ColumnLayout {
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                objectName: "journalLabel"
                text: entry.journal
                Layout.fillWidth: true
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: Qt.rgba(entry.ink.r, entry.ink.g, entry.ink.b, 0.8)
                font.family: AppState.fontFamily
                font.pixelSize: entry.big ? 18 : 13
            }
            Label {
                objectName: "dateLabel"
                text: entry.date
                Layout.alignment: Qt.AlignTop
                color: Qt.rgba(entry.ink.r, entry.ink.g, entry.ink.b, 0.6)
                font.family: AppState.fontFamily
                font.pixelSize: entry.big ? 18 : 13
            }
        }
        Label {
            objectName: "titleLabel"
            text: entry.paperTitle
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: entry.ink
            font.family: AppState.fontFamily
            font.pixelSize: entry.big ? 21 : 16
            font.weight: Font.Bold
        }
        Label {
            objectName: "authorLabel"
            text: entry.author
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Qt.rgba(entry.ink.r, entry.ink.g, entry.ink.b, 0.8)
            font.family: AppState.fontFamily
            font.pixelSize: entry.big ? 16 : 13
        }
    }

    onClicked: openRequested()
    onPressAndHold: menuRequested()
    Keys.onReturnPressed: openRequested()
    Keys.onEnterPressed: openRequested()
    Keys.onMenuPressed: menuRequested()
}
