import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The watch-word list of the settings screen: one row per entry with a remove
// button, and a field to add one. An entry is a word, a phrase, or a query with
// "&" (all of) and "||" (any of), as in the search.
ColumnLayout {
    id: section
    objectName: "watchWordsSection"
    spacing: 0

    SettingsSectionHeader { text: "Watch Words" }

    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 6
        text: "Unread papers whose title or abstract has these words are marked, and listed under \"Watched\" on the home screen. Use & for all of, || for any of."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: "#616161"
    }

    Repeater {
        model: WatchWords.words
        delegate: RowLayout {
            required property string modelData
            required property int index
            objectName: "watchWordRow_" + index
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Label {
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 16
            }
            ToolButton {
                objectName: "removeWatchWord_" + index
                text: "\u2715"
                Accessible.name: "Remove " + modelData
                enabled: !WatchWords.busy
                onClicked: WatchWords.removeWord(index)
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8
        TextField {
            id: newWord
            objectName: "watchWordField"
            Layout.fillWidth: true
            placeholderText: "Add a word or phrase"
            Accessible.name: "Add a watch word"
            onAccepted: addButton.clicked()
        }
        RaisedButton {
            id: addButton
            objectName: "addWatchWordButton"
            text: "Add"
            enabled: newWord.text.trim() !== "" && !WatchWords.busy
            onClicked: {
                if (newWord.text.trim() === "") return
                WatchWords.addWord(newWord.text)
                newWord.text = ""
            }
        }
    }
    Item { Layout.preferredHeight: 20 }
}
