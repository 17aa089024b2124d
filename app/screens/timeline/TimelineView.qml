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
        model: timelineState.days
        ScrollBar.vertical: ScrollBar {}

        // Within 200 units of the end, ten more days are shown: on every scroll, and
        // (once the layout has settled) when the days do not fill the view at all.
        function checkLookAhead() {
            if (timelineState.isLoading || (count > 0 && contentHeight <= 0))
                return
            timelineState.onScrolled(contentY - originY, Math.max(0, contentHeight - height))
        }
        onContentYChanged: checkLookAhead()
        onContentHeightChanged: Qt.callLater(checkLookAhead)
        onHeightChanged: Qt.callLater(checkLookAhead)
        Connections {
            target: timelineState
            function onIsLoadingChanged() { Qt.callLater(list.checkLookAhead) }
        }

        delegate: Column {
            id: day
            required property string dayKey
            required property string header
            required property var papers
            objectName: "day_" + dayKey
            width: ListView.view.width
            bottomPadding: 8

            Label {
                objectName: "dayHeader"
                text: day.header
                font.pixelSize: 14
                font.bold: true
                leftPadding: 8
                topPadding: 8
                bottomPadding: 4
            }
            Repeater {
                model: day.papers
                delegate: TimelineEntry {
                    required property var modelData
                    objectName: "entry_" + modelData.id
                    width: day.width
                    paper: modelData
                    onOpenRequested: page.openLink(modelData)
                    onMenuRequested: page.showContextMenu(modelData)
                    onMarkReadRequested: timelineState.markPaperRead(modelData.id)
                    Connections {
                        target: timelineState
                        function onMarkReadFailed(id) { if (id === modelData.id) swipe.close() }
                    }
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            return
                        const y = mapToItem(list.contentItem, 0, 0).y
                        if (y < list.contentY)
                            list.contentY = y
                        else if (y + height > list.contentY + list.height)
                            list.contentY = y + height - list.height
                    }
                }
            }
        }
    }
}
