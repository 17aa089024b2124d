import QtQuick
import QtQuick.Controls
import Quillmere

// The papers added to the favourites. Swiping one away marks it read; it then
// shows in the read bin.
ScreenPage {
    id: page
    objectName: "FavoriteView"
    title: "Favorites"

    property alias viewState: favoriteState
    property alias paperList: list

    FavoriteViewState { id: favoriteState }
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
        visible: favoriteState.favoritePapers.count === 0
    }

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

        delegate: FavoritePaperEntry {
            required property int index
            required property var model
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
