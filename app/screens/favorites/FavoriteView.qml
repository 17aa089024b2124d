import QtQuick
import QtQuick.Controls
import Quillmere

// The papers added to the favourites, a page at a time as the list is scrolled.
// Swiping one away marks it read; it then shows in the read bin.
ScreenPage {
    id: page
    objectName: "FavoriteView"
    title: "Favorites"
    // The reader's font, looked up once for every entry.
    readonly property string fontFace: FontProvider.family(AppState.fontFamily)

    property alias viewState: favoriteState
    property alias paperList: list

    FavoriteViewState { id: favoriteState }
    actions: [ ExportButton { selection: "favorites" } ]
    Component.onCompleted: {
        centerTitle(header)
        favoriteState.fetchFavoritePapers()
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

    Label {
        objectName: "emptyLabel"
        anchors.centerIn: parent
        text: "No favorite papers found"
        textFormat: Text.PlainText
        visible: favoriteState.hasAnswered && favoriteState.favoritePapers.count === 0
    }

    PaperTriage {
        view: list
        page: page
        paperAt: (row) => favoriteState.favoritePapers.get(row)
        canFavorite: false
        // r takes the favourite out to the read bin, as the swipe does.
        onMarkReadRequested: (id) => favoriteState.swipeOut(id)
    }

    // The first screenful of entries is made over a few frames.
    ListReveal { objectName: "listReveal"; view: list }

    ListView {
        id: list
        objectName: "paperList"
        anchors.fill: parent
        anchors.topMargin: 4
        visible: favoriteState.favoritePapers.count > 0
        clip: true
        model: favoriteState.favoritePapers
        keyNavigationEnabled: true
        activeFocusOnTab: true
        focus: true
        spacing: 2
        ScrollBar.vertical: ScrollBar {}
        // The rows come a page at a time: the next page when the end is reached.
        onContentYChanged: favoriteState.onScrolled(contentY - originY, Math.max(0, contentHeight - height))

        delegate: FavoritePaperEntry {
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
            onActionsRequested: PaperActions.showPaperActions(page, model.paper, ["copyTitle", "copyTitleAndLink"])
            onSwipedAway: favoriteState.swipeOut(model.id)
        }
    }
}
