import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A screen with a title bar and a back button (hidden on the home menu).
Page {
    id: page
    property string screenTitle: title
    property int titleSize: 18
    property bool showBack: true
    default property alias content: body.data
    property alias actions: actionRow.data

    header: ToolBar {
        id: titleBar
        ShadowFallback { target: titleBar.background }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            ToolButton {
                objectName: "backButton"
                visible: page.showBack
                text: "\u2190"
                font.pixelSize: 20
                Accessible.name: "Back"
                onClicked: Navigator.back()
            }
            Label {
                text: page.screenTitle
                textFormat: Text.PlainText
                font.pixelSize: page.titleSize
                Layout.leftMargin: page.showBack ? 0 : 12
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            Row { id: actionRow; spacing: 4 }
        }
    }
    Item { id: body; anchors.fill: parent }
}
