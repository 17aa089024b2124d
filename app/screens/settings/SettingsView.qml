import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Every reading setting, the NBER range and the newest NBER number as its maximum.
ScreenPage {
    id: root
    objectName: "SettingsView"
    title: "Settings"
    titleSize: 17
    // Optional replacement of the newest-number lookup (see SettingsViewState).
    property var latestLookup
    readonly property alias viewState: viewState

    SettingsViewState {
        id: viewState
        latestLookup: root.latestLookup === undefined ? null : root.latestLookup
    }

    // Rows of the list share one text style.
    component SettingsRow: ItemDelegate {
        Layout.fillWidth: true
        font.pixelSize: 16
        font.weight: Font.Normal
    }
    component SwitchRow: FlatSafeSwitchDelegate {
        Layout.fillWidth: true
        Accessible.name: text
        font.pixelSize: 16
        font.weight: Font.Normal
    }

    component ColorDot: Rectangle {
        implicitWidth: 22
        implicitHeight: 22
        radius: width / 2
        border.color: "#BDBDBD"
    }

    component ColorChoice: RowLayout {
        property var modelData
        spacing: 12
        ColorDot { color: modelData ? modelData.color : "transparent" }
        Label { text: modelData ? modelData.name : ""; Layout.fillWidth: true }
    }

    component ValueTip: ToolTip {
        required property var slider
        required property bool shown
        parent: slider
        visible: shown
        y: -height - 4
    }

    ScrollView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 0

            SettingsSectionHeader { text: "General Settings" }

            SettingsRow {
                objectName: "fontFamilyRow"
                text: "Font Family"
                Accessible.name: text + ": " + AppState.fontFamily
                focus: true
                onClicked: fontDialog.open()
                Label {
                    objectName: "fontFamilyValue"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: AppState.fontFamily
                    textFormat: Text.PlainText
                    font.family: FontProvider.family(AppState.fontFamily)
                    font.pixelSize: 16
                    color: "#616161"
                }
            }
            SwitchRow {
                objectName: "bigFontSwitch"
                text: "Big Font for Pad"
                checked: AppState.bigFont
                onToggled: AppState.setBigFont(checked)
            }
            SwitchRow {
                objectName: "hideMetaSwitch"
                text: "Hide Authors/Date/Journal"
                checked: AppState.hideMeta
                onToggled: AppState.setHideMeta(checked)
            }
            SwitchRow {
                objectName: "sortByDateSwitch"
                text: "Sort By Date"
                checked: AppState.isDatePriority
                onToggled: AppState.setIsDatePriority(checked)
            }
            SettingsRow {
                objectName: "textColorRow"
                text: "Text Color"
                Accessible.name: text + ": " + viewState.textColorName
                onClicked: textColorDialog.open()
                ColorDot {
                    objectName: "textColorDot"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    color: AppState.textColor
                }
            }
            SettingsRow {
                objectName: "backgroundColorRow"
                text: "Background Color"
                Accessible.name: text + ": " + viewState.backgroundColorName
                onClicked: backgroundColorDialog.open()
                ColorDot {
                    objectName: "backgroundColorDot"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    color: AppState.backgroundColor
                }
            }
            SettingsRow {
                objectName: "themeRow"
                text: "Theme"
                Accessible.name: text + ": " + viewState.themeName
                onClicked: themeDialog.open()
                Label {
                    objectName: "themeValue"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: viewState.themeName
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    color: "#616161"
                }
            }
            SwitchRow {
                objectName: "autoRefreshSwitch"
                text: "Refresh automatically"
                checked: AppState.autoRefresh
                onToggled: AppState.setAutoRefresh(checked)
            }

            Item { Layout.preferredHeight: 20 }
            SettingsSectionHeader { text: "NBER Settings" }

            Label {
                objectName: "fontSizeCaption"
                Layout.leftMargin: 16
                text: viewState.fontSizeCaption
                textFormat: Text.PlainText
            }
            Slider {
                id: fontSizeSlider
                objectName: "fontSizeSlider"
                Accessible.name: viewState.fontSizeCaption
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                from: 10
                to: 40
                stepSize: (to - from) / 300
                snapMode: Slider.SnapAlways
                value: AppState.abstractFontSize
                onMoved: viewState.setFontSize(value)
                ValueTip { slider: fontSizeSlider; shown: fontSizeSlider.pressed; text: viewState.oneDecimal(fontSizeSlider.value) }
            }

            Label {
                objectName: "lineSpacingCaption"
                Layout.leftMargin: 16
                text: viewState.lineSpacingCaption
                textFormat: Text.PlainText
            }
            Slider {
                id: spacingSlider
                objectName: "lineSpacingSlider"
                Accessible.name: viewState.lineSpacingCaption
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                from: 1
                to: 4
                stepSize: (to - from) / 30
                snapMode: Slider.SnapAlways
                value: AppState.abstractSpacing
                onMoved: viewState.setLineSpacing(value)
                ValueTip { slider: spacingSlider; shown: spacingSlider.pressed; text: viewState.oneDecimal(spacingSlider.value) }
            }

            SwitchRow {
                objectName: "bionicSwitch"
                text: "Bionic Reading"
                checked: AppState.isBionic
                onToggled: AppState.setIsBionic(checked)
            }

            Label {
                objectName: "rangeCaption"
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: viewState.rangeCaption
                textFormat: Text.PlainText
            }
            RangeSlider {
                id: range
                objectName: "rangeSlider"
                Accessible.name: viewState.rangeCaption
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                from: 1
                to: 39999
                stepSize: 1
                snapMode: RangeSlider.SnapAlways
                first.value: AppState.lowerBound
                second.value: AppState.upperBound
                first.onMoved: viewState.setRange(first.value, second.value)
                second.onMoved: viewState.setRange(first.value, second.value)
                ToolTip {
                    parent: range.first.handle
                    visible: range.first.pressed
                    y: -height - 4
                    text: Math.round(range.first.value)
                }
                ToolTip {
                    parent: range.second.handle
                    visible: range.second.pressed
                    y: -height - 4
                    text: Math.round(range.second.value)
                }
            }

            Button {
                id: maxButton
                objectName: "maxButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                enabled: viewState.hasLatestNumber
                text: viewState.maxButtonText
                Accessible.name: text
                font.pixelSize: 14
                font.weight: Font.Normal
                font.capitalization: Font.MixedCase
                contentItem: Text {
                    text: maxButton.text
                    font: maxButton.font
                    color: maxButton.enabled ? "#434343" : "#B6B6B6"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: maxButton.enabled ? (maxButton.down ? "#EEEEEE" : "#FFFFFF") : "#E0E0E0"
                    border.color: maxButton.visualFocus ? "#757575" : "#D6D6D6"
                }
                onClicked: viewState.applyLatestNumber()
            }

            Item { Layout.preferredHeight: 20 }
            Label {
                objectName: "versionLine"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: viewState.versionText
                textFormat: Text.PlainText
                color: "#9E9E9E"
                font.pixelSize: 12
            }
            Item { Layout.preferredHeight: 8 }
            Button {
                id: link
                objectName: "makerLink"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 16
                flat: true
                text: viewState.linkText
                Accessible.name: text
                contentItem: Text {
                    text: link.text
                    textFormat: Text.PlainText
                    color: "#9E9E9E"
                    font.pixelSize: 12
                    font.underline: true
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: viewState.openMakerSite()
            }
            // The reader's own list comes last, below the fixed settings.
            WatchWordsSection { Layout.fillWidth: true }
        }
    }

    SettingsChoiceDialog {
        id: fontDialog
        objectName: "fontDialog"
        title: "Pick a Font Family"
        parent: Overlay.overlay
        choices: viewState.fontFamilies
        choiceName: (choice) => choice
        choiceDelegate: Label {
            property var modelData
            text: modelData || ""
            font.family: FontProvider.family(modelData || "")
            font.pixelSize: 16
        }
        onChosen: (choice) => AppState.setFontFamily(choice)
    }
    SettingsChoiceDialog {
        id: textColorDialog
        objectName: "textColorDialog"
        title: "Pick a Text Color"
        parent: Overlay.overlay
        choices: viewState.textColors
        choiceName: (choice) => choice.name
        choiceDelegate: ColorChoice { }
        onChosen: (choice) => AppState.setTextColor(choice.argb)
    }
    SettingsChoiceDialog {
        id: backgroundColorDialog
        objectName: "backgroundColorDialog"
        title: "Pick a Background Color"
        parent: Overlay.overlay
        choices: viewState.backgroundColors
        choiceName: (choice) => choice.name
        choiceDelegate: ColorChoice { }
        onChosen: (choice) => AppState.setBackgroundColor(choice.argb)
    }
    SettingsChoiceDialog {
        id: themeDialog
        objectName: "themeDialog"
        title: "Pick a Theme"
        parent: Overlay.overlay
        choices: viewState.themeChoices
        choiceName: (choice) => choice.name
        choiceDelegate: Label {
            property var modelData
            text: modelData ? modelData.name : ""
            font.pixelSize: 16
        }
        onChosen: (choice) => AppState.setTheme(choice.value)
    }

    Component.onCompleted: viewState.start()
}
