import QtQuick
import QtQuick.Controls
import Quillmere

// The papers marked read, 30 at a time: scrolling to the very end of the list asks
// for the next 30.
ScreenPage {
    id: page
    objectName: "ReadBinView"
    title: "Read Bin"
    // The reader's font, looked up once for every entry.
    readonly property string fontFace: FontProvider.family(AppState.fontFamily)

    property alias viewState: readBinState
    property alias paperList: list

    ReadBinViewState { id: readBinState }
    actions: [ ExportButton { selection: "read" } ]
    Component.onCompleted: {
        centerTitle(header)
        readBinState.fetchReadPapers()
    }
    // The title bar's label is centred on this screen.
    function centerTitle(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i]
            if (child.text === page.screenTitle && child.horizontalAlignment !== undefined) {
                child.horizontalAlignment = Text.AlignHCenter
                return true
            }
            if (centerTitle(child))
                return true
        }
        return false
    }
    function showContextMenu(paper) {
        PaperActions.showPaperActions(page, paper, ["copyTitle", "copyTitleAndLink", "addToFavorites", "deletePaper"])
    }

    Label {
        objectName: "emptyLabel"
        anchors.centerIn: parent
        text: "No read papers found"
        textFormat: Text.PlainText
        // Only once the first page has answered: before that the list is not known
        // to be empty.
        visible: readBinState.hasAnswered && readBinState.readPapers.count === 0
    }
    BusyIndicator {
        objectName: "firstLoadSpinner"
        anchors.centerIn: parent
        running: visible
        visible: !readBinState.hasAnswered
    }

    PaperTriage {
        view: list
        page: page
        paperAt: (row) => readBinState.readPapers.get(row)
        canMarkRead: false
    }

    // The first screenful of entries is made over a few frames.
    ListReveal { objectName: "listReveal"; view: list }

    ListView {
        id: list
        objectName: "paperList"
        anchors.fill: parent
        anchors.topMargin: 4
        visible: readBinState.readPapers.count > 0
        clip: true
        model: readBinState.readPapers
        keyNavigationEnabled: true
        activeFocusOnTab: true
        focus: true
        spacing: 2
        ScrollBar.vertical: ScrollBar {}

        // Every scroll change is a notification; at the very end it asks for a page.
        onContentYChanged: readBinState.onScrolled(contentY - originY, Math.max(0, contentHeight - height))

        delegate: ReadBinPaperEntry {
            required property int index
            required property var model
            fontFace: page.fontFace
            highlighted: ListView.isCurrentItem
            focus: ListView.isCurrentItem
            journal: model.journal
            dateText: model.date
            paperTitle: model.title
            author: model.author
            onOpened: PaperActions.openPaperLink(page, model.link)
            onActionsRequested: page.showContextMenu(model.paper)
        }

        footer: Item {
            objectName: "spinnerRow"
            width: ListView.view.width
            height: readBinState.isLoading ? 64 : 0
            visible: readBinState.isLoading
            BusyIndicator {
                anchors.centerIn: parent
                running: parent.visible
            }
        }
    }
}
