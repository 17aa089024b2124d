import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// A band across the top of the window while the paper database cannot be opened:
// what failed and where, so an empty list is not taken for an empty store.
Rectangle {
    id: banner
    objectName: "storeProblem"
    readonly property string problem: CoreDataStack.openProblem
    visible: problem.length > 0
    implicitHeight: visible ? text.implicitHeight + 20 : 0
    color: Material.theme === Material.Dark ? "#5c1a16" : "#fde7e4"
    Accessible.role: Accessible.AlertMessage
    Accessible.name: problem
    Accessible.ignored: !visible

    Label {
        id: text
        objectName: "storeProblemText"
        anchors.fill: parent
        anchors.margins: 10
        text: banner.problem
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        color: banner.Material.theme === Material.Dark ? "#ffdad5" : "#410e0b"
    }
}
