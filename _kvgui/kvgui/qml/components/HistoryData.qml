import QtQuick

// A bounded history of values, the oldest first. Send a sample with newValue(value); the newest
// maxDepth samples are kept and every sample is announced with historyChanged.
QtObject {
    id: history

    property int maxDepth: 120
    property var dataSeries: []

    signal newValue(var value)
    signal historyChanged(var dataSeries, int maxDepth)

    onNewValue: function (value) {
        while (dataSeries.length > 0 && dataSeries.length >= maxDepth)
            dataSeries.shift()
        dataSeries.push(value)
        historyChanged(dataSeries, maxDepth)
    }

    function clear() {
        dataSeries = []
    }
}
