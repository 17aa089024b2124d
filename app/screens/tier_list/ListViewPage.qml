import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The tier list: the unread papers of one tier. The drop-down in the title bar picks
// the tier; swipe an entry away (or press Delete) to mark it read, click (Enter) to
// open it, long-press (Menu key) for its actions.
ScreenPage {
    id: page
    objectName: "ListViewPage"
    title: "List"

    property alias pageState: listState
    readonly property bool bigFont: AppState.bigFont
    // The reader's font, looked up once for every entry.
    readonly property string fontFace: FontProvider.family(AppState.fontFamily)

    ListViewPageState {
        id: listState
        objectName: "listViewPageState"
        onSwipeRejected: (id) => {
            const row = listState.papers.indexOfId(id)
            const item = row >= 0 ? paperList.itemAtIndex(row) : null
            if (item) item.swipe.close()
        }
    }
    Component.onCompleted: listState.start()
    StackView.onActivated: paperList.forceActiveFocus()

    header: ToolBar {
        id: titleBar
        ShadowFallback { target: titleBar.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "backButton"
                text: "\u2190"
                font.pixelSize: 20
                Accessible.name: "Back"
                onClicked: Navigator.back()
            }
            ComboBox {
                id: tierBox
                objectName: "tierBox"
                Layout.fillWidth: true
                model: listState.tierItems
                textRole: "text"
                currentIndex: listState.selectedIndex
                // New counts come as a new model, and a new model puts the box back on
                // its first item: it goes back to the tier the list shows.
                onModelChanged: currentIndex = Qt.binding(() => listState.selectedIndex)
                displayText: listState.selectedText
                onActivated: (index) => listState.selectTier(listState.tierItems[index].code)
                Accessible.name: "Tier: " + displayText
                ShadowFallback { target: tierBox.background }
                ShadowFallback { target: tierBox.popup.background; outline: true }
                contentItem: Text {
                    objectName: "tierBoxText"
                    text: tierBox.displayText
                    color: tierBox.Material.theme === Material.Dark ? tierBox.Material.foreground : "black"
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    leftPadding: 12
                    rightPadding: tierBox.indicator.width + 4
                }
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    objectName: "tierItem_" + modelData.code
                    width: tierBox.width
                    text: modelData.text
                    Accessible.name: modelData.text
                    Accessible.role: Accessible.ListItem
                    Accessible.selected: tierBox.currentIndex === index
                    highlighted: tierBox.highlightedIndex === index
                    contentItem: Text {
                        text: modelData.text
                        color: tierBox.Material.theme === Material.Dark ? tierBox.Material.foreground : "black"
                        font.pixelSize: 15
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }
            ToolButton {
                objectName: "markAllButton"
                Accessible.name: "Mark all as read"
                ToolTip.visible: hovered
                ToolTip.text: "Mark all as read"
                onClicked: listState.setAllCurrentPapersAsRead()
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    PaperIcon { anchors.centerIn: parent; name: "check" }
                }
            }
            ToolButton {
                objectName: "deleteAllButton"
                Accessible.name: "Delete all papers"
                ToolTip.visible: hovered
                ToolTip.text: "Delete all papers"
                onClicked: listState.deleteAllCurrentPapers()
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    PaperIcon { anchors.centerIn: parent; name: "delete" }
                }
            }
        }
    }

    Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        // Only once the list has answered: before that it is not known to be empty.
        // A first reading that failed leaves it empty too.
        visible: listState.hasAnswered && listState.papers.count === 0
        text: "No papers found"
        textFormat: Text.PlainText
        font.pixelSize: 16
    }

    BusyIndicator {
        objectName: "firstLoadSpinner"
        anchors.centerIn: parent
        running: visible
        visible: !listState.hasAnswered
    }

    PaperTriage {
        id: triage
        view: paperList
        page: page
        paperAt: (row) => listState.papers.get(row)
        onMarkReadRequested: (id) => listState.markPaperAsRead(id)
        // The rows come without abstracts: the expanded one is read now.
        onExpandedIdChanged: if (expandedId !== "") listState.loadAbstract(expandedId)
    }

    // The first screenful of entries is made over a few frames.
    ListReveal { objectName: "listReveal"; view: paperList }

    ListView {
        id: paperList
        objectName: "paperList"
        anchors.fill: parent
        anchors.topMargin: 4
        visible: listState.papers.count > 0
        model: listState.papers
        clip: true
        focus: true
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: false
        currentIndex: 0
        reuseItems: true
        cacheBuffer: 0
        ScrollBar.vertical: ScrollBar {}

        // The rest of the list comes in pages: the next one is asked for while the
        // last screenful is in view (the view's own fetchMore does not come for
        // reused entries).
        function checkMore() {
            if (count > 0 && contentY - originY + 2 * height >= contentHeight)
                listState.fetchMorePapers()
        }
        onContentYChanged: Qt.callLater(checkMore)
        onContentHeightChanged: Qt.callLater(checkMore)
        onHeightChanged: Qt.callLater(checkMore)

        delegate: PaperEntry {
            id: entry
            required property int index
            required property var model

            objectName: "paperEntry_" + index
            journal: model.journal
            paperTitle: model.title
            author: model.author
            dateText: listState.formatDate(model.date)
            highlighted: ListView.isCurrentItem
            abstractText: triage.expandedId === model.id ? model.abstract : ""
            watched: model.watched
            showMeta: !AppState.hideMeta
            swipeEnabled: true
            textColor: AppState.textColor
            cardColor: AppState.backgroundColor
            fontFamily: AppState.fontFamily
            fontFace: page.fontFace
            journalSize: page.bigFont ? 18 : 14
            dateSize: page.bigFont ? 18 : 14
            titleSize: page.bigFont ? 23 : 16
            authorSize: page.bigFont ? 16 : 13

            // A dismissed entry goes back to the pool swiped open: close it at once.
            ListView.onPooled: entry.resetSwipe()
            ListView.onReused: entry.resetSwipe()
            onOpened: {
                paperList.currentIndex = index
                listState.openPaper(index)
            }
            onActionsRequested: {
                paperList.currentIndex = index
                listState.showActions(index)
            }
            onSwipedAway: listState.markPaperAsRead(model.id)
        }
    }
}
