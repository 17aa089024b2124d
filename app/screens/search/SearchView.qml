import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Finds papers of the store by words of their titles, authors and journals.
ScreenPage {
    id: page
    objectName: "SearchView"
    title: "Search"
    titleSize: 16
    // The reader's font, looked up once for every entry.
    readonly property string fontFace: FontProvider.family(AppState.fontFamily)

    property alias viewState: searchState
    property alias resultList: list

    SearchViewState { id: searchState }
    // The export writes the results shown: the query and switch of the last search,
    // not what the field holds now. Before the first search nothing is shown.
    actions: [ ExportButton {
        selection: "search"
        searchText: searchState.shownText
        unreadOnly: searchState.shownUnreadOnly
        enabled: searchState.hasSearched
    } ]
    Component.onCompleted: searchState.fetchAllPapers()

    function openLink(row) {
        const paper = searchState.results.get(row)
        PaperActions.openPaperLink(page, paper.link)
    }
    function showContextMenu(row) {
        const paper = searchState.results.get(row)
        // After "Add to Favorites" nothing is refreshed: the result stays as it is.
        PaperActions.showPaperActions(page, paper, ["copyTitle", "copyTitleAndLink", "addToFavorites"])
    }

    PaperTriage {
        view: list
        page: page
        paperAt: (row) => searchState.results.get(row)
        canMarkRead: false
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: "titles/authors/journals"
                Accessible.name: "Search titles, authors and journals"
                selectByMouse: true
                focus: true
                background: Rectangle {
                    implicitHeight: 44
                    radius: 4
                    color: "transparent"
                    border.width: field.activeFocus ? 2 : 1
                    border.color: field.activeFocus ? page.palette.highlight : "#9e9e9e"
                }
                leftPadding: 12
                rightPadding: 12
                onTextChanged: searchState.searchText = text
                KeyNavigation.tab: searchButton
            }
            RaisedButton {
                id: searchButton
                objectName: "searchButton"
                text: "Search"
                font.capitalization: Font.MixedCase // the style would show it in capitals
                onClicked: searchState.searchPapers()
                KeyNavigation.tab: unreadSwitch
                // The button keeps its keys while it has the focus: the list's Space
                // (show the abstract) must not take them once there are results.
                Keys.onShortcutOverride: (event) => {
                    event.accepted = event.key === Qt.Key_Space || event.key === Qt.Key_Return
                                     || event.key === Qt.Key_Enter
                }
                Keys.onReturnPressed: searchState.searchPapers()
                Keys.onEnterPressed: searchState.searchPapers()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label { text: "Unread Only"; font.pixelSize: 14 }
            FlatSafeSwitch {
                id: unreadSwitch
                objectName: "unreadSwitch"
                checked: searchState.unreadOnly
                onToggled: searchState.unreadOnly = checked
                Accessible.name: "Unread Only"
                KeyNavigation.tab: list
            }
            Item { Layout.fillWidth: true }
        }

        // Papers stored before the search index existed are indexed once, in the
        // background; searches meanwhile read those papers one by one.
        Label {
            objectName: "indexingNote"
            Layout.fillWidth: true
            visible: !TextIndex.ready && TextIndex.progress < 1
            text: "Indexing papers for search… " + Math.floor(TextIndex.progress * 100) + " %"
            textFormat: Text.PlainText
            font.pixelSize: 12
            opacity: 0.7
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "spinner"
                anchors.centerIn: parent
                running: searchState.isLoading
                visible: searchState.isLoading
            }

            ListView {
                id: list
                objectName: "resultList"
                anchors.fill: parent
                visible: !searchState.isLoading
                clip: true
                model: searchState.results
                keyNavigationEnabled: true
                activeFocusOnTab: true
                ScrollBar.vertical: ScrollBar {}
                spacing: 2
                delegate: SearchResultEntry {
                    required property int index
                    required property var model
                    fontFace: page.fontFace
                    journal: model.journal
                    dateText: model.date
                    paperTitle: model.title
                    author: model.author
                    highlighted: ListView.isCurrentItem
                    focus: ListView.isCurrentItem
                    onOpened: page.openLink(index)
                    onActionsRequested: page.showContextMenu(index)
                }
                KeyNavigation.tab: field
            }
        }
    }
}
