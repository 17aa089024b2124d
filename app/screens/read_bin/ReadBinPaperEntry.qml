import QtQuick
import Quillmere

// A read paper as the read bin draws it: the shared paper entry with this screen's
// sizes and no swipe.
PaperEntry {
    swipeEnabled: false
    textColor: AppState.textColor
    cardColor: AppState.backgroundColor
    fontFamily: AppState.fontFamily
    journalSize: AppState.bigFont ? 18 : 12
    dateSize: AppState.bigFont ? 18 : 12
    titleSize: AppState.bigFont ? 18 : 12
    authorSize: AppState.bigFont ? 16 : 12
}
