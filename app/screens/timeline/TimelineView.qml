import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Every unread paper grouped by day, newest day first; ten more days come in as
// the list nears its end. The keyboard triage of the paper screens works here too
// (j/k, r, f, c, Space, o, ?).
ScreenPage {
    id: page
    objectName: "TimelineView"
    title: "Timeline"
    titleSize: 16

    property alias viewState: timelineState
    property alias dayList: list
    // The reader's font, looked up once for every entry.
    readonly property string fontFace: FontProvider.family(AppState.fontFamily)

    TimelineViewState { id: timelineState }
    Component.onCompleted: timelineState.fetchPapers()
    StackView.onActivated: list.forceActiveFocus()

    function openLink(paper) {
        PaperActions.openPaperLink(page, paper.link)
    }
    function showContextMenu(paper) {
        // A favourite leaves the list as the timeline follows the store's changes.
        PaperActions.showPaperActions(page, paper, ["addToFavorites", "copyTitle", "copyTitleAndLink"])
    }

    BusyIndicator {
        objectName: "spinner"
        anchors.centerIn: parent
        running: timelineState.isLoading
        visible: timelineState.isLoading
    }

    PaperTriage {
        id: triage
        view: list
        page: page
        paperAt: (row) => timelineState.entries.get(row)
        onMarkReadRequested: (id) => timelineState.markPaperRead(id)
        // The rows come without abstracts: the expanded one is read now.
        onExpandedIdChanged: if (expandedId !== "") timelineState.loadAbstract(expandedId)
    }

    // The first screenful of entries is made over a few frames.
    ListReveal { objectName: "listReveal"; view: list }

    ListView {
        id: list
        objectName: "dayList"
        anchors.fill: parent
        visible: !timelineState.isLoading
        clip: true
        focus: true
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: false
        currentIndex: 0
        // One entry per paper, built as it scrolls into view (a day of many papers
        // is no heavier than many days); the first entry of a day shows its header.
        model: timelineState.entries
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}

        // Within 200 units of the end, ten more days are shown: on every scroll, and
        // (once the layout has settled) when the days do not fill the view at all.
        function checkLookAhead() {
            if (timelineState.isLoading || (count > 0 && contentHeight <= 0))
                return
            timelineState.onScrolled(contentY - originY, Math.max(0, contentHeight - height))
        }
        // (Later, not inside the scroll: a list that grows while it is being
        // positioned would count the same scroll twice.)
        onContentYChanged: Qt.callLater(checkLookAhead)
        onContentHeightChanged: Qt.callLater(checkLookAhead)
        onHeightChanged: Qt.callLater(checkLookAhead)
        Connections {
            target: timelineState
            function onIsLoadingChanged() { Qt.callLater(list.checkLookAhead) }
            // A page that brought only days past the shown ones leaves the list as
            // long as it was: look again.
            function onPageLoaded() { Qt.callLater(list.checkLookAhead) }
        }

        delegate: Column {
            id: row
            required property string dayKey
            required property string header
            required property bool firstOfDay
            required property string paperId
            required property var paper
            required property bool watched
            required property string paperAbstract
            required property int index
            objectName: "row_" + paperId
            width: ListView.view.width
            ListView.onReused: entry.swipe.close()

            Label {
                objectName: "dayHeader"
                visible: row.firstOfDay
                text: row.header
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.bold: true
                leftPadding: 8
                topPadding: 16
                bottomPadding: 4
            }
            TimelineEntry {
                id: entry
                objectName: "entry_" + row.paperId
                width: row.width
                paper: row.paper
                watched: row.watched
                fontFace: page.fontFace
                highlighted: row.ListView.isCurrentItem
                abstractText: triage.expandedId === row.paperId ? row.paperAbstract : ""
                onOpenRequested: page.openLink(row.paper)
                onMenuRequested: page.showContextMenu(row.paper)
                onMarkReadRequested: timelineState.markPaperRead(row.paperId)
                Connections {
                    target: timelineState
                    function onMarkReadFailed(id) { if (id === row.paperId) entry.swipe.close() }
                }
                onActiveFocusChanged: {
                    if (activeFocus) {
                        list.currentIndex = row.index
                        list.positionViewAtIndex(row.index, ListView.Contain)
                    }
                }
            }
        }
    }
}
