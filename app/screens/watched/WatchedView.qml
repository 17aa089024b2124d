import QtQuick
import QtQuick.Controls
import Quillmere

// The unread papers that match a watch word, newest first, with the matched words in
// bold. Swipe one away (or press r) to mark it read; the keyboard triage works here
// as on the tier list.
ScreenPage {
    id: page
    objectName: "WatchedView"
    title: "Watched"
    // The reader's font, looked up once for every entry.
    readonly property string fontFace: FontProvider.family(AppState.fontFamily)

    property alias viewState: watchedState
    property alias paperList: list

    WatchedViewState {
        id: watchedState
        onSwipeRejected: (id) => {
            const row = watchedState.papers.indexOfId(id)
            const item = row >= 0 ? list.itemAtIndex(row) : null
            if (item) item.swipe.close()
        }
    }
    Component.onCompleted: watchedState.fetchPapers()
    StackView.onActivated: list.forceActiveFocus()

    Label {
        objectName: "emptyLabel"
        anchors.centerIn: parent
        visible: !watchedState.isLoading && watchedState.papers.count === 0
        text: WatchWords.words.length === 0 ? "No watch words yet: add some in the settings" : "No watched papers"
        textFormat: Text.PlainText
        font.pixelSize: 16
    }

    PaperTriage {
        id: triage
        view: list
        page: page
        paperAt: (row) => watchedState.papers.get(row)
        onMarkReadRequested: (id) => watchedState.markPaperAsRead(id)
        // The rows come without abstracts: the expanded one is read now.
        onExpandedIdChanged: if (expandedId !== "") watchedState.loadAbstract(expandedId)
    }

    // The first screenful of entries is made over a few frames.
    ListReveal { objectName: "listReveal"; view: list }

    ListView {
        id: list
        objectName: "paperList"
        anchors.fill: parent
        anchors.topMargin: 4
        visible: watchedState.papers.count > 0
        model: watchedState.papers
        clip: true
        focus: true
        keyNavigationEnabled: true
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}

        // The rest of the list comes in pages: the next one is asked for while the
        // last screenful is in view.
        function checkMore() {
            if (count > 0 && contentY - originY + 2 * height >= contentHeight)
                watchedState.fetchMorePapers()
        }
        onContentYChanged: Qt.callLater(checkMore)
        onContentHeightChanged: Qt.callLater(checkMore)
        onHeightChanged: Qt.callLater(checkMore)

        delegate: PaperEntry {
            id: entry
            required property int index
            required property var model

            objectName: "watchedEntry_" + index
            fontFace: page.fontFace
            journal: model.journal
            paperTitle: model.title
            author: model.author
            dateText: model.date
            highlighted: ListView.isCurrentItem
            watched: true
            abstractText: triage.expandedId === model.id ? model.abstract : ""
            showMeta: !AppState.hideMeta
            textColor: AppState.textColor
            cardColor: AppState.backgroundColor
            fontFamily: AppState.fontFamily
            ListView.onPooled: entry.resetSwipe()
            ListView.onReused: entry.resetSwipe()
            onOpened: {
                list.currentIndex = index
                PaperActions.openPaperLink(page, model.link)
            }
            onActionsRequested: {
                list.currentIndex = index
                PaperActions.showPaperActions(page, model.paper, ["copyTitle", "copyTitleAndLink", "addToFavorites"])
            }
            onSwipedAway: watchedState.markPaperAsRead(model.id)
        }
    }
}
