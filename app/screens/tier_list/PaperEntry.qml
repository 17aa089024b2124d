import QtQuick
import QtQuick.Controls
import Quillmere

// One paper of a list, drawn as a card: journal and date, the title in bold, the
// authors. Click opens the paper, a long press asks for its actions, and when
// swipeEnabled a swipe from right to left over a green background with a check mark
// dismisses it. Keyboard: Enter opens, the Menu key (or Shift+F10) asks for the
// actions, Delete dismisses.
SwipeDelegate {
    id: entry

    property string journal
    property string dateText
    property string paperTitle
    property string author
    property bool showMeta: true
    property bool swipeEnabled: true
    // Shown under the authors when set (keyboard triage: Space).
    property string abstractText: ""
    // A paper that matches a watch word: an eye and a band, the matched words in bold.
    property bool watched: false

    property color textColor: "#414141"
    property color cardColor: "white"
    property string fontFamily: "Roboto"
    // The family the font files declare for the chosen name. A list sets it once for
    // all its entries: the look-up asks the system's font configuration each time.
    property string fontFace: FontProvider.family(fontFamily)
    property real journalSize: 14
    property real dateSize: 14
    property real titleSize: 16
    property real authorSize: 13
    readonly property int watchIconSize: Math.round(titleSize * 1.15)

    signal opened()
    signal actionsRequested()
    signal swipedAway()

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 0
    topInset: 0
    bottomInset: 0
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    swipe.enabled: swipeEnabled
    // A screen reader hears the title, the journal and the date (and that the paper
    // is watched); the authors come as the description, and the abstract after them
    // while it is shown.
    Accessible.role: Accessible.ListItem
    Accessible.name: [entry.watched ? "Watched" : "", entry.paperTitle, entry.showMeta ? entry.journal : "",
                      entry.showMeta ? entry.dateText : ""].filter(part => part !== "").join(", ")
    Accessible.description: [entry.showMeta ? PaperText.shown(entry.author) : "",
                             PaperText.shown(entry.abstractText)].filter(part => part !== "").join(". ")

    // The swipe shows the green background under the moving card; the control's own
    // background stays out of the way.
    background: Item {}

    swipe.right: Rectangle {
        objectName: "swipeBackground"
        width: entry.width
        height: entry.height
        anchors.right: parent.right
        visible: entry.swipe.position < 0
        color: "#43A047"
        PaperIcon {
            name: "check"
            color: "white"
            size: 28
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    swipe.onCompleted: entry.swipedAway()

    // Puts the card back in place without the closing animation (for reused entries).
    function resetSwipe() {
        const transition = swipe.transition
        swipe.transition = null
        swipe.close()
        swipe.transition = transition
    }

    contentItem: Rectangle {
        implicitHeight: column.implicitHeight + 24
        color: entry.cardColor
        radius: 8
        border.width: entry.visualFocus || entry.highlighted ? 2 : 1
        border.color: entry.visualFocus || (entry.highlighted && entry.activeFocus) ? "#757575"
                      : entry.highlighted ? "#9E9E9E" : "#1f000000"

        // The current paper of the keyboard triage: a bar at the left edge.
        Rectangle {
            objectName: "currentMark"
            visible: entry.highlighted
            width: 4
            radius: 2
            x: 3
            y: 8
            height: parent.height - 16
            color: "#3F51B5"
        }

        // Plain positioners and plain text: a long list builds many of these.
        Column {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 4

            Item {
                visible: entry.showMeta
                width: parent.width
                height: Math.max(journalText.implicitHeight, dateText.implicitHeight)
                Text {
                    id: journalText
                    objectName: "entryJournal"
                    text: PaperText.shown(entry.journal)
                    textFormat: Text.PlainText
                    width: parent.width - dateText.implicitWidth - 12
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: Qt.rgba(entry.textColor.r, entry.textColor.g, entry.textColor.b, entry.textColor.a * 0.8)
                    font.family: entry.fontFace
                    font.pixelSize: entry.journalSize
                }
                Text {
                    id: dateText
                    objectName: "entryDate"
                    anchors.right: parent.right
                    text: entry.dateText
                    textFormat: Text.PlainText
                    color: Qt.rgba(entry.textColor.r, entry.textColor.g, entry.textColor.b, entry.textColor.a * 0.6)
                    font.family: entry.fontFace
                    font.pixelSize: entry.dateSize
                }
            }
            Text {
                objectName: "entryTitle"
                // Watched: the marked text holds only escaped paper text and <b><u> runs.
                text: entry.watched ? (WatchWords.words, WatchWords.marked(PaperText.shown(entry.paperTitle)))
                                    : PaperText.shown(entry.paperTitle)
                textFormat: entry.watched ? Text.StyledText : Text.PlainText
                width: parent.width
                // Room for the eye of a watched paper before the first line.
                leftPadding: entry.watched ? entry.watchIconSize + 6 : 0
                wrapMode: Text.Wrap
                // The eye is drawn on a canvas: made only for a watched paper, as a
                // list makes a screenful of entries at once.
                Loader {
                    active: entry.watched
                    y: Math.max(0, (parent.font.pixelSize * 1.3 - entry.watchIconSize) / 2)
                    sourceComponent: PaperIcon {
                        objectName: "watchIcon"
                        name: "eye"
                        color: entry.textColor
                        size: entry.watchIconSize
                    }
                }
                color: entry.textColor
                font.family: entry.fontFace
                font.pixelSize: entry.titleSize
                font.weight: Font.Bold
            }
            Text {
                objectName: "entryAuthor"
                visible: entry.showMeta
                text: PaperText.shown(entry.author)
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                color: Qt.rgba(entry.textColor.r, entry.textColor.g, entry.textColor.b, entry.textColor.a * 0.8)
                font.family: entry.fontFace
                font.pixelSize: entry.authorSize
            }
            Text {
                objectName: "entryAbstract"
                visible: entry.abstractText !== ""
                text: entry.watched ? (WatchWords.words, WatchWords.marked(PaperText.shown(entry.abstractText)))
                                    : PaperText.shown(entry.abstractText)
                textFormat: entry.watched ? Text.StyledText : Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                color: entry.textColor
                font.family: entry.fontFace
                font.pixelSize: entry.authorSize
            }
        }
        // The band of a watched paper, at the right edge.
        Rectangle {
            objectName: "watchBand"
            visible: entry.watched
            width: 5
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 1
            radius: 2
            color: "#F9A825"
        }
    }

    onClicked: entry.opened()
    onPressAndHold: entry.actionsRequested()
    Keys.onReturnPressed: entry.opened()
    Keys.onEnterPressed: entry.opened()
    Keys.onMenuPressed: entry.actionsRequested()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            entry.actionsRequested()
            event.accepted = true
        } else if (event.key === Qt.Key_Delete && entry.swipeEnabled) {
            entry.swipe.open(SwipeDelegate.Right)
            event.accepted = true
        }
    }
}
