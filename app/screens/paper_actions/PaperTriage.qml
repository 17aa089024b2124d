import QtQuick
import QtQuick.Controls
import Quillmere

// Keyboard triage of a list of papers, shared by the paper screens:
//   Up/Down, j/k  previous / next paper (always kept in view)
//   Enter, o      open its link (Enter through the entry itself)
//   r             mark it read, as the swipe does; the next paper becomes current
//   f             add it to the favourites
//   c             copy its title and link
//   Space         show or hide its abstract under the entry
//   Ctrl+Z        undo the last change (the window's shortcut)
//   ?             show or hide the list of keys
// The keys act only while the screen is the one shown, it has papers, and no sheet
// or dialog is open; a focused text field keeps its letters.
Item {
    id: triage
    objectName: "paperTriage"

    required property ListView view
    required property Item page
    // row -> the paper of that row as a map with at least id, title and link.
    property var paperAt: (row) => null
    property bool canMarkRead: true
    property bool canFavorite: true
    // The paper whose abstract shows under its entry ("" for none).
    property string expandedId: ""

    signal markReadRequested(string id)

    readonly property bool live: {
        const onTop = page.StackView.view ? page.StackView.status === StackView.Active : true
        return enabled && onTop && view.count > 0 && !PaperActions.sheetOpen && !Confirmation.open
    }
    readonly property var currentPaper: view.currentIndex >= 0 && view.count > 0 ? paperAt(view.currentIndex) : null

    // Applies pending model changes to the view, so that currentIndex and the
    // model agree when keys come faster than the list lays itself out.
    function settle() { view.forceLayout() }
    function move(step) {
        settle()
        const next = Math.max(0, Math.min(view.count - 1, view.currentIndex + step))
        view.currentIndex = next
        view.positionViewAtIndex(next, ListView.Contain)
    }
    function markRead() {
        settle()
        const p = currentPaper
        if (!p || !canMarkRead) return
        // Step on before the row goes: the list then keeps the next paper current,
        // and a second r at once marks that one, not the same paper again.
        if (view.currentIndex < view.count - 1) move(1)
        triage.markReadRequested(p.id)
    }
    function favorite() {
        settle()
        const p = currentPaper
        if (!p || !canFavorite) return
        PaperActions.addToFavorites(p)
    }

    Connections {
        target: triage.view
        function onCurrentIndexChanged() {
            if (triage.view.currentIndex >= 0)
                triage.view.positionViewAtIndex(triage.view.currentIndex, ListView.Contain)
        }
    }

    Shortcut { sequences: ["J"]; enabled: triage.live; onActivated: triage.move(1) }
    Shortcut { sequences: ["K"]; enabled: triage.live; onActivated: triage.move(-1) }
    Shortcut {
        sequences: ["O"]
        enabled: triage.live
        onActivated: {
            triage.settle()
            if (triage.currentPaper) PaperActions.openPaperLink(triage.page, triage.currentPaper.link)
        }
    }
    Shortcut { sequences: ["R"]; enabled: triage.live && triage.canMarkRead; onActivated: triage.markRead() }
    Shortcut { sequences: ["F"]; enabled: triage.live && triage.canFavorite; onActivated: triage.favorite() }
    Shortcut {
        sequences: ["C"]
        enabled: triage.live
        onActivated: {
            triage.settle()
            if (triage.currentPaper) PaperActions.copyTitleAndLink(triage.currentPaper)
        }
    }
    Shortcut {
        sequences: ["Space"]
        enabled: triage.live
        onActivated: {
            triage.settle()
            const p = triage.currentPaper
            if (p) triage.expandedId = triage.expandedId === p.id ? "" : p.id
        }
    }
    // The current entry grows when its abstract comes in (it is read after Space):
    // the view keeps the whole entry in sight, as far as it fits.
    Connections {
        target: triage.view.currentItem
        function onHeightChanged() {
            const p = triage.currentPaper
            if (!p || triage.expandedId !== p.id)
                return
            // Laid out first: the content's end moves with the entry (the last one).
            triage.view.forceLayout()
            triage.view.positionViewAtIndex(triage.view.currentIndex, ListView.Contain)
        }
    }
    function toggleKeys() {
        keyOverlayLoader.active = true
        keyOverlay.visible ? keyOverlay.close() : keyOverlay.open()
    }
    Shortcut {
        // The window system may report "?" as Key_Question or as Key_Slash with Shift.
        // X11 offers both readings of one press at once, so two of these sequences
        // match it: Qt then calls the press ambiguous, which here means the same.
        sequences: ["?", "Shift+?", "Shift+/"]
        enabled: triage.live || (triage.keyOverlay !== null && triage.keyOverlay.visible)
        onActivated: triage.toggleKeys()
        onActivatedAmbiguously: triage.toggleKeys()
    }

    // The card of the keys is made the first time it is asked for: a screen opens
    // sooner without it (null until then).
    Loader {
        id: keyOverlayLoader
        active: false
        sourceComponent: KeyOverlay {}
    }
    readonly property var keyOverlay: keyOverlayLoader.item
}
