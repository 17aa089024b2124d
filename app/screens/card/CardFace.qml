import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Quillmere

// One card of the deck: date line, journal, the scrolling title and the authors on
// the journal's diagonal gradient.
Item {
    id: face
    // id, journal, title, author, dateLine, gradientFrom, gradientTo
    property var paper: ({})
    property real maxHeight: 600
    // The abstract under the title, when shown (Space).
    property string abstractText: ""
    property bool abstractShown: false
    readonly property alias titleArea: titleFlick
    readonly property bool big: AppState.bigFont

    implicitHeight: Math.min(maxHeight, column.implicitHeight + 2 * 24)

    // A screen reader hears the card's title, journal and date, then its authors (and
    // the abstract while it is shown).
    Accessible.role: Accessible.StaticText
    Accessible.name: [PaperText.shown(paper.title || ""), PaperText.shown(paper.journal || ""), paper.dateLine || ""]
                     .filter(part => part !== "").join(", ")
    Accessible.description: [PaperText.shown(paper.author || ""), abstractShown ? PaperText.shown(abstractText) : ""]
                            .filter(part => part !== "").join(". ")

    // A soft shadow: a few widening, fading outlines behind the card.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            anchors.fill: parent
            anchors.margins: -(index + 1) * 2
            anchors.topMargin: -(index + 1) * 2 + 4
            anchors.bottomMargin: -(index + 1) * 2 - 4
            radius: 16 + (index + 1) * 2
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(0, 0, 0, 0.07 - index * 0.015)
        }
    }

    Shape {
        id: gradientShape
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: face.width; y2: face.height
                GradientStop { position: 0; color: face.paper.gradientFrom || "transparent" }
                GradientStop { position: 1; color: face.paper.gradientTo || "transparent" }
            }
            startX: 16; startY: 0
            PathLine { x: face.width - 16; y: 0 }
            PathArc { x: face.width; y: 16; radiusX: 16; radiusY: 16 }
            PathLine { x: face.width; y: face.height - 16 }
            PathArc { x: face.width - 16; y: face.height; radiusX: 16; radiusY: 16 }
            PathLine { x: 16; y: face.height }
            PathArc { x: 0; y: face.height - 16; radiusX: 16; radiusY: 16 }
            PathLine { x: 0; y: 16 }
            PathArc { x: 16; y: 0; radiusX: 16; radiusY: 16 }
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            objectName: "dateLine"
            text: face.paper.dateLine || ""
            textFormat: Text.PlainText
            color: AppState.textColor
            font.pixelSize: face.big ? 22 : 19
            font.weight: Font.Medium
            Layout.fillWidth: true
        }
        Label {
            objectName: "journalLabel"
            text: PaperText.shown(face.paper.journal || "")
            textFormat: Text.PlainText
            color: AppState.textColor
            font.pixelSize: face.big ? 22 : 19
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Flickable {
            id: titleFlick
            objectName: "titleArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: titleColumn.implicitHeight
            Layout.minimumHeight: Math.min(titleLabel.implicitHeight, 40)
            contentWidth: width
            contentHeight: titleColumn.implicitHeight
            clip: true
            interactive: false // the card's own gesture area scrolls it (wheel) and drags the deck
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: titleFlick.contentHeight > titleFlick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            Column {
                id: titleColumn
                width: titleFlick.width
                spacing: 12
                Label {
                    id: titleLabel
                    objectName: "titleLabel"
                    width: parent.width
                    text: PaperText.shown(face.paper.title || "")
                    textFormat: Text.PlainText
                    color: AppState.textColor
                    font.pixelSize: face.big ? 33 : 29
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Label {
                    id: abstractLabel
                    objectName: "abstractLabel"
                    width: parent.width
                    visible: face.abstractShown
                    text: PaperText.shown(face.abstractText)
                    textFormat: Text.PlainText
                    color: AppState.textColor
                    font.pixelSize: face.big ? 20 : 17
                    wrapMode: Text.Wrap
                }
            }
        }
        Label {
            objectName: "authorLabel"
            text: PaperText.shown(face.paper.author || "")
            textFormat: Text.PlainText
            color: AppState.textColor
            font.pixelSize: face.big ? 22 : 19
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Item { Layout.preferredHeight: 120 - column.spacing; Layout.fillWidth: true }
    }
}
