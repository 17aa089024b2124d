import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The database screen: what the store holds, the two trash actions, and the feeds
// the synchronisation follows. Tab moves between the controls; in the feed list the
// arrows move and Space or Enter toggles a feed.
ScreenPage {
    id: page
    objectName: "DataBaseView"
    title: "Database"
    titleSize: 16
    Material.accent: Material.Blue

    property alias pageState: dbState
    readonly property int textSize: 13

    DataBaseViewState {
        id: dbState
        objectName: "databaseState"
        // The feed list takes the keyboard once it is there.
        onIsLoadingChanged: if (!isLoading && page.StackView.status === StackView.Active) journalList.forceActiveFocus()
        // A reload rebuilds the list: keep a current row for the keyboard.
        onLoaded: if (journalList.currentIndex < 0) journalList.currentIndex = 0
    }
    Component.onCompleted: dbState.start()
    StackView.onActivated: if (!dbState.isLoading) journalList.forceActiveFocus()

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        visible: dbState.isLoading
        running: visible
    }

    ColumnLayout {
        anchors.fill: parent
        visible: !dbState.isLoading
        spacing: 0

        DatabaseDivider {}
        Label {
            objectName: "storageText"
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.bottomMargin: 4
            text: dbState.paperCount + " Papers from " + dbState.journalCount + " Journals in Storage"
            textFormat: Text.PlainText
            font.pixelSize: page.textSize
        }
        Label {
            objectName: "readText"
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.topMargin: 4
            text: "# of Papers Marked as Read: " + dbState.readPaperCount
            textFormat: Text.PlainText
            font.pixelSize: page.textSize
        }
        DatabaseDivider {}
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Item { Layout.fillWidth: true }
            Button {
                objectName: "trashReadButton"
                text: "Trash Read Papers"
                Accessible.name: text
                flat: true
                font.pixelSize: page.textSize
                font.capitalization: Font.MixedCase
                Material.foreground: Material.Red
                onClicked: dbState.trashReadPapers()
                Keys.onReturnPressed: clicked()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "trashAllButton"
                text: "Trash All Papers"
                Accessible.name: text
                flat: true
                font.pixelSize: page.textSize
                font.capitalization: Font.MixedCase
                Material.foreground: Material.Red
                onClicked: dbState.trashAllPapers()
                Keys.onReturnPressed: clicked()
            }
            Item { Layout.fillWidth: true }
        }
        DatabaseDivider {}
        FlatSafeSwitchDelegate {
            objectName: "enableAllSwitch"
            Layout.fillWidth: true
            text: "Enable/Disable All"
            font.pixelSize: page.textSize
            checked: dbState.allSelected
            onToggled: dbState.toggleAll()
            Keys.onReturnPressed: { toggle(); toggled() }
        }
        Label {
            objectName: "selectedText"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            horizontalAlignment: Text.AlignHCenter
            text: "# of Selected Journals: " + dbState.openJournalCount
            textFormat: Text.PlainText
            font.pixelSize: page.textSize
        }
        // The hidden maintenance target: shows nothing, counts clicks.
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            MouseArea {
                objectName: "maintenanceTarget"
                anchors.fill: parent
                onClicked: dbState.maintenanceTap()
            }
        }
        // Narrows the feed list as one types (case and accents aside); the list keeps
        // its order. Down moves into the list.
        TextField {
            id: filterField
            objectName: "journalFilter"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            placeholderText: "Filter journals"
            font.pixelSize: page.textSize
            selectByMouse: true
            Accessible.name: "Filter journals"
            Accessible.description: journalList.count + " of " + dbState.journals.count + " journals shown"
            onTextChanged: {
                dbState.journalFilter = text
                journalList.currentIndex = journalList.count > 0 ? 0 : -1
            }
            Keys.onDownPressed: journalList.forceActiveFocus()
        }
        Label {
            objectName: "noJournalMatches"
            Layout.fillWidth: true
            Layout.margins: 12
            visible: filterField.text !== "" && journalList.count === 0
            horizontalAlignment: Text.AlignHCenter
            text: "No journal matches"
            textFormat: Text.PlainText
            font.pixelSize: page.textSize
        }
        ListView {
            id: journalList
            objectName: "journalList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dbState.shownJournals
            Keys.onUpPressed: (event) => {
                if (currentIndex <= 0) filterField.forceActiveFocus()
                else decrementCurrentIndex()
            }
            keyNavigationEnabled: true
            focus: true
            ScrollBar.vertical: ScrollBar {}
            delegate: FlatSafeSwitchDelegate {
                id: row
                required property int index
                required property string feedName
                required property string fullName
                required property bool selected
                objectName: "journalRow_" + feedName
                width: ListView.view.width
                text: fullName
                Accessible.name: fullName
                font.pixelSize: page.textSize
                checked: selected
                highlighted: ListView.isCurrentItem && journalList.activeFocus
                onToggled: dbState.setJournalSelected(feedName, checked)
                Keys.onReturnPressed: { toggle(); toggled() }
                Keys.onEnterPressed: { toggle(); toggled() }
            }
        }
    }
}
