import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The confirmation dialog: a title, one sentence, "Cancel" and a confirming button.
// Closing it any other way (a click outside, Esc) answers no.
Dialog {
    id: dialog
    objectName: "confirmDialog"
    modal: true
    // Centred in the window's overlay, which outlives the item that declares the
    // dialog: the width (and with it the wrapped sentence) stays put while the
    // screen around it is torn down.
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(0, Math.min(parent ? parent.width - 48 : 400, 420))
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: Confirmation.title
    ShadowFallback { target: dialog.background }

    readonly property bool wanted: Confirmation.open
    onWantedChanged: wanted ? open() : close()
    // Made on first use: already wanted then.
    Component.onCompleted: if (wanted) open()
    onOpened: cancelButton.forceActiveFocus()
    onClosed: Confirmation.answer(false)

    contentItem: Item {
        implicitHeight: sentence.implicitHeight
        Label {
            id: sentence
            objectName: "confirmText"
            width: parent.width
            text: Confirmation.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "confirmCancel"
            text: "Cancel"
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: Confirmation.answer(false)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Layout.bottomMargin: 8
        }
        Button {
            objectName: "confirmAccept"
            text: Confirmation.confirmLabel
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: Confirmation.answer(true)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
        }
    }
}
