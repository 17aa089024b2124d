import QtQuick

// Spreads the making of a list's first screenful of entries over a few frames.
//
// A ListView makes every entry in view at once, in the frame its rows come in, and a
// screenful of paper entries is more than one frame's work under the software
// renderer. While the reveal is under way the view fills only its top `shown` units
// (its displayMarginEnd is negative) and each drawn frame uncovers `step` units more,
// until the whole view is filled. Entries below the uncovered part are made between
// frames (the view's cache buffer) or in the frame that uncovers them.
//
// It starts while the list is empty: rows that come into a list already shown (another
// tier, a page more, a change) come in at once, as they are few or the view has made
// its entries already. Anything that scrolls the list, and a window that draws no
// frame for a while, fill it at once.
QtObject {
    id: reveal

    required property ListView view
    // How much more of the view each frame uncovers.
    property real step: Math.max(120, Math.round(view.height / 4))
    // The reveal is under way: the view is filled down to `shown` only.
    readonly property bool active: d.active

    function start() {
        // The first frame also makes the first entry of its kind (type and fonts set up
        // once): it uncovers half a step.
        d.shown = Math.max(60, step / 2)
        d.active = true
        view.displayMarginEnd = Qt.binding(() => Math.min(0, d.shown - reveal.view.height))
        safety.restart()
    }
    function finish() {
        if (!d.active)
            return
        d.active = false
        safety.stop()
        view.displayMarginEnd = 0
    }
    // One frame has been drawn: the next part of the view, once there are rows.
    function advance() {
        if (!d.active || view.count === 0)
            return
        d.shown += step
        if (d.shown >= view.height)
            finish()
        else
            safety.restart()
    }

    property QtObject d: QtObject {
        property bool active: false
        property real shown: 0
    }
    property Timer safety: Timer {
        // A window that draws nothing (hidden, minimised) still gets its entries.
        interval: 250
        onTriggered: if (reveal.view.count > 0) reveal.finish(); else restart()
    }
    property Connections frames: Connections {
        target: reveal.d.active ? reveal.view.Window.window : null
        function onFrameSwapped() { reveal.advance() }
    }
    property Connections viewChanges: Connections {
        target: reveal.view
        function onCountChanged() {
            if (reveal.view.count === 0 && !reveal.d.active)
                reveal.start()
        }
        // (The view has placed its entries for the new position already: they are
        // placed again at once, for the whole view, so that an entry asked for right
        // after the move is there.)
        function onContentYChanged() {
            if (reveal.d.active && reveal.view.count > 0) {
                reveal.finish()
                reveal.view.forceLayout()
            }
        }
    }
    Component.onCompleted: if (view.count === 0) start()
}
