import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1000
    height: 720
    minimumWidth: 420
    minimumHeight: 480
    visible: true
    title: QuillmereApp.title

    // The chrome follows the theme setting (or the desktop's preference); the paper
    // cards keep the reader's own colours.
    Material.theme: QuillmereApp.darkTheme ? Material.Dark : Material.Light
    Material.primary: QuillmereApp.seedColor
    Material.accent: Material.Grey

    // What failed, and where, while the paper database cannot be opened.
    header: StoreProblemBanner {}

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        focus: true
    }

    // The screens' components, loaded ahead (see screenLoader): url -> Component.
    property var screenComponents: ({})

    // Opening a screen for the first time would load and compile its QML and the
    // controls it uses, holding up the frame. Once the first frame is on screen, the
    // components of the other screens are loaded in the background, one at a time
    // while the window is idle; a push uses the loaded component when it is ready.
    // Nothing of a screen is created ahead: its loads still start when it opens.
    Timer {
        id: screenLoader
        objectName: "screenLoader"
        interval: 100
        property var waiting: []
        property var loading: null
        property bool done: false
        function begin() {
            const routes = QuillmereApp.routes
            waiting = Object.keys(routes).filter(r => r !== QuillmereApp.initialRoute).map(r => routes[r])
            start()
        }
        onTriggered: {
            if (loading && loading.status === Component.Loading)
                return restart()
            if (loading && loading.status === Component.Ready)
                window.screenComponents[loading.url.toString()] = loading
            loading = null
            if (waiting.length === 0) {
                done = true
                // The action sheet and the dialog too, so that their first opening
                // does not make them.
                overlays.prepare()
                return
            }
            const url = waiting.shift()
            loading = Qt.createComponent(url, Component.Asynchronous, window)
            restart()
        }
    }
    Connections {
        target: window
        enabled: !screenLoader.running && !screenLoader.done
        function onFrameSwapped() { screenLoader.begin() }
    }

    Connections {
        target: Navigator
        function onPushRequested(screen, route) {
            const loaded = window.screenComponents[screen.toString()]
            // The first screen is there at once: sliding it in would show blank frames first.
            const page = stack.push(loaded ? loaded : screen, {},
                                    stack.depth === 0 ? StackView.Immediate : StackView.PushTransition)
            if (page) page.forceActiveFocus()
        }
        function onPopRequested() {
            stack.pop()
            if (stack.currentItem) stack.currentItem.forceActiveFocus()
        }
    }

    Shortcut {
        // Alt+Left is also the platform's Back key here; listing both would make it ambiguous.
        sequences: ["Esc", "Alt+Left"]
        // While the action sheet or a dialog is open, Esc closes that instead.
        enabled: !PaperActions.sheetOpen && !Confirmation.open
        onActivated: Navigator.back()
    }

    Shortcut {
        objectName: "quitShortcut"
        // Quits from every screen, also while a sheet or dialog is open: the window
        // closes as by its close button, so the program ends the usual way.
        sequences: ["Ctrl+Q"]
        context: Qt.ApplicationShortcut
        onActivated: window.close()
        onActivatedAmbiguously: window.close()
    }

    PaperOverlays { id: overlays; objectName: "paperOverlays" }

    // The transient message, made with the first one: the first frame does not wait
    // for it. Held by the window's content as if declared in it.
    property var snackbar: null
    function showMessage(text, durationMs, actionText) {
        if (!snackbar) {
            const component = Qt.createComponent("Snackbar.qml")
            if (component.status !== Component.Ready) {
                console.warn(component.errorString())
                return
            }
            snackbar = component.createObject(window.contentItem)
            window.contentItem.data.push(snackbar)
        }
        snackbar.show(text, durationMs, actionText)
    }

    Connections {
        target: Notifier
        function onMessageRequested(text, durationMs) { window.showMessage(text, durationMs) }
        function onActionMessageRequested(text, actionText, durationMs) { window.showMessage(text, durationMs, actionText) }
    }

    UndoControls {}

    Component.onCompleted: {
        Navigator.start()
    }
}
