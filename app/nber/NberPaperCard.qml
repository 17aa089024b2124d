import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One NBER paper on a card in the reader's style. Paper texts are plain text: markup
// from a page is never interpreted.
Pane {
    id: card
    property string headerText
    property string date
    property string title
    property string authors
    property string abstractText
    // Empty: the default font.
    property string fontFamily
    signal openRequested()

    readonly property real baseSize: AppState.abstractFontSize
    padding: 16
    background: Rectangle {
        color: AppState.backgroundColor
        radius: 12
        border.color: Qt.rgba(0, 0, 0, 0.08)
    }

    component Line: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: AppState.textColor
        font.family: card.fontFamily.length > 0 ? card.fontFamily : Qt.application.font.family
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Line {
            objectName: "headerLine"
            text: card.headerText
            font.weight: Font.Bold
            font.pixelSize: Math.max(1, Math.round(card.baseSize * 0.9))
        }
        Line {
            objectName: "dateLine"
            text: card.date
            font.pixelSize: Math.max(1, Math.round(card.baseSize))
        }
        Line {
            objectName: "titleLine"
            text: card.title
            font.weight: Font.Bold
            font.pixelSize: Math.max(1, Math.round(card.baseSize * 1.2))
        }
        Line {
            objectName: "authorsLine"
            text: card.authors
            font.pixelSize: Math.max(1, Math.round(card.baseSize * 0.9))
        }

        Flickable {
            id: abstractArea
            objectName: "abstractArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: AppState.isBionic ? bionic.implicitHeight : plain.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            ScrollBar.vertical: ScrollBar { }

            Line {
                id: plain
                objectName: "abstractText"
                visible: !AppState.isBionic
                width: abstractArea.width
                text: card.abstractText
                font.pixelSize: Math.max(1, Math.round(card.baseSize))
                lineHeightMode: Text.ProportionalHeight
                lineHeight: AppState.abstractSpacing
            }
            BionicText {
                id: bionic
                objectName: "bionicText"
                visible: AppState.isBionic
                width: abstractArea.width
                source: AppState.isBionic ? card.abstractText : ""
            }
        }

        RoundButton {
            objectName: "openButton"
            Layout.alignment: Qt.AlignRight
            text: "\u2197"
            font.pixelSize: 18
            flat: true
            Accessible.name: "Open in browser"
            ToolTip.visible: hovered
            ToolTip.text: "Open in browser"
            onClicked: card.openRequested()
        }
    }
}
