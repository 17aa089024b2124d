import QtQuick
import QtQuick.Controls
import Quillmere

// "Export" in a screen's title bar: a menu of the three formats, then a save dialog;
// the file is made and written off the UI thread.
ToolButton {
    id: button
    objectName: "exportButton"
    // "favorites", "read" or "search".
    required property string selection
    property string searchText: ""
    property bool unreadOnly: false

    text: "Export"
    font.capitalization: Font.MixedCase // the style would show it in capitals
    enabled: !exporter.busy
    Accessible.name: "Export"
    ToolTip.visible: hovered
    ToolTip.text: "Export to a reference manager"
    onClicked: formatMenu.popup()

    ReferenceExporter { id: exporter }

    Menu {
        id: formatMenu
        objectName: "exportMenu"
        ShadowFallback { target: formatMenu.background; outline: true }
        MenuItem { objectName: "exportBibTeX"; text: "BibTeX (.bib)"; onTriggered: button.ask("bibtex") }
        MenuItem { objectName: "exportRis"; text: "RIS (.ris)"; onTriggered: button.ask("ris") }
        MenuItem { objectName: "exportCsv"; text: "CSV (.csv)"; onTriggered: button.ask("csv") }
    }

    property string format: "bibtex"
    function ask(fmt) {
        format = fmt
        saveDialog.start(exporter.suggestedFileName(selection, fmt), fmt === "bibtex" ? "bib" : fmt)
    }

    ExportSaveDialog {
        id: saveDialog
        onSaveRequested: file => exporter.exportTo(button.selection, button.format, file, button.searchText,
                                                   button.unreadOnly)
    }
}
