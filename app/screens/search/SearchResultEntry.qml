import QtQuick
import Quillmere

// A search result as the search screen draws it: the shared paper entry with this
// screen's sizes, always with journal, date and authors, and no swipe.
PaperEntry {
    swipeEnabled: false
    showMeta: true
    textColor: AppState.textColor
    cardColor: AppState.backgroundColor
    fontFamily: AppState.fontFamily
    journalSize: AppState.bigFont ? 18 : 13
    dateSize: AppState.bigFont ? 18 : 13
    titleSize: AppState.bigFont ? 21 : 16
    authorSize: AppState.bigFont ? 16 : 13
}
