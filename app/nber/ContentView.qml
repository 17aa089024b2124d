import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Random NBER papers, one per page, drawn from the range set in the settings.
ScreenPage {
    id: root
    objectName: "ContentView"
    title: "Random NBER"
    titleSize: 16
    // Optional replacement of the network lookup (see ContentViewState.lookup).
    property var lookup
    readonly property alias viewState: viewState
    readonly property alias pages: pages

    actions: [
        NberSettingsButton { onClicked: viewState.openSettings() }
    ]

    ContentViewState {
        id: viewState
        lookup: root.lookup === undefined ? null : root.lookup
    }

    BusyIndicator {
        objectName: "progress"
        anchors.centerIn: parent
        running: viewState.loading
        visible: viewState.loading
    }

    Label {
        objectName: "emptyRangeMessage"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !viewState.loading && viewState.message.length > 0
        text: viewState.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: "#757575"
    }

    SwipeView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        anchors.margins: 12
        visible: !viewState.loading
        focus: true
        clip: true
        onCurrentIndexChanged: viewState.pageBecameCurrent(currentIndex)
        Keys.onLeftPressed: decrementCurrentIndex()
        Keys.onRightPressed: incrementCurrentIndex()

        Repeater {
            model: viewState.papers
            NberPaperCard {
                required property var model
                headerText: "NBER " + model.paperId
                date: model.date
                title: model.title
                authors: model.authors
                abstractText: model.abstractText
                fontFamily: FontProvider.family(AppState.fontFamily)
                onOpenRequested: viewState.openPage(model.paperId)
            }
        }
    }

    // The end of every horizontal drag over the pages, whichever way it went.
    Connections {
        target: pages.contentItem
        function onDraggingChanged() {
            if (!pages.contentItem.dragging)
                viewState._onSwipe()
        }
    }

    Component.onCompleted: viewState.start()
    StackView.onRemoved: viewState.close()
    Component.onDestruction: viewState.close()
}
