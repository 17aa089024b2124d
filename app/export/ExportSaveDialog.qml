import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The save dialog of an export: a file name (selected, ready to type over), the folder
// it goes to (Documents at first; its subfolders and the folder above one step away),
// and Save. Enter in the name saves; a file that is there already is named, and the
// button says Replace.
Dialog {
    id: dialog
    objectName: "exportDialog"
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(0, Math.min(parent ? parent.width - 48 : 560, 560))
    height: Math.max(0, Math.min(parent ? parent.height - 48 : 480, 480))
    closePolicy: Popup.CloseOnEscape
    title: "Export papers"
    ShadowFallback { target: dialog.background }

    // The file chosen, as a local file address.
    signal saveRequested(url file)

    property string folder: ""
    property string suffix: ""
    readonly property string fileName: SaveLocation.withSuffix(nameField.text, suffix)
    // Read again whenever the folder or the name changes.
    readonly property string problem: folder.length > 0 ? SaveLocation.problem(folder, fileName) : ""
    readonly property bool replaces: problem === "" && SaveLocation.exists(folder, fileName)

    function start(name, fileSuffix) {
        suffix = fileSuffix
        folder = SaveLocation.startFolder()
        nameField.text = name
        open()
    }

    function save() {
        if (problem !== "")
            return
        const file = SaveLocation.fileUrl(folder, fileName)
        close()
        saveRequested(file)
    }

    onOpened: {
        nameField.forceActiveFocus()
        // The name without its suffix is selected, as file dialogs do.
        const dot = nameField.text.lastIndexOf(".")
        nameField.select(0, dot > 0 ? dot : nameField.length)
    }

    contentItem: ColumnLayout {
        spacing: 8
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title

        Label {
            text: "File name"
            Layout.fillWidth: true
        }
        TextField {
            id: nameField
            objectName: "exportFileName"
            selectByMouse: true
            Accessible.name: "File name"
            Layout.fillWidth: true
            onAccepted: dialog.save()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            ToolButton {
                objectName: "exportFolderUp"
                text: "Up"
                font.capitalization: Font.MixedCase
                enabled: SaveLocation.parentFolder(dialog.folder) !== dialog.folder
                Accessible.name: "Up to the folder above"
                onClicked: dialog.folder = SaveLocation.parentFolder(dialog.folder)
            }
            Label {
                objectName: "exportFolder"
                text: SaveLocation.displayPath(dialog.folder)
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                Accessible.name: "Folder: " + text
                Layout.fillWidth: true
            }
        }

        ListView {
            id: folderList
            objectName: "exportFolderList"
            clip: true
            model: dialog.opened ? SaveLocation.subfolders(dialog.folder) : []
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: "Folders in " + SaveLocation.displayPath(dialog.folder)
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property string modelData
                required property int index
                width: ListView.view.width
                objectName: "exportFolder_" + index
                text: modelData + "/"
                highlighted: ListView.isCurrentItem && folderList.activeFocus
                // A folder's name is the file system's text, shown as it is.
                contentItem: Label {
                    text: parent.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                Accessible.name: "Folder " + modelData
                onClicked: dialog.folder = SaveLocation.childFolder(dialog.folder, modelData)
            }
            Keys.onReturnPressed: if (currentIndex >= 0) currentItem.clicked()
            Keys.onEnterPressed: if (currentIndex >= 0) currentItem.clicked()
            Keys.onBackPressed: dialog.folder = SaveLocation.parentFolder(dialog.folder)
        }

        Label {
            objectName: "exportProblem"
            text: dialog.problem !== "" ? dialog.problem
                  : dialog.replaces ? dialog.fileName + " is there already: saving replaces it." : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: dialog.problem !== "" ? "#b3261e" : dialog.palette.windowText
            visible: text.length > 0
            Accessible.name: text
            Layout.fillWidth: true
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "exportCancel"
            text: "Cancel"
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: dialog.close()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Layout.bottomMargin: 8
        }
        Button {
            objectName: "exportSave"
            text: dialog.replaces ? "Replace" : "Save"
            flat: true
            font.capitalization: Font.MixedCase
            enabled: dialog.problem === ""
            onClicked: dialog.save()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
        }
    }
}
