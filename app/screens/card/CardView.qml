import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The unread papers as a deck of cards, one at a time. Dragging the card left or
// right by more than 100 units moves through the deck, wrapping at both ends.
ScreenPage {
    id: page
    objectName: "CardView"
    title: ""
    // No title is shown over the deck; a screen reader still names the screen.
    Accessible.name: "Card"

    property alias viewState: cardState
    property alias frontCard: front
    property alias gestureArea: gesture
    // The paper the front card shows; changes cross-fade over 300 ms.
    property var shownPaper: ({})

    CardViewState { id: cardState }
    Component.onCompleted: cardState.fetchPapers()

    Connections {
        target: cardState
        function onCurrentChanged() { page.crossFade() }
    }

    function crossFade() {
        const next = cardState.currentPaper
        if (page.shownPaper.id !== undefined && page.shownPaper.id !== next.id) {
            ghost.paper = page.shownPaper
            fade.restart()
        }
        page.shownPaper = next
    }
    function openLink() {
        if (page.shownPaper.link !== undefined)
            PaperActions.openPaperLink(page, page.shownPaper.link)
    }
    function showContextMenu() {
        if (page.shownPaper.id === undefined)
            return
        PaperActions.showPaperActions(page, page.shownPaper, ["copyTitle", "copyTitleAndLink", "addToFavorites"])
    }

    focus: true
    // Arrow keys move like drags, so the deck is usable from the keyboard.
    Keys.onRightPressed: cardState._showNextPaper()
    Keys.onLeftPressed: cardState._showPreviousPaper()
    Keys.onReturnPressed: openLink()
    Keys.onEnterPressed: openLink()
    Keys.onMenuPressed: showContextMenu()

    // The letter keys of the other paper screens: r takes the card out as "Mark as
    // Read" does, f adds it to the favourites, c copies its title and link, o opens
    // it, Space shows or hides its abstract, ? lists the keys. They act while this
    // screen is the one shown, it has a card, and no sheet or dialog is open.
    readonly property bool keysLive: {
        const onTop = page.StackView.view ? page.StackView.status === StackView.Active : true
        return onTop && deck.visible && !PaperActions.sheetOpen && !Confirmation.open
    }
    Shortcut { sequences: ["R"]; enabled: page.keysLive; onActivated: cardState._markAsRead() }
    Shortcut {
        sequences: ["F"]
        enabled: page.keysLive
        onActivated: if (page.shownPaper.id !== undefined) PaperActions.addToFavorites(page.shownPaper)
    }
    Shortcut {
        sequences: ["C"]
        enabled: page.keysLive
        onActivated: if (page.shownPaper.id !== undefined) PaperActions.copyTitleAndLink(page.shownPaper)
    }
    Shortcut { sequences: ["O"]; enabled: page.keysLive; onActivated: page.openLink() }
    Shortcut { sequences: ["Space"]; enabled: page.keysLive; onActivated: cardState.toggleAbstract() }
    function toggleKeys() { keyOverlay.visible ? keyOverlay.close() : keyOverlay.open() }
    Shortcut {
        // "?" comes as Key_Question or as Shift+Slash, depending on the window system.
        sequences: ["?", "Shift+?", "Shift+/"]
        enabled: page.keysLive || keyOverlay.visible
        onActivated: page.toggleKeys()
        onActivatedAmbiguously: page.toggleKeys()
    }
    KeyOverlay {
        id: keyOverlay
        keys: [
            ["\u2190 \u2192", "Previous / next card"],
            ["Enter   o", "Open the paper's link"],
            ["r", "Mark as read (take the card out)"],
            ["f", "Add to Favorites"],
            ["c", "Copy title and link"],
            ["Space", "Show or hide the abstract"],
            ["Menu", "Paper actions"],
            ["Ctrl+Z", "Undo the last change"],
            ["?", "Show or hide these keys"],
        ]
    }
    property alias keyOverlay: keyOverlay

    Label {
        objectName: "emptyLabel"
        anchors.centerIn: parent
        text: "NA"
        textFormat: Text.PlainText
        // Once the deck has answered; a first load that failed leaves "NA" too.
        visible: cardState.hasAnswered && (cardState.count === 0 || cardState.currentIndex < 0)
    }
    BusyIndicator {
        objectName: "firstLoadSpinner"
        anchors.centerIn: parent
        running: visible
        visible: !cardState.hasAnswered
    }

    Item {
        id: deck
        anchors.fill: parent
        anchors.margins: 24
        anchors.bottomMargin: 56
        visible: !(cardState.count === 0 || cardState.currentIndex < 0)
        readonly property real maxCardHeight: Math.min(height, (page.Window.window ? page.Window.window.height : page.height) * 0.9)

        CardFace {
            id: ghost
            objectName: "ghostCard"
            anchors.centerIn: parent
            width: Math.min(parent.width, 720)
            height: implicitHeight
            maxHeight: deck.maxCardHeight
            opacity: 0
            visible: opacity > 0
        }
        CardFace {
            id: front
            objectName: "frontCard"
            anchors.centerIn: parent
            width: Math.min(parent.width, 720)
            height: implicitHeight
            maxHeight: deck.maxCardHeight
            paper: page.shownPaper
            abstractText: cardState.shownAbstract
            abstractShown: cardState.abstractShown
        }
        ParallelAnimation {
            id: fade
            NumberAnimation { target: ghost; property: "opacity"; from: 1; to: 0; duration: 300 }
            NumberAnimation { target: front; property: "opacity"; from: 0; to: 1; duration: 300 }
        }

        // The card's gestures: horizontal drags add up in the state, a click on the
        // title opens the link, a long press opens the action sheet, the wheel
        // scrolls a long title.
        MouseArea {
            id: gesture
            objectName: "cardGestureArea"
            anchors.fill: front
            preventStealing: true
            property real lastX: 0
            property real pressX: 0
            property bool moved: false
            onPressed: (mouse) => { lastX = mouse.x; pressX = mouse.x; moved = false }
            onPositionChanged: (mouse) => {
                cardState.addDrag(mouse.x - lastX)
                lastX = mouse.x
                if (Math.abs(mouse.x - pressX) >= Qt.styleHints.startDragDistance)
                    moved = true
            }
            onReleased: cardState.endDrag()
            onCanceled: cardState.cancelDrag()
            onClicked: (mouse) => {
                if (moved)
                    return
                const p = mapToItem(front.titleArea, mouse.x, mouse.y)
                if (p.x >= 0 && p.y >= 0 && p.x <= front.titleArea.width && p.y <= front.titleArea.height)
                    page.openLink()
            }
            onPressAndHold: if (!moved) page.showContextMenu()
            onWheel: (wheel) => {
                const flick = front.titleArea
                const maxY = Math.max(0, flick.contentHeight - flick.height)
                flick.contentY = Math.max(0, Math.min(maxY, flick.contentY - wheel.angleDelta.y / 120 * 40))
            }
        }
    }

    Button {
        objectName: "markAsReadButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        flat: true
        visible: deck.visible
        text: "Mark as Read"
        Accessible.name: text
        onClicked: cardState._markAsRead()
        contentItem: Label {
            text: "Mark as Read"
            font.pixelSize: 14
            color: Qt.rgba(AppState.textColor.r, AppState.textColor.g, AppState.textColor.b, 0.3)
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
