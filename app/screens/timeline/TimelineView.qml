import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Every unread paper grouped by day, newest day first; ten more days come in as
// the list nears its end.
ScreenPage {
    id: page
    objectName: "TimelineView"
    title: "Timeline"
    titleSize: 16

    property alias viewState: timelineState
    property alias dayList: list

    TimelineViewState { id: timelineState }
    Component.onCompleted: timelineState.fetchPapers()

    function openLink(paper) {
        PaperActions.openPaperLink(page, paper.link)
    }
    function showContextMenu(paper) {
        // The reload after a favourite keeps the list on screen (no spinner).
        PaperActions.showPaperActions(page, paper, ["addToFavorites", "copyTitle", "copyTitleAndLink"],
                                      function() { timelineState.fetchPapers() })
    }

    BusyIndicator {
        objectName: "spinner"
        anchors.centerIn: parent
        running: timelineState.isLoading
        visible: timelineState.isLoading
    }

    ListView {
        id: list
        objectName: "dayList"
        anchors.fill: parent
        visible: !timelineState.isLoading
        clip: true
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
        }

        delegate: Column {
            id: row
            required property string dayKey
            required property string header
            required property bool firstOfDay
            required property string paperId
            required property var paper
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
                onOpenRequested: page.openLink(row.paper)
                onMenuRequested: page.showContextMenu(row.paper)
                onMarkReadRequested: timelineState.markPaperRead(row.paperId)
                Connections {
                    target: timelineState
                    function onMarkReadFailed(id) { if (id === row.paperId) entry.swipe.close() }
                }
                onActiveFocusChanged: {
                    if (activeFocus)
                        list.positionViewAtIndex(list.indexAt(0, row.y + 1), ListView.Contain)
                }
            }
        }
    }
}
