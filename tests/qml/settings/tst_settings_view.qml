import QtQuick
import QtQuick.Controls
import QtTest
import Quillmere

// The settings screen: captions, sliders, the range, the max button, the pickers and
// the link, with a scripted newest-number lookup.
TestCase {
    id: tc
    name: "SettingsView"
    when: windowShown
    width: 800
    height: 900

    Component {
        id: screenComponent
        SettingsView { width: 800; height: 900 }
    }

    property var heldReply: null
    // The newest-number lookup that finds nothing (no test reaches the network).
    function noNumber(reply) { return null }

    function open(latest) {
        const screen = createTemporaryObject(screenComponent, tc.parent, { latestLookup: latest })
        verify(screen !== null)
        return screen
    }
    function text(screen, name) { return findChild(screen, name).text }

    function init() {
        AppState.setAbstractFontSize(16)
        AppState.setAbstractSpacing(1.5)
        AppState.setLowerBound(1)
        AppState.setUpperBound(33012)
        AppState.setFontFamily("Roboto")
        AppState.setTextColor(0xFF414141)
        AppState.setBackgroundColor(0xFFFFFFFF)
        AppState.setTheme("system")
        AppState.setAutoRefresh(false)
        TestBridge.clearPreferences()
        TestBridge.clearOpener()
        TestBridge.setCanOpen(true)
        heldReply = null
    }

    function test_captions() {
        const screen = open(function(reply) { heldReply = reply })
        compare(text(screen, "fontSizeCaption"), "Font Size: 16.0")
        compare(text(screen, "lineSpacingCaption"), "Line Spacing: 1.5")
        compare(text(screen, "rangeCaption"), "NBER MIN/MAX: 1 - 33012")
        compare(text(screen, "versionLine"), "2025.08 - V3.0")
        verify(text(screen, "makerLink").startsWith("For more info, visit http"))
        AppState.setAbstractFontSize(21)
        compare(text(screen, "fontSizeCaption"), "Font Size: 21.0")
    }

    function test_maxButtonWaitsForTheLookup() {
        const screen = open(function(reply) { heldReply = reply })
        const button = findChild(screen, "maxButton")
        compare(button.text, "Wait for it...")
        verify(!button.enabled)
        mouseClick(button)
        compare(AppState.upperBound, 33012)
        heldReply.resolve(34120)
        tryCompare(button, "text", "Tap to Set Max to Recommend: 34120")
        verify(button.enabled)
        mouseClick(button)
        compare(AppState.upperBound, 34120)
        compare(AppState.lowerBound, 1)
        compare(text(screen, "rangeCaption"), "NBER MIN/MAX: 1 - 34120")
        compare(findChild(screen, "rangeSlider").second.value, 34120)
    }

    function test_maxButtonStaysWithoutANumber() {
        const screen = open(function(reply) { return null })
        wait(50)
        const button = findChild(screen, "maxButton")
        compare(button.text, "Wait for it...")
        verify(!button.enabled)
    }

    function test_lineSpacingStepsAreStoredWithOneDecimal() {
        AppState.setAbstractSpacing(1.0)
        const screen = open(noNumber)
        const slider = findChild(screen, "lineSpacingSlider")
        slider.forceActiveFocus()
        for (let i = 0; i < 7; ++i)
            keyClick(Qt.Key_Right)
        compare(AppState.abstractSpacing, 1.7)
        compare(TestBridge.preference("abstractSpacing"), 1.7)
        compare(text(screen, "lineSpacingCaption"), "Line Spacing: 1.7")
    }

    function test_fontSizeMovesInTenths() {
        const screen = open(noNumber)
        const slider = findChild(screen, "fontSizeSlider")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(text(screen, "fontSizeCaption"), "Font Size: 16.2")
        verify(Math.abs(AppState.abstractFontSize - 16.2) < 1e-9)
    }

    function test_movingTheLowerThumbWritesBothBounds() {
        const screen = open(noNumber)
        const range = findChild(screen, "rangeSlider")
        range.first.handle.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(AppState.lowerBound, 2)
        compare(TestBridge.preference("lowerBound"), 2)
        compare(TestBridge.preference("upperBound"), 33012) // written, unchanged
        compare(text(screen, "rangeCaption"), "NBER MIN/MAX: 2 - 33012")
    }

    function test_aMaximumAboveTheSliderSurvivesTheLowerThumb() {
        AppState.setUpperBound(45000)
        const screen = open(noNumber)
        const range = findChild(screen, "rangeSlider")
        range.first.handle.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(AppState.lowerBound, 2)
        compare(AppState.upperBound, 45000)
    }

    function test_switches_data() {
        return [
            { tag: "big font", name: "bigFontSwitch", property: "bigFont" },
            { tag: "hide meta", name: "hideMetaSwitch", property: "hideMeta" },
            { tag: "sort by date", name: "sortByDateSwitch", property: "isDatePriority" },
            { tag: "bionic", name: "bionicSwitch", property: "isBionic" },
            { tag: "refresh automatically", name: "autoRefreshSwitch", property: "autoRefresh" },
        ]
    }
    function test_switches(data) {
        const screen = open(noNumber)
        const control = findChild(screen, data.name)
        const before = AppState[data.property]
        compare(control.checked, before)
        mouseClick(control)
        compare(AppState[data.property], !before)
        compare(TestBridge.preference(data.property), !before)
        mouseClick(control)
        compare(AppState[data.property], before)
    }

    function choose(screen, rowName, dialogName, index) {
        mouseClick(findChild(screen, rowName))
        const dialog = findChild(screen, dialogName)
        tryCompare(dialog, "opened", true)
        const list = findChild(dialog.contentItem, "choiceList") || dialog.contentItem
        list.positionViewAtIndex(index, ListView.Center)
        wait(20)
        const choice = findChild(list, "choice" + index)
        verify(choice !== null)
        mouseClick(choice)
        tryCompare(dialog, "visible", false)
    }

    function test_pickers_data() {
        return [
            { tag: "font", row: "fontFamilyRow", dialog: "fontDialog", index: 9, key: "fontFamily", stored: "Comic Neue" },
            { tag: "snow white", row: "textColorRow", dialog: "textColorDialog", index: 5, key: "textColor", stored: 3992647671 },
            { tag: "navy", row: "backgroundColorRow", dialog: "backgroundColorDialog", index: 8, key: "backgroundColor", stored: 4281614160 },
        ]
    }
    function test_pickers(data) {
        const screen = open(noNumber)
        choose(screen, data.row, data.dialog, data.index)
        compare(TestBridge.preference(data.key), data.stored)
        if (data.key === "fontFamily") {
            compare(text(screen, "fontFamilyValue"), "Comic Neue")
            compare(AppState.fontFamily, "Comic Neue")
        }
    }

    function test_closingAPickerChangesNothing() {
        const screen = open(noNumber)
        mouseClick(findChild(screen, "textColorRow"))
        const dialog = findChild(screen, "textColorDialog")
        tryCompare(dialog, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(TestBridge.preference("textColor"), undefined)
        compare(AppState.textColor, Qt.rgba(0x41 / 255, 0x41 / 255, 0x41 / 255, 1))
    }

    function test_makerLink() {
        const screen = open(noNumber)
        const link = findChild(screen, "makerLink")
        // The link sits below the fold: scroll it into view.
        const flick = findChild(screen, "settingsScroll").contentItem
        flick.contentY = Math.max(0, link.mapToItem(flick.contentItem, 0, 0).y - 100)
        waitForRendering(screen)
        mouseClick(link)
        compare(TestBridge.openedUrls().length, 1)
        verify(TestBridge.openedUrls()[0].startsWith("http"))
        TestBridge.clearOpener()
        TestBridge.setCanOpen(false)
        mouseClick(link)
        compare(TestBridge.openedUrls().length, 0)
        compare(Notifier.lastMessage, "Could not open the link.")
    }

    function test_refreshAutomaticallyIsOffByDefault() {
        const screen = open(noNumber)
        const control = findChild(screen, "autoRefreshSwitch")
        compare(control.text, "Refresh automatically")
        compare(control.Accessible.name, "Refresh automatically")
        compare(control.checked, false)
        compare(TestBridge.preference("autoRefresh"), undefined) // nothing stored until changed
    }

    function test_theme_data() {
        return [
            { tag: "light", index: 1, stored: "light", name: "Light" },
            { tag: "dark", index: 2, stored: "dark", name: "Dark" },
            { tag: "system", index: 0, stored: "system", name: "System" },
        ]
    }
    function test_theme(data) {
        if (data.stored === "system") AppState.setTheme("dark")
        const screen = open(noNumber)
        const row = findChild(screen, "themeRow")
        const before = data.stored === "system" ? "Dark" : "System"
        compare(text(screen, "themeValue"), before)
        compare(row.Accessible.name, "Theme: " + before)
        choose(screen, "themeRow", "themeDialog", data.index)
        compare(AppState.theme, data.stored)
        compare(TestBridge.preference("theme"), data.stored)
        compare(text(screen, "themeValue"), data.name)
        compare(row.Accessible.name, "Theme: " + data.name)
    }

    function test_themeDialogOffersThreeNamedChoices() {
        const screen = open(noNumber)
        mouseClick(findChild(screen, "themeRow"))
        const dialog = findChild(screen, "themeDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Pick a Theme")
        const list = findChild(dialog.contentItem, "choiceList") || dialog.contentItem
        compare(list.count, 3)
        const names = []
        for (let i = 0; i < 3; ++i)
            names.push(findChild(list, "choice" + i).Accessible.name)
        compare(names, ["System", "Light", "Dark"])
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(AppState.theme, "system")
        compare(TestBridge.preference("theme"), undefined)
    }

    // Every choice of every picker is named for a screen reader, by what it offers.
    function test_pickerChoicesAreNamed_data() {
        return [
            { tag: "fonts", row: "fontFamilyRow", dialog: "fontDialog", names: (v) => v.fontFamilies },
            { tag: "text colours", row: "textColorRow", dialog: "textColorDialog", names: (v) => v.textColors.map(c => c.name) },
            { tag: "backgrounds", row: "backgroundColorRow", dialog: "backgroundColorDialog", names: (v) => v.backgroundColors.map(c => c.name) },
        ]
    }
    function test_pickerChoicesAreNamed(data) {
        const screen = open(noNumber)
        const expected = data.names(screen.viewState)
        verify(expected.length >= 9)
        mouseClick(findChild(screen, data.row))
        const dialog = findChild(screen, data.dialog)
        tryCompare(dialog, "opened", true)
        verify(dialog.title.startsWith("Pick a "))
        const list = findChild(dialog.contentItem, "choiceList") || dialog.contentItem
        const names = []
        for (let i = 0; i < expected.length; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const choice = findChild(list, "choice" + i)
            verify(choice !== null, "choice " + i)
            names.push(choice.Accessible.name)
        }
        compare(names, expected)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
    }

    // The controls say what they hold.
    function test_controlsAreNamed() {
        AppState.setFontFamily("Lato")
        AppState.setBackgroundColor(0xFF343F50)
        const screen = open(noNumber)
        compare(findChild(screen, "fontFamilyRow").Accessible.name, "Font Family: Lato")
        compare(findChild(screen, "textColorRow").Accessible.name, "Text Color: Default")
        compare(findChild(screen, "backgroundColorRow").Accessible.name, "Background Color: Navy")
        AppState.setTextColor(0xFF006400)
        compare(findChild(screen, "textColorRow").Accessible.name, "Text Color: Green")
        compare(findChild(screen, "fontSizeSlider").Accessible.name, "Font Size: 16.0")
        compare(findChild(screen, "lineSpacingSlider").Accessible.name, "Line Spacing: 1.5")
        compare(findChild(screen, "rangeSlider").Accessible.name, "NBER MIN/MAX: 1 - 33012")
        for (const name of ["bigFontSwitch", "hideMetaSwitch", "sortByDateSwitch", "bionicSwitch", "autoRefreshSwitch"])
            compare(findChild(screen, name).Accessible.name, findChild(screen, name).text)
        compare(findChild(screen, "watchWordField").Accessible.name, "Add a watch word")
        compare(findChild(screen, "maxButton").Accessible.name, "Wait for it...")
        verify(findChild(screen, "makerLink").Accessible.name.startsWith("For more info, visit "))
    }
}
