import QtQuick 2.14
import QtQuick.Window 2.14
import QtQuick.Controls 2.14
import QtGraphicalEffects 1.13

Rectangle {
    id: rctxt
    width: 460
    height: 148
    color: "#2E2E35"
    radius: 6

    signal qmlShow()
    signal qmlExit()
    signal qmlNoShow()
    signal qmlClickBubble()

    MouseArea {
        id: rootwinrect
        anchors.fill: parent
        onClicked: rctxt.qmlClickBubble()
    }

    Text {
        id: title
        x: 24
        y: 25
        width: 66
        height: 17
        text: "今日要闻"
        font.family: "Microsoft YaHei"
        font.pixelSize: 16
        color: "#FFFFFF"
    }

    Button {
        id: noshowbtn
        x: 320
        y: 27
        width: 80
        height: 14
        padding: 0
        background: Rectangle {
            color: "transparent"
            radius: 2
        }
        contentItem: Text {
            text: "近期不再显示"
            font.family: "Microsoft YaHei"
            font.pixelSize: 13
            color: "#FFFFFF"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: rctxt.qmlNoShow()
    }

    Button {
        id: closebtn
        x: 420
        y: 26
        width: 14
        height: 14
        padding: 0
        background: Rectangle {
            color: "transparent"
            radius: 2
            Image {
                anchors.fill: parent
                source: "qrc:/src/img/close.png"
                fillMode: Image.PreserveAspectCrop
            }
        }
        onClicked: rctxt.qmlExit()
    }

    Text {
        id: subtitle
        textFormat: Text.PlainText
        x: 0
        y: 58
        width: rctxt.width
        height: 17
        text: strtitle
        font.family: "Microsoft YaHei"
        font.pixelSize: 16
        font.bold: true
        color: "#FFFFFF"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    Text {
        id: contenttxt
        textFormat: Text.PlainText
        x: 49
        y: 90
        width: 372
        height: 14
        text: strcontent
        font.family: "Microsoft YaHei"
        font.pixelSize: 13
        color: "#7FFFFFFF"
        wrapMode: Text.WrapAnywhere
    }
}
