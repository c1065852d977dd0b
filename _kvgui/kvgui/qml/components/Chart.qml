import QtQuick

// A line chart of a series of samples: the title with the last value above a framed grid, one
// sample per horizontal unit of xRange, between yMin (bottom) and yMax (top).
Item {
    id: chart

    property string title
    property var dataSeries: []
    property int xRange: 120
    property real yMin: 0
    property real yMax: 1
    property var lastValue: ""

    // Shows a new state of the series.
    function redraw(series, range) {
        dataSeries = series
        xRange = range
        lastValue = series.length > 0 ? series[series.length - 1] : ""
        canvas.requestPaint()
    }

    onYMinChanged: canvas.requestPaint()
    onYMaxChanged: canvas.requestPaint()

    Text {
        id: caption
        objectName: "caption"
        anchors.left: parent.left
        anchors.right: parent.right
        text: chart.title + ": " + chart.lastValue
        color: "#ffffff"
        font.pointSize: 24
        horizontalAlignment: Text.AlignHCenter
    }

    Canvas {
        id: canvas
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: caption.bottom
        anchors.bottom: parent.bottom

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const left = width / 20, top = height / 20
            const w = width - 2 * left, h = height - 2 * top

            ctx.lineWidth = 1
            ctx.strokeStyle = "#606060"
            ctx.beginPath()
            for (let i = 1; i <= 9; ++i) {
                ctx.moveTo(left + w * i / 10, top)
                ctx.lineTo(left + w * i / 10, top + h)
                ctx.moveTo(left, top + h * i / 10)
                ctx.lineTo(left + w, top + h * i / 10)
            }
            ctx.stroke()

            ctx.lineWidth = 2
            ctx.strokeStyle = "#ff0000"
            ctx.strokeRect(left, top, w, h)

            const span = chart.yMax > chart.yMin ? chart.yMax - chart.yMin : 1
            ctx.lineWidth = 5
            ctx.lineJoin = "round"
            ctx.strokeStyle = "#ffff00"
            ctx.beginPath()
            let drawing = false
            for (let i = 0; i < chart.dataSeries.length; ++i) {
                const sample = Number(chart.dataSeries[i])
                if (isNaN(sample)) {
                    drawing = false
                    continue
                }
                const share = Math.max(0, Math.min(1, (sample - chart.yMin) / span))
                const x = left + w * i / Math.max(chart.xRange, 1)
                const y = top + h * (1 - share)
                if (drawing)
                    ctx.lineTo(x, y)
                else
                    ctx.moveTo(x, y)
                drawing = true
            }
            ctx.stroke()
        }
    }
}
