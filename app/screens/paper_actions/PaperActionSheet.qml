import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The paper action sheet: a modal panel that slides up from the bottom with one row
// per action of the paper it was opened on. Clicking outside closes it.
Drawer {
    id: sheet
    objectName: "paperActionSheet"
    edge: Qt.BottomEdge
    modal: true
    dragMargin: 0
    width: parent ? parent.width : 400
    height: column.implicitHeight + 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    ShadowFallback { target: sheet.background }

    readonly property bool wanted: PaperActions.sheetOpen
    onWantedChanged: wanted ? open() : close()
    // Made on first use: already wanted then.
    Component.onCompleted: if (wanted) open()
    onOpened: if (rows.count > 0) rows.itemAt(0).forceActiveFocus()
    // Closed by a click outside, Esc or a drag: counts as doing nothing.
    onClosed: PaperActions.dismissSheet()

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 8
        spacing: 0
        Repeater {
            id: rows
            model: PaperActions.sheetActions
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "sheetAction_" + modelData.action
                Layout.fillWidth: true
                text: modelData.label
                leftPadding: 64
                font.pixelSize: 16
                Accessible.name: modelData.label
                onClicked: PaperActions.runSheetAction(modelData.action)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onUpPressed: if (index > 0) rows.itemAt(index - 1).forceActiveFocus()
                Keys.onDownPressed: if (index < rows.count - 1) rows.itemAt(index + 1).forceActiveFocus()
                PaperIcon {
                    name: row.modelData.icon
                    color: row.Material.theme === Material.Dark ? row.Material.secondaryTextColor : "#555555"
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
