import QtQuick
import Quillmere

// The Material style draws a control's shadow through a layer effect whose last stage
// is a shader, which Qt Quick's software renderer leaves blank, taking the control's
// background with it. Under that renderer this turns the layer of `target` (the
// control's background) off, so the background draws as its own plain shape, and,
// with `outline`, gives it a thin border where the shadow was all that set it apart
// from what lies behind. Under OpenGL it changes nothing.
QtObject {
    id: fallback
    property Item target: null
    // Only for a Rectangle target.
    property bool outline: false
    property color outlineColor: "#33000000"
    readonly property bool active: QuillmereApp.softwareRenderer && target !== null

    readonly property list<QtObject> _bindings: [
        Binding {
            target: fallback.target
            property: "layer.enabled"
            value: false
            when: fallback.active
        },
        Binding {
            target: fallback.target
            property: "border.width"
            value: 1
            when: fallback.active && fallback.outline
        },
        Binding {
            target: fallback.target
            property: "border.color"
            value: fallback.outlineColor
            when: fallback.active && fallback.outline
        }
    ]
}
