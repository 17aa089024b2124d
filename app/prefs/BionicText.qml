import QtQuick
import Quillmere

// An abstract in bionic reading mode: the first two words of every sentence bold.
// Only the weights are set; everything else is the surrounding default style.
Text {
    property string source
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    text: BionicFormatter.richText(source)
}
