import QtQuick
import Quillmere

// A favourite as the favourites screen draws it: the shared paper entry with this
// screen's sizes (journal up to three lines).
PaperEntry {
    textColor: AppState.textColor
    cardColor: AppState.backgroundColor
    fontFamily: AppState.fontFamily
    journalSize: AppState.bigFont ? 16 : 12
    dateSize: AppState.bigFont ? 16 : 12
    titleSize: AppState.bigFont ? 18 : 13
    authorSize: AppState.bigFont ? 16 : 12
    // The shared entry shows two lines of journal; this screen shows three.
    Component.onCompleted: {
        const journalText = findText(contentItem)
        if (journalText)
            journalText.maximumLineCount = 3
    }
    function findText(item) {
        if (item.objectName === "entryJournal")
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findText(item.children[i])
            if (found)
                return found
        }
        return null
    }
}
