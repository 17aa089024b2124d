import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The home menu: refresh and settings in the title bar, then the NBER and JOURNAL
// sections. F5 or Ctrl+R refreshes; arrows move between entries, Enter opens one.
ScreenPage {
    id: page
    objectName: "MenuView"
    title: "Quillmere"
    titleSize: 18
    showBack: false

    property alias pageState: menuState

    MenuViewState {
        id: menuState
        objectName: "menuState"
    }
    Component.onCompleted: menuState.fetchUnreadPaperCount()
    StackView.onActivated: entryList.forceActiveFocus()

    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        // Only while the menu is the screen shown (or stands alone, as in tests).
        enabled: (page.StackView.view ? page.StackView.status === StackView.Active : page.visible)
                 && !menuState.isFetching
        onActivated: menuState.refresh()
    }

    actions: [
        Item {
            implicitWidth: 48
            implicitHeight: 48
            ToolButton {
                id: refreshButton
                objectName: "refreshButton"
                anchors.fill: parent
                visible: !menuState.isFetching
                Accessible.name: "Refresh"
                ToolTip.visible: hovered
                ToolTip.text: "Refresh (F5)"
                onClicked: menuState.refresh()
                contentItem: Item {
                    PaperIcon { anchors.centerIn: parent; name: "refresh" }
                }
            }
            // Loaded and made only while a refresh runs (and gone after): the first
            // frame of the menu does not wait for it.
            Loader {
                id: spinnerLoader
                objectName: "refreshSpinnerLoader"
                anchors.centerIn: parent
                active: menuState.isFetching
                source: "MenuSpinner.qml"
                onLoaded: item.progressText = Qt.binding(() => page.progressText)
            }
        },
        ToolButton {
            objectName: "settingsButton"
            Accessible.name: "Settings"
            ToolTip.visible: hovered
            ToolTip.text: "Settings"
            onClicked: menuState.openSettings()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                PaperIcon { anchors.centerIn: parent; name: "settings" }
            }
        }
    ]

    // How far a refresh is, in words a screen reader reads.
    readonly property string progressText: menuState.refreshProgressText !== "" ? menuState.refreshProgressText
                                                                                 : "Refreshing"

    // How far a refresh is, above the entries while it runs; loaded and made only then.
    Loader {
        id: progressBox
        objectName: "refreshProgressBox"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        active: menuState.isFetching
        visible: active
        height: item ? item.implicitHeight + 16 : 0
        source: "MenuProgress.qml"
        onLoaded: {
            item.text = Qt.binding(() => page.progressText)
            item.current = Qt.binding(() => menuState.refreshCurrent)
            item.total = Qt.binding(() => menuState.refreshTotal)
        }
    }

    ListView {
        id: entryList
        objectName: "menuList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: progressBox.bottom
        anchors.bottom: parent.bottom
        model: menuState.entries
        focus: true
        keyNavigationEnabled: true
        clip: true
        currentIndex: 0
        ScrollBar.vertical: ScrollBar {}

        footer: Item {
            width: ListView.view.width
            height: menuHint.visible ? menuHint.implicitHeight : 0
            Label {
                id: menuHint
                objectName: "menuHint"
                visible: menuState.followsNoJournal
                width: parent.width
                padding: 16
                wrapMode: Text.WordWrap
                color: "grey"
                textFormat: Text.PlainText
                text: "To get papers, turn journals on in Database, then refresh (F5)."
            }
        }

        section.property: "section"
        section.delegate: Item {
            required property string section
            width: ListView.view.width
            height: label.implicitHeight + 16 + (section === "JOURNAL" ? 20 : 0)
            Label {
                id: label
                objectName: section === "JOURNAL" ? "journalHeader" : "nberHeader"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                text: section === "JOURNAL" ? "JOURNAL (" + menuState.unreadCount + ")" : section
                textFormat: Text.PlainText
                color: "grey"
                font.pixelSize: 18
            }
        }

        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "menuEntry_" + modelData.text
            width: ListView.view.width
            height: 52
            highlighted: ListView.isCurrentItem && entryList.activeFocus
            Accessible.name: modelData.text
            leftPadding: 16
            contentItem: RowLayout {
                spacing: 24
                PaperIcon { name: row.modelData.icon; color: "#616161" }
                Label {
                    objectName: "menuEntryText_" + row.modelData.text
                    // No number until the count of the current list has arrived.
                    text: row.modelData.route !== "/watched" ? row.modelData.text
                          : WatchWords.watchedCount < 0 ? "Watched"
                          : "Watched (" + WatchWords.watchedCount + ")"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    Layout.fillWidth: true
                }
            }
            onClicked: {
                entryList.currentIndex = index
                menuState.openEntry(modelData.route)
            }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
