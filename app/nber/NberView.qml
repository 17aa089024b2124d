import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Consecutive NBER papers around the stored position; the run grows at either end.
ScreenPage {
    id: root
    objectName: "NberView"
    title: "NBER Papers"
    // Optional replacement of the network lookup (see NberViewState.lookup).
    property var lookup
    readonly property alias viewState: viewState
    readonly property alias pages: pages

    actions: [
        NberSettingsButton { onClicked: viewState.openSettings() }
    ]

    NberViewState {
        id: viewState
        lookup: root.lookup === undefined ? null : root.lookup
    }

    BusyIndicator {
        objectName: "progress"
        anchors.centerIn: parent
        running: viewState.loading
        visible: viewState.loading
    }

    SwipeView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        anchors.margins: 12
        visible: !viewState.loading
        focus: true
        clip: true
        // A page counts as reached once the view has come to rest on it: a page put in
        // front while a drag still settles would shift the settling view back onto the
        // first page, which would put another page in front, and so on.
        onCurrentIndexChanged: if (!contentItem.moving) viewState.pageBecameCurrent(currentIndex)
        Connections {
            target: pages.contentItem
            function onMovingChanged() {
                if (!pages.contentItem.moving)
                    viewState.pageBecameCurrent(pages.currentIndex)
            }
        }
        Keys.onLeftPressed: decrementCurrentIndex()
        Keys.onRightPressed: incrementCurrentIndex()

        Repeater {
            model: viewState.papers
            NberPaperCard {
                required property var model
                headerText: "Paper Number: " + model.paperId
                date: model.date
                title: model.title
                authors: model.authors
                abstractText: model.abstractText
                onOpenRequested: viewState.openPage(model.paperId)
            }
        }
    }

    Component.onCompleted: viewState.start()
    StackView.onRemoved: viewState.close()
    Component.onDestruction: viewState.close()
}
